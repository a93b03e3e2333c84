#include "talvoapps/src/controls/element/ryx_peek.h"

#include "talvoapps/src/controls/control_tags/apps_build_runtime.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/ryx_haptics.h"
#include "talvoapps/src/controls/element/behavior_scope.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/hook.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/scrolling/single_child_scroll_view.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/element.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/gesture_detector.h"
#include "toolkit/widgets/safe_area.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/widget_of.h"

#include <algorithm>

namespace talvoapps {

namespace {

using toolkit::Color;
using toolkit::TextSpan;

constexpr Color kBracket{0xFFB91C1C};
constexpr Color kTagName{0xFFF87171};
constexpr Color kText{0xFF6B7280};
constexpr Color kSheet{0xFF111827};

toolkit::TextStyle runStyle(std::optional<Color> color) {
    toolkit::TextStyle style;
    style.fontFamily = "Menlo";
    style.fontFamilyFallback = std::vector<std::string>{"JetBrains Mono", "monospace"};
    style.fontSize = 12;
    style.height = 1.5;
    style.color = color;
    return style;
}

struct Writer {
    std::vector<TextSpan> runs;
    void put(std::string text, std::optional<Color> color = std::nullopt) {
        if (!text.empty()) runs.emplace_back(std::move(text), runStyle(color));
    }
};

bool isTextNode(const TagData& node) {
    return node.tag.empty() || (node.tag == "text" && node.text && (!node.hasAttributes || node.attributes.empty()));
}

bool isSeparator(std::string_view tag) { return tag == "ryx-elseif" || tag == "ryx-else" || tag == "ryx-empty"; }

bool isVoid(std::string_view tag) {
    return tag == "hr" || tag == "br" || tag == "input" || tag == "icon" || tag == "img" || tag == "image";
}

std::vector<std::string> styleTokens(std::string_view value) {
    std::vector<std::string> tokens;
    for (std::string_view word : RyxText::words(value)) tokens.emplace_back(word);
    return tokens;
}

void addAttrSpan(Writer& w, const std::string& name, const std::string& value, std::size_t column) {
    auto [nameColor, valueColor] = RyxPeek::attrColors(name);
    w.put(name + "=\"", nameColor);
    if (RyxPeek::isLongStyleValue(name, value)) {
        const std::vector<std::string> tokens = styleTokens(value);
        const std::string indent(column + name.size() + 2, ' ');
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (i > 0) w.put("\n" + indent);
            w.put(tokens[i], valueColor);
        }
    } else {
        w.put(value, valueColor);
    }
    w.put("\"", nameColor);
}

void buildSpans(Writer& w, const TagData& node, int depth) {
    if (isTextNode(node)) {
        const std::string raw = node.text.value_or("");
        const std::string_view text = RyxText::trim(raw);
        if (!text.empty()) {
            w.put(std::string(static_cast<std::size_t>(2 * depth), ' '));
            w.put(std::string(text), kText);
            w.put("\n");
        }
        return;
    }
    const std::string name = RyxPeek::peekTagName(node.tag);
    const bool separator = isSeparator(node.tag);
    const int level = separator ? std::max(0, depth - 1) : depth;
    const std::string indent(static_cast<std::size_t>(2 * level), ' ');
    std::vector<std::pair<std::string, std::string>> shown;
    for (const auto& [key, value] : node.attributes)
        if (!key.starts_with('_')) shown.emplace_back(key, value);
    const bool voidTag = isVoid(node.tag);
    std::optional<std::string> inlineText;
    if (!voidTag && !separator && node.children.size() == 1 && node.children[0] && isTextNode(*node.children[0])) {
        const std::string raw = node.children[0]->text.value_or("");
        const std::string_view text = RyxText::trim(raw);
        if (!text.empty() && text.find('\n') == std::string_view::npos) inlineText = std::string(text);
    }
    w.put(indent);
    w.put("<", kBracket);
    w.put(name, kTagName);
    if (!shown.empty()) {
        const bool single = shown.size() == 1 && !RyxPeek::isLongStyleValue(shown[0].first, shown[0].second);
        const std::size_t column = indent.size() + name.size() + 2;
        w.put(" ");
        addAttrSpan(w, shown[0].first, shown[0].second, column);
        if (!single)
            for (std::size_t i = 1; i < shown.size(); ++i) {
                w.put("\n" + std::string(column, ' '));
                addAttrSpan(w, shown[i].first, shown[i].second, column);
            }
    }
    if (voidTag) {
        w.put("/>\n", kBracket);
        return;
    }
    w.put(">", kBracket);
    if (separator) {
        w.put("\n");
        for (const TagDataPtr& child : node.children)
            if (child) buildSpans(w, *child, depth);
        return;
    }
    if (inlineText) {
        w.put(*inlineText, kText);
        w.put("</", kBracket);
        w.put(name, kTagName);
        w.put(">\n", kBracket);
        return;
    }
    if (node.children.empty()) {
        w.put("</", kBracket);
        w.put(name, kTagName);
        w.put(">\n", kBracket);
        return;
    }
    w.put("\n");
    for (const TagDataPtr& child : node.children)
        if (child) buildSpans(w, *child, depth + 1);
    w.put(indent);
    w.put("</", kBracket);
    w.put(name, kTagName);
    w.put(">\n", kBracket);
}

// ---- The sheet -------------------------------------------------------------------------------

struct PeekSheetArgs {
    std::vector<TagDataPtr> records;
};

class PeekSheetState;

class PeekSheet final : public toolkit::StatefulWidgetOf<PeekSheet, PeekSheetArgs, PeekSheetState> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::string debugName() const override { return "PeekSheet"; }
};

