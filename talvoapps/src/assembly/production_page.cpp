#include "talvoapps/src/assembly/production_page.h"

#include "talvoapps/src/assembly/apps_build_layers.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/assembly/talvo_widget.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/language/form_naming.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/standin_builders.h"

#include "base/log.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <array>
#include <utility>
#include <vector>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 5> kActiveAttributes = {"id", "action", "actions", "name", "persist"};
constexpr std::array<std::string_view, 9> kActivePrefixes = {"@on",    "@text", "var-",   "data-",  "global-",
                                                             "@click", "@show", "@@show", "action-"};

toolkit::WidgetPtr processNode(const MarkupNode& node);

toolkit::WidgetPtr emptyBox() { return toolkit::SizedBox::make({.width = 0.0, .height = 0.0}); }

std::vector<const MarkupNode*> withoutBlankText(const std::vector<MarkupNode>& nodes) {
    std::vector<const MarkupNode*> kept;
    for (const MarkupNode& node : nodes) {
        if (!node.isBlankText()) kept.push_back(&node);
    }
    return kept;
}

bool isControlElement(const MarkupNode& node) {
    return node.kind == MarkupNode::Kind::element &&
           (ControlFlowTags::isControlTag(node.name) || ControlFlowTags::hasElementLoop(node.attributes));
}

toolkit::WidgetPtr column(std::vector<toolkit::WidgetPtr> children) {
    return toolkit::Column::make({
        .mainAxisSize = toolkit::MainAxisSize::min,
        .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
        .children = std::move(children),
    });
}

toolkit::WidgetPtr buildNodes(const std::vector<const MarkupNode*>& nodes) {
    if (nodes.empty()) return emptyBox();
    if (nodes.size() == 1) return processNode(*nodes.front());
    std::vector<toolkit::WidgetPtr> built;
    built.reserve(nodes.size());
    for (const MarkupNode* node : nodes) built.push_back(processNode(*node));
    return column(std::move(built));
}

toolkit::WidgetPtr buildControl(const TagDataPtr& record);

/// How control-flow builds turn the records they expand into elements.
const ChildRenderer& controlBodyProcessor() {
    static const ChildRenderer processor = [](const TagDataPtr& record, int, int) -> toolkit::WidgetPtr {
        if (!record) return emptyBox();
        if (ControlFlowTags::isControlTag(record->tag)) return buildControl(record);
        return processNode(ProductionPage::tagDataToNode(*record));
    };
    return processor;
}

toolkit::WidgetPtr buildControl(const TagDataPtr& record) {
    // Until the control-flow build is installed, control tags build nothing on this path.
    const auto& build = TagManager::buildServices().buildControl;
    if (!build) return emptyBox();
    toolkit::WidgetPtr built = build(record->tag, record, controlBodyProcessor());
    return built ? built : emptyBox();
}

toolkit::WidgetPtr spliceProductionHost(const MarkupNode& element, const std::vector<const MarkupNode*>& children) {
    TagDataPtr record = TagManager::elementToTagData(element);
    if (const auto& host = TagManager::buildServices().spliceHost) {
        TagBuildServices::BuilderLookup stacking = [](const TagDataPtr&, int, int) -> BuiltBuilder {
            return
                [](std::vector<toolkit::WidgetPtr> built) { return StandInBuilders::stackChildren(std::move(built)); };
        };
        if (toolkit::WidgetPtr built = host(record, controlBodyProcessor(), std::move(stacking))) return built;
        return emptyBox();
    }
    return buildNodes(children);
}

toolkit::WidgetPtr coreOf(const MarkupNode& element) {
    std::vector<const MarkupNode*> children = withoutBlankText(element.children);
    for (const MarkupNode* child : children) {
        if (isControlElement(*child)) return spliceProductionHost(element, children);
    }
    if (children.size() == 1 && children.front()->kind == MarkupNode::Kind::text)
        return toolkit::Text::plain(std::string(RyxText::trim(children.front()->text)));
    return buildNodes(children);
}

toolkit::WidgetPtr processElement(const MarkupNode& source) {
    if (isControlElement(source)) {
        TagDataPtr record = TagManager::elementToTagData(source);
        return record ? buildControl(record) : emptyBox();
    }
    if (source.name == "database") return emptyBox();

    const MarkupNode* element = &source;
    MarkupNode scoped;
    if ((source.name == "form" || source.attributes.contains("id")) && ProductionPage::domHasNamedDescendants(source)) {
        scoped = source;
        ProductionPage::domScopeNamedDescendants(scoped);
        element = &scoped;
    }

    toolkit::WidgetPtr result = coreOf(*element);
    const std::string* id = element->attributes.find("id");
    if (element->attributes.contains("persist") && id)
        result = PersistHero::make({.id = *id, .tag = element->name, .child = std::move(result)});
    const std::string* tapEffect = element->attributes.find("tap_effect");
    if (tapEffect && !tapEffect->empty())
        result = TapEffectScope::make({.config = TapEffectConfig::parse(*tapEffect), .child = std::move(result)});

    if (!ProductionPage::isActive(*element)) return result;
    base::logLine("[testHtmlToWidget] Creating TalvoWidget for tag: " + element->name);
    base::logLine("[testHtmlToWidget] Attributes: " + Config::redactedForLog(element->attributes));
    TalvoWidgetArgs args = talvoWidgetArgsOf(*element);
    args.child = std::move(result);
    args.htmlProcessor = [](std::string_view markup) { return testHtmlToWidget(markup); };
    return TalvoWidget::create(std::move(args));
}

