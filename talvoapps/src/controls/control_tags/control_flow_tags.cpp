#include "talvoapps/src/controls/control_tags/control_flow_tags.h"

#include "talvoapps/src/controls/control_tags/ryx_splice_host.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "ryx_markup/markup_prepasses.h"
#include "toolkit/widgets/sized_box.h"

#include <algorithm>
#include <array>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 12> kControlTags = {"ryx-if",     "ryx-elseif",  "ryx-else", "ryx-for",
                                                           "ryx-repeat", "ryx-foreach", "ryx-each", "ryx-one",
                                                           "ryx-empty",  "ryx-none",    "ryx-tag",  "ryx-slot"};

constexpr std::array<std::string_view, 5> kSeededLoops = {"ryx-foreach", "ryx-each", "ryx-one", "ryx-for",
                                                          "ryx-repeat"};

constexpr std::array<std::string_view, 4> kOrderNames = {"order", "order-by", "orderby", "sort"};

} // namespace

std::string ControlFlowTags::rewriteLinkTags(std::string_view text) { return ryx_markup::rewriteLinkTags(text); }

std::string ControlFlowTags::rewriteSigilTags(std::string_view text) { return ryx_markup::rewriteSigilTags(text); }

bool ControlFlowTags::isControlTag(std::optional<std::string_view> tag) {
    // Every control tag is spelt "ryx-…"; asked of every record.
    return tag && tag->starts_with("ryx-") &&
           std::find(kControlTags.begin(), kControlTags.end(), *tag) != kControlTags.end();
}

bool ControlFlowTags::hasControlChildren(const TagData& record) {
    return std::any_of(record.children.begin(), record.children.end(),
                       [](const TagDataPtr& child) { return child && isControlTag(child->tag); });
}

TagDataPtr ControlFlowTags::oneAsForeach(const TagData& record) {
    auto copy = record.copy();
    copy->tag = "ryx-foreach";
    copy->hasAttributes = true;
    copy->attributes.set("limit", "1");
    return copy;
}

bool ControlFlowTags::isElementLoopAttr(std::string_view name) {
    // Asked of every attribute of every parsed element.
    if (!name.starts_with('@')) return false;
    return name == "@for" || name == "@each" || name == "@repeat" || name.starts_with("@for-") ||
           name.starts_with("@each-");
}

bool ControlFlowTags::hasElementLoop(const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return isElementLoopAttr(name); });
}

bool ControlFlowTags::hasElementLoop(const TagAttributes& attributes) {
    return std::any_of(attributes.begin(), attributes.end(),
                       [](const auto& entry) { return isElementLoopAttr(entry.first); });
}

TagDataPtr ControlFlowTags::liftElementLoop(const TagDataPtr& record) {
    if (!record || !record->hasAttributes || !hasElementLoop(record->attributes)) return record;
    std::vector<std::string> loopNames;
    for (const auto& [name, value] : record->attributes) {
        if (isElementLoopAttr(name)) loopNames.push_back(name);
    }
    if (loopNames.size() > 1) {
        std::string joined;
        for (const std::string& name : loopNames) joined += (joined.empty() ? "" : " and ") + name;
        RyxWarnings::warn(RyxWarningKind::tag,
                          "<" + record->tag + "> has " + joined + ": one loop per element; using " + loopNames.front());
    }
    const std::string& first = loopNames.front();
    std::string value(base::trimAscii(record->attributes.get(first)));
    std::string head;
    if (first == "@for" || first == "@each") head = value;
    else if (first == "@repeat") head = "i in 1 to " + value;
    else head = first.substr(first.find('-') + 1) + " in " + value;

    TagAttributes reduced = record->attributes;
    for (const std::string& name : loopNames) reduced.remove(name);
    std::optional<std::string> key = reduced.take("key");

    auto inner = record->copy();
    inner->attributes = std::move(reduced);

    TagAttributes loopAttributes;
    loopAttributes.set("each", std::move(head));
    if (key) loopAttributes.set("key", std::move(*key));
    return TagData::element("ryx-for", std::move(loopAttributes), {std::move(inner)});
}

bool ControlFlowTags::takesSeed(std::string_view tag) {
    return std::find(kSeededLoops.begin(), kSeededLoops.end(), tag) != kSeededLoops.end();
}

std::optional<std::string> ControlFlowTags::orderValue(const TagAttributes& attributes) {
    for (std::string_view name : kOrderNames) {
        if (const std::string* value = attributes.find(name)) return *value;
    }
    return std::nullopt;
}

void ControlFlowTags::stampLoopSeed(std::string_view tag, TagAttributes& attributes) {
    if (!takesSeed(tag)) return;
    std::optional<std::string> order = orderValue(attributes);
    if (!order || RyxText::lowerAscii(base::trimAscii(*order)) != "random") return;
    if (attributes.contains("seed")) return;
    attributes.set("_seed", std::to_string(RyxRandom::newSeed()));
}

toolkit::WidgetPtr ControlFlowTags::build(std::string_view tag, const TagDataPtr& record,
                                          const ChildRenderer& renderChild) {
    if (tag == "ryx-foreach" || tag == "ryx-each")
        return std::make_shared<const RyxForeach>(RyxControlWidget::Args{nullptr, record, renderChild});
    if (tag == "ryx-one") {
        TagDataPtr rows = record ? oneAsForeach(*record) : record;
        return std::make_shared<const RyxForeach>(RyxControlWidget::Args{nullptr, rows, renderChild});
    }
    if (tag == "ryx-for" || tag == "ryx-repeat")
        return std::make_shared<const RyxFor>(RyxControlWidget::Args{nullptr, record, renderChild});
    if (tag == "ryx-if") return std::make_shared<const RyxIf>(RyxControlWidget::Args{nullptr, record, renderChild});
    if (tag == "ryx-tag" || tag == "ryx-slot")
        return std::make_shared<const RyxUserTag>(RyxControlWidget::Args{nullptr, record, renderChild});
    std::string_view shortName = tag.size() > 4 ? tag.substr(4) : std::string_view();
    RyxWarnings::warn(RyxWarningKind::tag, "<@" + std::string(shortName) + "> outside of <@if>/<@foreach> — ignored");
    return toolkit::SizedBox::shrink();
}

} // namespace talvoapps
