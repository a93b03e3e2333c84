// UserTags, expansion half: recording a fragment's own definitions and replacing every instance by
// its instance host.
//
//   limits        — per-instance depth and body size, and the document's element budget
//   expand        — page definitions, then the walk
//   instantiate   — host attributes, per-instance ids and names, two-way props, slots, root attributes
//   rename        — "$name" and "#id" references inside the cloned body

#include "talvoapps/src/tags/user_tags.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/tags/user_tags_state.h"

#include "base/regex.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

namespace talvoapps {

namespace {

using detail::userTagsState;

// Bounds in force while instances are built. expand() sets depth and bodyMax; expandPart() reuses
// them without reading any config again. lease is non-null only while expandUnderLease() is
// running.
struct ExpansionLimits {
    std::int64_t bodyMax = Config::kDefaultTagBodyMax;
    std::int64_t depth = Config::kDefaultTagDepth;
    // The elements this expansion's instances clone. They are given back when the expansion ends:
    // building the instances counts them again, as the records they are then copied into.
    RyxElementBudget::Lease* lease = nullptr;
};

// A single process-wide copy, which is how the values stored by expand() are still there when
// expandPart() runs later.
ExpansionLimits& limits() {
    static ExpansionLimits current;
    return current;
}

// A negative setting becomes 0 and does not fall back to the default. A tag_depth of -1 therefore
// refuses even outermost instances, since instantiate() tests depth 0 >= 0.
std::int64_t clamped(std::int64_t value, std::int64_t ceiling) {
    if (value < 0) return 0;
    return value > ceiling ? ceiling : value;
}

// Depth-first search that includes `node` itself, so the first match in document order wins. The
// pointer refers into the tree and is good only until the surrounding children vectors change.
MarkupNode* firstElementNamed(MarkupNode& node, std::string_view name) {
    if (node.isElement(name)) return &node;
    for (MarkupNode& child : node.children) {
        if (MarkupNode* found = firstElementNamed(child, name)) return found;
    }
    return nullptr;
}

/// The fragment's own setting of a limit (snake_case, then kebab-case), never past the ceiling.
std::optional<std::int64_t> fragmentLimit(MarkupNode* config, std::string_view snake, std::int64_t ceiling) {
    // nullopt means "not set here"; for depth and body size, expand() then takes the engine's
    // value instead.
    if (!config) return std::nullopt;
    std::optional<std::int64_t> value = Config::integerSetting(config->attributes, snake);
    if (!value) return std::nullopt;
    return clamped(*value, ceiling);
}

/// Removes the top-level `tag` elements below `node` into `out`, in document order; the other
/// children close up in one pass.
void takeDefinitions(MarkupNode& node, std::vector<MarkupNode>& out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        MarkupNode& child = node.children[i];
        // A definition is moved out whole, without descending into it, so definitions nested in
        // its body stay there.
        if (child.isElement(UserTagsSpec::definitionTag)) {
            out.push_back(std::move(child));
            continue;
        }
        // Has to come before the move below, which leaves `child` emptied.
        takeDefinitions(child, out);
        // The test avoids moving a node onto itself. With children a, tag, b: a stays at 0, tag
        // goes to `out`, b moves to 1, and the resize cuts the list to 2.
        if (kept != i) node.children[kept] = std::move(child);
        ++kept;
    }
    node.children.resize(kept);
}

MarkupNode refusal(std::string_view which) {
    MarkupNode marker;
    marker.kind = MarkupNode::Kind::comment;
    marker.text = std::string(which);
    return marker;
}

MarkupNode elementNamed(std::string_view name) {
    MarkupNode node;
    node.kind = MarkupNode::Kind::element;
    node.name = std::string(name);
    return node;
}

// Elements whose `name` is left without the instance prefix. "slot" has to be here: fillSlots()
// runs after the renaming and matches slot names against what the caller wrote, so a prefixed name
// would match nothing.
constexpr std::array<std::string_view, 18> kUnrenamedNameTags = {
    "icon",      "model",  "field", "database",    "count",     "sum", "min",  "max",  "avg",
    "aggregate", "series", "meta",  "canvas-tool", "draw-tool", "tag", "attr", "slot", "state",
};

bool keepsItsName(std::string_view tag) {
    for (std::string_view name : kUnrenamedNameTags) {
        if (name == tag) return true;
    }
    // On a nested user tag, `name` is an attribute for that tag's own instantiation to sort into
    // props or root attributes.
    return UserTags::lookup(tag) != nullptr;
}

// Keeps one entry per key, the latest winning. instantiate() relies on this when it adds two-way
// props last: such a prop replaces an entry made by a body element of the same name.
void mapRename(std::vector<std::pair<std::string, std::string>>& table, const std::string& from, std::string to) {
    for (auto& entry : table) {
        if (entry.first == from) {
            entry.second = std::move(to);
            return;
        }
    }
    table.emplace_back(from, std::move(to));
}

using Group = std::pair<std::string, std::vector<MarkupNode>>;

// The instance's children, grouped by target slot. fillSlots() takes groups out as it places them,
// so what remains in `named` afterwards had no matching slot.
struct SlotContent {
    std::vector<MarkupNode> defaultGroup;
    std::vector<Group> named;
    bool foundSlot = false;
};

// Walks in document order and gives each group to the first slot asking for it; a second slot of
// the same name gets its own fallback. Content already placed is not searched for slots.
void fillSlots(MarkupNode& parent, SlotContent& content) {
    // No increment in the header, because the branches advance by different amounts.
    for (std::size_t i = 0; i < parent.children.size();) {
        MarkupNode& child = parent.children[i];
        if (child.kind != MarkupNode::Kind::element) {
            ++i;
            continue;
        }
        if (!child.isElement(UserTagsSpec::slotTag)) {
            fillSlots(child, content);
            ++i;
            continue;
        }
        content.foundSlot = true;
        std::string name(RyxText::trim(child.attributes.get("name")));
        std::vector<MarkupNode> nodes;
        if (name.empty()) {
            nodes = std::move(content.defaultGroup);
            // A moved-from vector has no guaranteed contents; clearing it makes a second unnamed
            // slot see an empty group.
            content.defaultGroup.clear();
        } else {
            for (auto it = content.named.begin(); it != content.named.end(); ++it) {
                if (it->first == name) {
                    nodes = std::move(it->second);
                    // erase() invalidates `it`, so the loop has to stop right after.
                    content.named.erase(it);
                    break;
                }
            }
        }
        if (!nodes.empty()) {
            MarkupNode filled = elementNamed("ryx-slot");
            filled.children = std::move(nodes);
            parent.children[i] = std::move(filled);
            ++i;
            continue;
        }
        // No content: the slot's fallback takes its place, unfilled.
        std::vector<MarkupNode> fallback = std::move(child.children);
        // The fallback was moved out first, since this erase destroys the slot that owned it and
        // leaves `child` unusable.
        auto at = parent.children.erase(parent.children.begin() + static_cast<std::ptrdiff_t>(i));
        parent.children.insert(at, std::make_move_iterator(fallback.begin()), std::make_move_iterator(fallback.end()));
        // Steps over the inserted nodes. Two fallback nodes at index 3 continue at 5; with no
        // fallback the slot just disappears and i already points at the next sibling.
        i += fallback.size();
    }
}

} // namespace