class PeekSheetState final : public toolkit::State<PeekSheet> {
public:
    void initState() override {
        const auto& read = DeviceActions::host().get().packageInfo;
        if (!read) return;
        std::weak_ptr<bool> alive = alive_;
        base::spawn(
            [](auto read, std::weak_ptr<bool> alive, PeekSheetState* self) -> base::Task<void> {
                std::optional<PackageInfo> info = co_await read();
                auto token = alive.lock();
                if (!info || !token || !*token || !self->mounted()) co_return;
                self->setState([&] { self->package_ = info->name + " " + info->version + " (" + info->build + ")"; });
            }(read, alive, this),
            "peek package information");
    }

    void dispose() override { *alive_ = false; }

    toolkit::WidgetPtr build(toolkit::BuildContext&) override {
        const auto& records = widget().args.records;
        toolkit::WidgetList tabs;
        for (std::size_t i = 0; i < records.size(); ++i) {
            toolkit::TextStyle label = runStyle(i == selected_ ? kTagName : Color(0xFFFFFFFF).withOpacity(0.38));
            tabs.push_back(toolkit::GestureDetector::make(
                {.onTap = [this, i] { setState([this, i] { selected_ = i; }); },
                 .child = toolkit::Container::make(
                     {.padding = toolkit::EdgeInsets::symmetric(12, 10),
                      .child = toolkit::Text::plain(
                          "<" + (records[i]->tag.empty() ? std::string("?") : RyxPeek::peekTagName(records[i]->tag)) +
                              ">",
                          label)})}));
        }
        TextSpan page("", runStyle(Color(0xFFFFFFFF)), RyxPeek::reconstructRyxSpans(*records[selected_]));
        toolkit::WidgetList parts = {
            toolkit::Container::make(
                {.padding = toolkit::EdgeInsets::only(0, 10, 0, 6),
                 .child = toolkit::Row::make(
                     {.mainAxisAlignment = toolkit::MainAxisAlignment::center,
                      .children = {toolkit::Container::make(
                          {.color = Color(0xFFFFFFFF).withOpacity(0.24), .width = 36, .height = 4})}})}),
            toolkit::SingleChildScrollView::make(
                {.scrollDirection = toolkit::Axis::horizontal, .child = toolkit::Row::make({.children = tabs})}),
            toolkit::Container::make({.color = Color(0xFFFFFFFF).withOpacity(0.12), .height = 1}),
            toolkit::Flexible::make({.child = toolkit::SingleChildScrollView::make(
                                         {.padding = toolkit::EdgeInsets::all(14),
                                          .child = toolkit::RichText::make({.text = std::move(page)})})}),
        };
        // The running program's name, version and build, once the package information is known.
        if (package_) {
            toolkit::TextStyle small = runStyle(Color(0xFFFFFFFF).withOpacity(0.38));
            small.fontSize = 11;
            small.height.reset();
            parts.push_back(toolkit::SafeArea::make(
                {.top = false,
                 .child = toolkit::Padding::make(
                     {.padding = toolkit::EdgeInsets::only(0, 4, 0, 8),
                      .child = toolkit::Center::make({.child = toolkit::Text::plain(*package_, small)})})}));
        }
        return toolkit::Column::make({
            .mainAxisSize = toolkit::MainAxisSize::min,
            .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
            .children = std::move(parts),
        });
    }

private:
    std::size_t selected_ = 0;
    std::optional<std::string> package_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace

base::Hook<std::vector<TagDataPtr>(std::string_view)>& RyxPeek::markupParser() {
    static base::Hook<std::vector<TagDataPtr>(std::string_view)> hook("RyxPeek::markupParser");
    return hook;
}

std::string RyxPeek::peekTagName(std::string_view tag) {
    for (std::string_view word : {"foreach", "each", "for", "if", "elseif", "else", "empty"})
        if (tag.starts_with("ryx-") && tag.substr(4) == word) return "@" + std::string(word);
    return std::string(tag);
}

std::pair<Color, Color> RyxPeek::attrColors(std::string_view attribute) {
    if (attribute == "style") return {Color(0xFFA16207), Color(0xFFFACC15)};
    if (attribute == "action" || attribute.starts_with("action-")) return {Color(0xFF15803D), Color(0xFF4ADE80)};
    if (attribute == "swap" || attribute == "trigger") return {Color(0xFF7E22CE), Color(0xFFC084FC)};
    if (attribute == "target" || attribute == "navigate") return {Color(0xFF1D4ED8), Color(0xFF60A5FA)};
    return {Color(0xFF9CA3AF), Color(0xFFE5E7EB)};
}

bool RyxPeek::isLongStyleValue(std::string_view attribute, std::string_view value) {
    return attribute == "style" && RyxText::words(value).size() >= 3;
}

std::vector<TextSpan> RyxPeek::reconstructRyxSpans(const TagData& tagData) {
    Writer writer;
    buildSpans(writer, tagData, 0);
    return std::move(writer.runs);
}

TagDataPtr RyxPeek::withCurrentContent(const TagDataPtr& tagData,
                                       const std::optional<std::vector<TagDataPtr>>& children,
                                       const std::optional<std::string>& html) {
    if (!tagData) return tagData;
    if (children && !children->empty()) {
        auto copy = std::make_shared<TagData>(*tagData);
        copy->children = *children;
        return copy;
    }
    if (html && !RyxText::trim(*html).empty()) {
        if (const auto& parse = markupParser().get()) {
            std::vector<TagDataPtr> parsed;
            try {
                parsed = parse("<root>" + *html + "</root>");
            } catch (...) {
                return tagData;
            }
            if (!parsed.empty() && parsed.front() && !parsed.front()->children.empty()) {
                auto copy = std::make_shared<TagData>(*tagData);
                copy->children = parsed.front()->children;
                return copy;
            }
        }
    }
    return tagData;
}

bool RyxPeek::ownPeekOff(const TagAttributes& attributes) {
    const std::string* own = attributes.find("show_ryx");
    if (!own) own = attributes.find("show-ryx");
    if (own && (*own == "none" || *own == "off")) return true;
    const std::string* without = attributes.find("without");
    if (!without) without = attributes.find("disinherit");
    return without && BehaviorScope::parseKeys(*without).contains("show-ryx");
}

namespace {

bool shownInPeek(const TagDataPtr& record) {
    return record && !record->tag.empty() && record->tag != "app" && record->tag != "screen" && record->tag != "config";
}

void openSheet(toolkit::BuildContext& context, std::vector<TagDataPtr> records) {
    if (records.empty()) return;
    base::spawn(RyxHaptics::play("medium"), "peek haptic");
    toolkit::showModalBottomSheet<bool>(
        context, {.builder = [records](toolkit::BuildContext&) { return PeekSheet::make({.records = records}); },
                  .backgroundColor = kSheet,
                  .maxHeightFactor = 0.55,
                  .topRadius = 16});
}

} // namespace

RyxPeekTagData::~RyxPeekTagData() = default;

void RyxPeek::showFor(toolkit::BuildContext& context, TalvoWidgetState* state) {
    std::vector<TagDataPtr> records;
    for (TalvoWidgetState* at = state; at; at = at->parentState()) {
        const TagDataPtr& record = at->config().tagData();
        if (!shownInPeek(record)) continue;
        records.push_back(withCurrentContent(record, at->swaps().sourceTagChildren(), at->swaps().sourceHtml()));
    }
    openSheet(context, std::move(records));
}

void RyxPeek::showFor(toolkit::BuildContext& context, const TagDataPtr& tagData,
                      const std::optional<std::vector<TagDataPtr>>& selfSwapChildren,
                      const std::optional<std::string>& selfSwapHtml) {
    std::vector<TagDataPtr> records;
    if (tagData) records.push_back(withCurrentContent(tagData, selfSwapChildren, selfSwapHtml));
    std::string lastView; // the tag of a navigation view just added, which its element view repeats
    auto take = [&records, &lastView](const toolkit::Widget& widget, toolkit::State<>* state) {
        if (const auto* view = dynamic_cast<const RyxPeekTagData*>(&widget)) {
            if (TagDataPtr own = view->ryxTagData()) {
                lastView = own->tag;
                records.push_back(std::move(own));
            }
            return;
        }
        auto* element = dynamic_cast<TalvoWidgetState*>(state);
        if (!element) return;
        const TagDataPtr& record = element->config().tagData();
        bool repeat = record && !lastView.empty() && record->tag == lastView;
        if (record) lastView.clear();
        if (shownInPeek(record) && !repeat)
            records.push_back(
                withCurrentContent(record, element->swaps().sourceTagChildren(), element->swaps().sourceHtml()));
    };
    auto stateOf = [](toolkit::Element& element) -> toolkit::State<>* {
        auto* stateful = dynamic_cast<toolkit::StatefulElement*>(&element);
        return stateful ? stateful->state() : nullptr;
    };
    if (auto* own = dynamic_cast<toolkit::Element*>(&context)) take(own->widget(), stateOf(*own));
    context.visitAncestorElements([&](toolkit::Element& element) {
        take(element.widget(), stateOf(element));
        return true;
    });
    openSheet(context, std::move(records));
}

} // namespace talvoapps