toolkit::WidgetPtr processNode(const MarkupNode& node) {
    switch (node.kind) {
    case MarkupNode::Kind::text: {
        std::string_view text = RyxText::trim(node.text);
        if (text.empty()) return emptyBox();
        return toolkit::Text::plain(std::string(text));
    }
    case MarkupNode::Kind::element: return processElement(node);
    case MarkupNode::Kind::fragment: return buildNodes(withoutBlankText(node.children));
    case MarkupNode::Kind::comment:
    case MarkupNode::Kind::other: break;
    }
    return emptyBox();
}

template <typename Node, typename Visit>
void forEachElement(Node& node, const Visit& visit) {
    for (auto& child : node.children) {
        if (child.kind != MarkupNode::Kind::element) continue;
        visit(child);
        forEachElement(child, visit);
    }
}

} // namespace

bool ProductionPage::isActive(const MarkupNode& element) {
    if (element.name == "nav-item") return true;
    for (const auto& [name, value] : element.attributes) {
        for (std::string_view key : kActiveAttributes) {
            if (name == key) return true;
        }
        for (std::string_view prefix : kActivePrefixes) {
            if (name.starts_with(prefix)) return true;
        }
        for (std::size_t dollar = value.find('$'); dollar != std::string::npos; dollar = value.find('$', dollar + 1)) {
            char next = dollar + 1 < value.size() ? value[dollar + 1] : '\0';
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) return true;
        }
    }
    return false;
}

MarkupNode ProductionPage::tagDataToNode(const TagData& record) {
    MarkupNode node;
    if (record.tag == "text" && record.text && !record.hasAttributes) {
        node.kind = MarkupNode::Kind::text;
        node.text = *record.text;
        return node;
    }
    node.kind = MarkupNode::Kind::element;
    node.name = record.tag.empty() ? std::string("box") : record.tag;
    if (record.hasAttributes) node.attributes = record.attributes;
    for (const TagDataPtr& child : record.children) {
        if (child && !child->isSkip()) node.children.push_back(tagDataToNode(*child));
    }
    return node;
}

bool ProductionPage::domHasNamedDescendants(const MarkupNode& element) {
    bool found = false;
    forEachElement(element,
                   [&found](const MarkupNode& child) { found = found || namesAControl(child.name, child.attributes); });
    return found;
}

void ProductionPage::domScopeNamedDescendants(MarkupNode& scope) {
    TagAttributes scopeVariables;
    forEachElement(scope, [&scopeVariables](MarkupNode& element) {
        const std::string* name = element.attributes.find("name");
        if (!name || !namesAControl(element.name, element.attributes)) return;
        std::string variable = RyxText::lowerAscii(*name);
        std::vector<TagDataPtr> lightChildren;
        for (const MarkupNode& child : element.children) {
            if (child.kind == MarkupNode::Kind::element)
                lightChildren.push_back(TagData::element(child.name, child.attributes));
        }
        TagDataPtr light = TagData::element(element.name, element.attributes, std::move(lightChildren));
        std::string initial = initialValueForFormTag(element.name, element.attributes, *light);
        scopeVariables.set("var-" + variable, initial);
        element.attributes.set("_name-scope", "local");
        element.attributes.set("_name-initial", std::move(initial));
    });
    for (const auto& [name, value] : scopeVariables) scope.attributes.set(name, value);
}

toolkit::WidgetPtr testHtmlToWidget(std::string_view markup) {
    AppsProcessor::installEngineServices();
    MarkupNode fragment = TagManager::parseFragment(ControlFlowTags::rewriteSigilTags(markup));

    MarkupParseHooks& hooks = TagManager::hooks();
    forEachElement(std::as_const(fragment), [&hooks](const MarkupNode& element) {
        if (element.name == "globals") hooks.registerGlobals(element.attributes);
    });
    forEachElement(std::as_const(fragment), [&hooks](const MarkupNode& element) {
        if (element.name == "database") hooks.registerDatabase(element);
    });

    std::vector<const MarkupNode*> top = withoutBlankText(fragment.children);
    return buildNodes(top);
}

} // namespace talvoapps