// Definitions leave the tree before anything else, and all are recorded before the walk, so an
// instance may appear ahead of its definition. The early returns leave lastExpansionExpanded
// false, which makes expandPart() a no-op.
void UserTags::expand(MarkupNode& fragment) {
    auto& state = userTagsState();
    state.lastExpansionRefused = false;
    state.lastExpansionHeld = 0;
    state.lastExpansionExpanded = false;
    std::vector<MarkupNode> definitions;
    takeDefinitions(fragment, definitions);
    if (definitions.empty() && state.app.empty()) return;
    ++state.generation;

    // Searched after the definitions are gone, so a config element inside a tag's body does not
    // set limits for the document.
    MarkupNode* config = firstElementNamed(fragment, "config");
    // Assigned even when the fragment has no such setting, which clears an override left by an
    // earlier fragment.
    state.tagsMaxOverride = fragmentLimit(config, "tags_max", Config::kCeilingTagsMax);

    for (const MarkupNode& definition : definitions) defineElement(definition, {}, state.page, false, "page");
    if (state.app.empty() && state.page.empty()) return;

    const Config& engine = Config::instance();
    // The fragment's value replaces the engine's in either direction, bounded only by the ceiling.
    limits().depth = fragmentLimit(config, "tag_depth", Config::kCeilingTagDepth).value_or(engine.tagDepth());
    limits().bodyMax = fragmentLimit(config, "tag_body_max", Config::kCeilingTagBodyMax).value_or(engine.tagBodyMax());
    expandUnderLease(fragment);
    state.lastExpansionExpanded = true;
}

