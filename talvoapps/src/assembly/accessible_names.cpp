#include "talvoapps/src/assembly/accessible_names.h"

#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/document/tag_sets.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace talvoapps {

namespace {

// Tags on which "label" is a setting of the element itself, not its accessible name.
constexpr std::array<std::string_view, 28> kOwnLabelTags = {
    "list-tile", "bottom-nav-item", "tab",         "rail-item",   "input",     "textarea",     "select",
    "switch",    "checkbox",        "radio",       "chip",        "slider",    "range-slider", "fab",
    "segment",   "data-column",     "date-picker", "time-picker", "rate-app",  "feedback",     "dropdown",
    "menu-item", "portal",          "pin",         "canvas-tool", "draw-tool", "chart",        "series",
};

struct IconName {
    std::string_view icon;
    std::string_view name;
};

constexpr std::array<IconName, 39> kIconNames = {{
    {"add", "Add"},
    {"plus", "Add"},
    {"remove", "Remove"},
    {"minus", "Remove"},
    {"close", "Close"},
    {"x", "Close"},
    {"clear", "Clear"},
    {"delete", "Delete"},
    {"trash", "Delete"},
    {"edit", "Edit"},
    {"pencil", "Edit"},
    {"search", "Search"},
    {"menu", "Menu"},
    {"more_vert", "More"},
    {"more_horiz", "More"},
    {"settings", "Settings"},
    {"share", "Share"},
    {"arrow_back", "Back"},
    {"arrow_back_ios", "Back"},
    {"chevron_left", "Back"},
    {"arrow_forward", "Next"},
    {"arrow_forward_ios", "Next"},
    {"chevron_right", "Next"},
    {"check", "Done"},
    {"done", "Done"},
    {"refresh", "Refresh"},
    {"play_arrow", "Play"},
    {"play", "Play"},
    {"pause", "Pause"},
    {"stop", "Stop"},
    {"favorite", "Favorite"},
    {"favorite_border", "Favorite"},
    {"home", "Home"},
    {"info", "Info"},
    {"help", "Help"},
    {"send", "Send"},
    {"mic", "Microphone"},
    {"camera_alt", "Camera"},
    {"photo_camera", "Camera"},
}};

// The style endings an icon name may carry: "delete_outline" reads as "delete".
constexpr std::array<std::string_view, 7> kIconEndings = {"outline", "outlined", "rounded", "sharp",
                                                          "filled",  "fill",     "alt"};

constexpr std::array<std::string_view, 4> kIconStylePrefixes = {"size-", "text-", "color-", "fill-"};

bool isPlainBlankText(const TagData& child) {
    return child.tag == "text" && child.text && RyxText::trim(*child.text).empty() && child.children.empty();
}

} // namespace

bool AccessibleName::usesOwnLabel(std::string_view tag) {
    return std::ranges::find(kOwnLabelTags, tag) != kOwnLabelTags.end();
}

std::optional<std::string> AccessibleName::of(std::string_view tag, const TagData& record) {
    // Most elements carry no label: the name is read without copying an absent text.
    const std::string* labelText = record.attributes.find("label");
    std::string label = labelText ? std::string(RyxText::trim(*labelText)) : std::string();
    const std::string* type = tag == "input" ? record.attributes.find("type") : nullptr;
    if (type && *type == "code") {
        // A code input is one text field to assistive technology, though it shows a box a character.
        if (!label.empty()) return label;
        std::string placeholder(RyxText::trim(record.attributes.get("placeholder")));
        return placeholder.empty() ? std::string("Code") : placeholder;
    }
    if (!label.empty() && !usesOwnLabel(tag)) return label;
    if (tag == "button" && label.empty()) {
        if (std::optional<std::string> icon = onlyIcon(record)) return fromIcon(*icon);
    }
    return std::nullopt;
}

std::optional<std::string> AccessibleName::onlyIcon(const TagData& record) {
    std::vector<const TagData*> remaining;
    for (const TagDataPtr& child : record.children) {
        if (child && !child->isSkip() && !isPlainBlankText(*child)) remaining.push_back(child.get());
    }
    if (remaining.empty()) return record.attributes.text("icon");
    if (remaining.size() == 1 && remaining.front()->tag == "icon" && !hasText(*remaining.front()))
        return (*remaining.front()).attributes.text("name");
    return std::nullopt;
}

bool AccessibleName::hasText(const TagData& record) {
    for (const TagDataPtr& child : record.children) {
        if (!child) continue;
        if (child->text && !RyxText::trim(*child->text).empty()) return true;
        if (hasText(*child)) return true;
    }
    return false;
}

std::optional<std::string> AccessibleName::fromIcon(std::string_view icon) {
    std::string_view part;
    for (std::string_view word : RyxText::words(icon)) {
        bool styleWord = std::ranges::any_of(kIconStylePrefixes,
                                             [word](std::string_view prefix) { return word.starts_with(prefix); });
        if (!styleWord) {
            part = word;
            break;
        }
    }
    if (part.empty()) return std::nullopt;
    if (std::size_t colon = part.rfind(':'); colon != std::string_view::npos) part.remove_prefix(colon + 1);
    std::string name = RyxText::lowerAscii(part);

    for (const IconName& entry : kIconNames) {
        if (entry.icon == name) return std::string(entry.name);
    }

    for (std::string_view ending : kIconEndings) {
        if (name.size() > ending.size() && name.ends_with(ending)) {
            char before = name[name.size() - ending.size() - 1];
            if (before == '_' || before == '-') {
                name.resize(name.size() - ending.size() - 1);
                break;
            }
        }
    }
    std::string readable;
    auto separates = [](char c) { return c == '_' || c == '-' || RyxText::isBlank(c); };
    for (std::string_view piece : RyxText::splitWhere(name, separates)) {
        if (!readable.empty()) readable += ' ';
        readable += piece;
    }
    if (readable.empty()) return std::nullopt;
    if (readable[0] >= 'a' && readable[0] <= 'z') readable[0] = static_cast<char>(readable[0] - 'a' + 'A');
    return readable;
}

BuiltBuilder AccessibleName::wrap(std::string_view tag, const TagData& record, BuiltBuilder builder) {
    // Only a label names an element of any other tag than a button or an input, and most elements
    // carry none: they keep their builder as it is.
    if (!isName(tag, "button") && !isName(tag, "input") && !record.attributes.contains("label")) return builder;
    std::optional<std::string> name = of(tag, record);
    if (!name || !builder) return builder;
    bool button = tag == "button";
    return [builder = std::move(builder), label = std::move(*name), button](std::vector<toolkit::WidgetPtr> children) {
        return AccessibleNode::make({.label = label, .button = button, .child = builder(std::move(children))});
    };
}

} // namespace talvoapps
