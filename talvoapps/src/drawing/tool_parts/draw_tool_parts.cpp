/*
 * Turns a tool written in markup into a DrawToolPart and builds the sandbox it runs in. The read
 * method finds the tool's root element, checks its name, gathers state and ids from the whole
 * subtree, and rewrites its options into a popover. The sandbox method then takes that finished
 * part, so read has to come first. Nothing is shared between calls.
 */
#include "talvoapps/src/drawing/tool_parts/draw_tool_parts.h"

#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/document/tag_manager.h"

#include "base/ascii.h"

#include <functional>

namespace talvoapps {

namespace {

/// Deep walks stop here: a tool nested this deep is refused rather than risking the stack.
constexpr int kMaxDepth = 256;

// Walks the subtree depth first, starting with the root itself, so a root that has an id is
// gathered too. A null node ends its branch.
void collect(const TagDataPtr& node, DrawToolPart& part, int depth) {
    if (!node || depth > kMaxDepth) return;
    if (node->tag == "state")
        for (const auto& [name, value] : node->attributes) part.state.set(name, parseRyxValue(value));
    if (const std::string* id = node->attributes.find("id"); id && !id->empty()) part.ids.insert(*id);
    for (const TagDataPtr& child : node->children) collect(child, part, depth + 1);
}

} // namespace

std::vector<std::string> DrawToolParts::sources(std::string_view tools) {
    std::vector<std::string> out;
    for (std::string_view part : base::splitAt(tools, ','))
        if (std::string_view trimmed = base::trimAscii(part); !trimmed.empty()) out.emplace_back(trimmed);
    return out;
}

RyxNameSet DrawToolParts::allowed(std::string_view allow) {
    RyxNameSet words;
    std::string word;
    auto flush = [&] {
        // Two separators in a row leave an empty word, which is skipped: "Save, load" gives "save"
        // and "load".
        if (!word.empty()) words.insert(base::toLowerAscii(word));
        word.clear();
    };
    for (char c : allow) {
        if (c == ',' || base::isAsciiSpace(c)) flush();
        else word += c;
    }
    // The last word has no separator after it, so it needs this flush.
    flush();
    return words;
}

// The first character must be a lower-case letter, while later ones may be of either case: "pen-2"
// passes, "Pen" and "2pen" fail.
bool DrawToolParts::validName(std::string_view name) {
    if (name.empty() || name[0] < 'a' || name[0] > 'z') return false;
    for (char c : name)
        if (!base::isAsciiLetter(c) && !base::isAsciiDigit(c) && c != '_' && c != '-') return false;
    return true;
}

// An empty surface id falls back to "pad", so the tool "pen" gets "pad-pen-options".
std::string DrawToolParts::optionsId(std::string_view surfaceId, std::string_view name) {
    return std::string(surfaceId.empty() ? std::string_view("pad") : surfaceId) + "-" + std::string(name) + "-options";
}

base::Result<DrawToolPart> DrawToolParts::read(std::string_view markup, std::string_view surfaceId) {
    TagDataPtr root;
    for (const TagDataPtr& top : TagManager::parseHtmlToTagData(markup))
        if (top && (top->tag == "canvas-tool" || top->tag == "draw-tool")) {
            root = top;
            break;
        }
    if (!root) return base::Error("no tool root");
    DrawToolPart part;
    part.name = std::string(base::trimAscii(root->attributes.get("name")));
    if (!validName(part.name)) return base::Error("the name is not a word");
    collect(root, part, 0);
    std::string options = optionsId(surfaceId, part.name);
    // The copy has its own child list, so replacing entries below leaves the parsed root as it
    // was.
    auto copy = std::make_shared<TagData>(*root);
    for (TagDataPtr& child : copy->children) {
        if (!child || child->tag != "options") continue;
        auto popover = std::make_shared<TagData>(*child);
        popover->tag = "popover";
        popover->attributes.set("id", options);
        child = popover;
    }
    // The popover's id is made here and not found by collect, so it is added by hand to let the
    // sandbox list it among the tool's own elements.
    part.ids.insert(options);
    part.markup = copy;
    return part;
}

std::shared_ptr<const ToolSandboxValues> DrawToolParts::sandbox(const DrawToolPart& part, std::string_view surfaceId,
                                                                std::string_view allow) {
    auto values = std::make_shared<ToolSandboxValues>();
    values->selfId = std::string(surfaceId);
    values->ids = part.ids;
    values->allow = allowed(allow);
    values->name = part.name;
    return values;
}

} // namespace talvoapps