// Runs one walk with its own lease and copies the outcome into the shared state, because the lease
// ends with this function.
void UserTags::expandUnderLease(MarkupNode& node) {
    auto& state = userTagsState();
    RyxElementBudget::Lease lease;
    // Puts the previous lease pointer back on every exit, exceptions included. Declared after
    // `lease`, it is destroyed first, so limits() never points at a dead lease.
    struct InUse {
        RyxElementBudget::Lease* outer;
        ~InUse() { limits().lease = outer; }
    } inUse{std::exchange(limits().lease, &lease)};
    expandIn(node, 0);
    state.lastExpansionRefused = lease.refused();
    state.lastExpansionHeld = lease.held();
}

bool UserTags::lastExpansionRefused() { return userTagsState().lastExpansionRefused; }

std::size_t UserTags::lastExpansionHeld() { return userTagsState().lastExpansionHeld; }

// Expands a later piece with the definitions and limits of the last expand(); definitions inside
// the part are not collected. Returns the elements held, 0 if there was nothing to do, or nullopt
// if the budget refused. On nullopt the part has already been modified.
std::optional<std::size_t> UserTags::expandPart(MarkupNode& part) {
    auto& state = userTagsState();
    state.lastExpansionRefused = false;
    state.lastExpansionHeld = 0;
    // Where the document's expansion stopped before its instances, the part's stay as they are.
    if (!state.lastExpansionExpanded) return 0;
    expandUnderLease(part);
    if (state.lastExpansionRefused) return std::nullopt;
    return state.lastExpansionHeld;
}

// `depth` counts enclosing instances, not enclosing elements. With tag_depth 2, an outermost
// instance (0) and one inside its result (1) are built, and one inside that (2) is refused. This
// is also what stops a tag that uses itself.
void UserTags::expandIn(MarkupNode& node, int depth) {
    for (std::size_t i = 0; i < node.children.size(); ++i) {
        MarkupNode& child = node.children[i];
        if (child.kind != MarkupNode::Kind::element) continue;
        const UserTagDef* definition = lookup(child.name);
        if (!definition) {
            expandIn(child, depth);
            continue;
        }
        // The instance's children move into the host's slots: the instance itself is replaced.
        MarkupNode replacement = instantiate(std::move(child), *definition, depth);
        node.children[i] = std::move(replacement);
        // The host is walked only once it is in place, so instances from the body and from slotted
        // children are both expanded, one level deeper.
        if (node.children[i].kind == MarkupNode::Kind::element) expandIn(node.children[i], depth + 1);
    }
}

// Takes the instance by value because its children are moved out. The limits are tested before the
// body is copied, so a refused instance costs no cloning.
MarkupNode UserTags::instantiate(MarkupNode instance, const UserTagDef& definition, int depth) {
    const std::string& tag = definition.tag;
    const std::string open = "<" + tag + ">: ";
    if (depth >= limits().depth) {
        RyxWarnings::warn(RyxWarningKind::tag, open + "user tags nested deeper than tag_depth (" +
                                                   std::to_string(limits().depth) + "); rendered as nothing.");
        return refusal("tag_depth");
    }
    std::size_t bodyCount = definition.elementCount();
    // The limit is inclusive: a body of exactly bodyMax elements passes.
    if (static_cast<std::int64_t>(bodyCount) > limits().bodyMax) {
        RyxWarnings::warn(RyxWarningKind::tag, open + "its body has more than tag_body_max (" +
                                                   std::to_string(limits().bodyMax) +
                                                   ") elements; rendered as nothing.");
        return refusal("tag_body_max");
    }
    // Many small instances add up: the document as a whole has a budget too.
    if (limits().lease && !limits().lease->take(definition.budgetCount())) {
        RyxWarnings::warn(RyxWarningKind::tag, RyxElementBudget::reached("<" + tag + ">") + "; rendered as nothing.");
        // Same marker as for an oversized body; the warning text carries the difference.
        return refusal("tag_body_max");
    }

    MarkupNode host = elementNamed("ryx-tag");
    host.attributes.set("_tag", tag);
    if (definition.sandboxed) {
        host.attributes.set("_sandbox", "1");
        std::string allow;
        for (const std::string& word : definition.allow) allow += (allow.empty() ? "" : ",") + word;
        host.attributes.set("_allow", allow);
    }

    const TagAttributes& given = instance.attributes;
    std::string instanceName(RyxText::trim(given.get("id")));
    // Without an id the name is tag plus counter, such as "card-7". The counter is in shared state
    // and neither expand() nor expandPart() resets it, so parts expanded later get fresh names.
    if (instanceName.empty()) instanceName = tag + "-" + std::to_string(++userTagsState().instanceCounter);
    host.attributes.set("_instance", instanceName);

    TagAttributes rootAttributes;
    // Declared props go to the host under lower-case names; everything else, an undeclared `id`
    // included, is kept for the body's root element with its spelling intact.
    for (const auto& [name, value] : given) {
        std::string lower = RyxText::lowerAscii(name);
        if (definition.prop(lower)) host.attributes.set(lower, value);
        else rootAttributes.set(name, value);
    }

    // A copy, since the definition has to stay unchanged for the next instance.
    std::vector<MarkupNode> body = definition.body;
    std::vector<std::pair<std::string, std::string>> renames;
    std::string ids;
    std::string namePrefix = instanceName;
    // For instance "card-7", id "total" becomes "card-7-total" while name "total" becomes
    // "card_7_total".
    for (char& c : namePrefix) c = c == '-' ? '_' : c;
    for (MarkupNode& node : body) {
        detail::forEachElement(node, [&](MarkupNode& element) {
            std::string id(RyxText::trim(element.attributes.get("id")));
            // An id containing "$" or "@{" gets no prefix and no table entry, though rename()
            // still rewrites references inside it.
            if (!id.empty() && id.find('$') == std::string::npos && id.find("@{") == std::string::npos) {
                std::string newId = instanceName + "-" + id;
                mapRename(renames, id, newId);
                element.attributes.set("id", newId);
                ids += (ids.empty() ? "" : ",") + newId;
            }
            std::string name(RyxText::trim(element.attributes.get("name")));
            if (!name.empty() && !keepsItsName(element.name)) {
                std::string newName = namePrefix + "_" + name;
                mapRename(renames, name, newName);
                element.attributes.set("name", newName);
            }
        });
    }
    // Accepts a value that is one reference and nothing else: "$total" yields "total", "$total +
    // 1" does not match.
    static const base::Regex singleReference = base::Regex::compile("^\\$([\\w.-]+)$").valueOr(base::Regex());
    for (const UserTagProp& prop : definition.props) {
        // A two-way prop becomes an alias for the caller's variable. Given value="$total", each
        // "$value" in the body turns into "$total". A value that is not a single reference adds no
        // entry.
        if (!prop.bind) continue;
        for (const auto& [name, value] : given) {
            if (RyxText::lowerAscii(name) != prop.name) continue;
            std::string_view reference = RyxText::trim(value);
            if (auto match = singleReference.search(reference))
                mapRename(renames, prop.name, std::string(match->text(reference, 1)));
            break;
        }
    }
    // Runs after all entries are collected, as a reference may precede its target, and before
    // slots and root attributes are filled in, so that the caller's own "$" and "#" references
    // keep their meaning.
    if (!renames.empty()) rename(body, renames);
    host.attributes.set("_ids", ids);

    SlotContent content;
    bool anyChild = false;
    for (MarkupNode& child : instance.children) {
        // Whitespace between tags does not count as content; otherwise it would suppress a slot's
        // fallback.
        if (child.isBlankText()) continue;
        anyChild = true;
        MarkupNode placed = std::move(child);
        std::string slot;
        if (placed.kind == MarkupNode::Kind::element) {
            // The attribute is taken off the child, as it only directs placement. Text nodes have
            // none and go to the default group.
            if (auto taken = placed.attributes.take(UserTagsSpec::slotAttribute))
                slot = std::string(RyxText::trim(*taken));
        }
        if (slot.empty()) {
            content.defaultGroup.push_back(std::move(placed));
            continue;
        }
        auto group =
            std::find_if(content.named.begin(), content.named.end(), [&](const Group& g) { return g.first == slot; });
        if (group == content.named.end()) {
            content.named.emplace_back(slot, std::vector<MarkupNode>{});
            // Fetched again because emplace_back may have reallocated the vector.
            group = content.named.end() - 1;
        }
        group->second.push_back(std::move(placed));
    }

    // A temporary parent, so that slots at the top level of the body can be replaced like nested
    // ones. Only its children are kept.
    MarkupNode container = elementNamed("ryx-tag-body");
    container.children = std::move(body);
    fillSlots(container, content);
    if (!content.foundSlot && anyChild)
        RyxWarnings::warn(RyxWarningKind::tag, open + "the definition has no <slot>, so its children are dropped.");
    for (const Group& group : content.named)
        RyxWarnings::warn(RyxWarningKind::tag,
                          open + "no <slot name=\"" + group.first + "\"> in the definition; that child is dropped.");

    if (!rootAttributes.empty()) {
        MarkupNode* root = nullptr;
        // The root is the first top-level element; text or comments ahead of it are passed over.
        for (MarkupNode& node : container.children) {
            if (node.kind == MarkupNode::Kind::element) {
                root = &node;
                break;
            }
        }
        if (!root) {
            std::string names;
            for (const auto& [name, value] : rootAttributes) names += (names.empty() ? "" : ", ") + name;
            RyxWarnings::warn(RyxWarningKind::tag, open + names + " need a root element in the body to go to.");
        } else {
            for (const auto& [name, value] : rootAttributes) {
                if (RyxText::lowerAscii(name) != "style") {
                    root->attributes.set(name, value);
                    continue;
                }
                std::string style = root->attributes.get("style");
                // Other attributes overwrite the root's, but styles are joined with the instance's
                // last: "color:red;" and "color:blue" give "color:red; color:blue", where CSS lets
                // the later one win.
                root->attributes.set("style", style.empty() ? value : style + " " + value);
            }
        }
    }
    host.children = std::move(container.children);
    return host;
}

// Replaces all keys in one pass over each string, so results are not renamed again: with a to b
// and b to c, "$a" ends as "$b".
void UserTags::rename(std::vector<MarkupNode>& nodes, const std::vector<std::pair<std::string, std::string>>& table) {
    std::string alternatives;
    for (const auto& [from, to] : table) alternatives += (alternatives.empty() ? "" : "|") + base::Regex::escape(from);
    // Keys are escaped to match literally. The lookahead keeps "total" from matching inside
    // "$total_tax" or "$total-x", while "$total.count" is still rewritten.
    auto compiledPattern = base::Regex::compile("([\\$#])(" + alternatives + ")(?![\\w-])");
    if (!compiledPattern) return;
    const base::Regex& pattern = compiledPattern.value();
    auto replacer = [&](std::string_view subject, const base::RegexMatch& match) {
        std::string_view key = match.text(subject, 2);
        for (const auto& [from, to] : table) {
            // Puts the original "$" or "#" back in front of the new name.
            if (from == key) return std::string(match.text(subject, 1)) + to;
        }
        return std::string(match.text(subject, 0));
    };
    auto rewrite = [&](std::string& text) {
        // Skips the regex for strings that cannot contain a reference.
        if (text.find('$') != std::string::npos || text.find('#') != std::string::npos)
            text = pattern.replaceAll(text, replacer);
    };
    std::function<void(MarkupNode&)> walk = [&](MarkupNode& node) {
        if (node.kind == MarkupNode::Kind::text) rewrite(node.text);
        if (node.kind == MarkupNode::Kind::element) {
            // Builds a new set because the loop reads the old one; only values are rewritten, not
            // attribute names.
            TagAttributes rewritten;
            for (const auto& [name, value] : node.attributes) {
                std::string text = value;
                rewrite(text);
                rewritten.set(name, std::move(text));
            }
            node.attributes = std::move(rewritten);
        }
        for (MarkupNode& child : node.children) walk(child);
    };
    for (MarkupNode& node : nodes) walk(node);
}

} // namespace talvoapps
