#include "talvo_core/src/checker/user_tag_issues.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "talvo_core/src/language/checker_tables.h"

#include <algorithm>
#include <limits>

namespace talvo_core {

namespace {

// A pattern of the language spec's user tag rules, compiled once per thread; none when it does not compile,
// and then its rule is not applied.
const std::optional<base::Regex>& rulePattern(const std::string& pattern) {
    thread_local std::map<std::string, std::optional<base::Regex>, std::less<>> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        auto compiled = base::Regex::compile(pattern);
        it = cache.emplace(pattern, compiled ? std::optional<base::Regex>(std::move(*compiled)) : std::nullopt).first;
    }
    return it->second;
}

bool fails(const std::string& pattern, std::string_view text) {
    const auto& regex = rulePattern(pattern);
    return regex && !regex->matches(text);
}

TagIssue tagIssue(std::string code, std::ptrdiff_t start, std::ptrdiff_t end, std::string message,
                  std::optional<std::string> hint = std::nullopt) {
    return TagIssue{std::move(code), start, end, std::move(message), std::move(hint)};
}

std::optional<TagIssue> nameIssue(const TagDefinition& definition, const std::set<std::string, std::less<>>& names) {
    const auto& rules = UserTagRules::current();
    const std::string& name = definition.name;
    const std::string head = "<tag name=\"" + name + "\">";
    auto at = [&](std::string message, std::optional<std::string> hint = std::nullopt) {
        return tagIssue("RYX802", definition.nameStart, definition.nameEnd, std::move(message), std::move(hint));
    };
    if (rules.needsHyphen && name.find('-') == std::string::npos) {
        return at(head + ": a user tag's name has a hyphen, so it can never be an engine tag.",
                  "For example " + name + "-card.");
    }
    for (const std::string& prefix : rules.reservedPrefixes) {
        if (name.starts_with(prefix)) {
            return at(head + ": " + prefix + " is kept for the engine's own tags.", "Pick another first word.");
        }
    }
    if (fails(rules.namePattern, name)) return at(head + ": a name is lower-case words joined by hyphens.");
    if (kKnownTags().contains(name)) return at(head + ": the engine has a <" + name + "> already.");
    if (names.contains(name)) return at(head + " is defined twice: the second one never counts.");
    return std::nullopt;
}

void propIssues(const TagDefinition& definition, std::vector<TagIssue>& issues) {
    const auto& rules = UserTagRules::current();
    std::set<std::string, std::less<>> seen;
    for (const TagAttr& prop : definition.props) {
        auto at = [&](std::string message) {
            issues.push_back(tagIssue("RYX803", prop.start, prop.end, std::move(message)));
        };
        if (prop.name.empty()) {
            at("<attr> has no name=.");
        } else if (fails(rules.attrPattern, prop.name)) {
            at("attribute \"" + prop.name + "\": a name is lower case letters, digits, - and _.");
        } else if (seen.contains(prop.name)) {
            // the reader reported it
        } else if (!rules.types.empty() && !prop.type.empty() &&
                   std::find(rules.types.begin(), rules.types.end(), prop.type) == rules.types.end()) {
            std::string types;
            for (const std::string& type : rules.types) types += (types.empty() ? "" : ", ") + type;
            at("attribute \"" + prop.name + "\": type \"" + prop.type + "\" is not one of " + types + ".");
        }
        seen.insert(prop.name);
    }
}

void slotIssues(const TagDefinition& definition, std::vector<TagIssue>& issues) {
    std::set<std::optional<std::string>> seen;
    for (const auto& slot : definition.slots) {
        if (seen.insert(slot).second) continue;
        issues.push_back(tagIssue("RYX804", definition.start, definition.end,
                                  slot ? "Two <slot name=\"" + *slot + "\">s."
                                       : "Two default <slot/>s: content goes into the first."));
    }
}

} // namespace

std::vector<TagIssue> tagIssues(std::string_view text, const std::vector<std::string>& known) {
    const std::vector<TagDefinition> definitions = TagDefinition::allIn(text);
    if (definitions.empty()) return TagDefinition::parse(text).issues;
    const auto& rules = UserTagRules::current();
    std::set<std::string, std::less<>> names(known.begin(), known.end());
    std::vector<TagIssue> issues;
    for (const TagDefinition& definition : definitions) {
        issues.insert(issues.end(), definition.issues.begin(), definition.issues.end());
        if (!definition.name.empty()) {
            if (auto found = nameIssue(definition, names)) issues.push_back(std::move(*found));
            names.insert(definition.name);
        }
        propIssues(definition, issues);
        slotIssues(definition, issues);
        const std::size_t length = base::utf16Length(definition.body);
        if (rules.tagBodyMax && length > std::size_t(std::max(0, *rules.tagBodyMax))) {
            issues.push_back(tagIssue("RYX805", definition.start, definition.end,
                                      "<tag name=\"" + definition.name + "\">: its body is " + std::to_string(length) +
                                          " characters; at most " + std::to_string(*rules.tagBodyMax) + "."));
        }
    }
    if (rules.tagsMax && names.size() > std::size_t(std::max(0, *rules.tagsMax))) {
        issues.push_back(
            tagIssue("RYX805", 0, std::ptrdiff_t(base::utf16Length(text)),
                     std::to_string(names.size()) + " user tags; at most " + std::to_string(*rules.tagsMax) + "."));
    }
    return issues;
}

std::set<std::string, std::less<>> userTagsUsedIn(const TagDefinition& definition,
                                                  const std::set<std::string, std::less<>>& names) {
    static const base::Regex used =
        base::Regex::compile(R"re(<([a-z][a-z0-9]*(?:-[a-z0-9]+)+)(?=[\s/>]))re").valueOr({});
    std::set<std::string, std::less<>> found;
    const std::string body = blankComments(definition.body);
    for (const base::RegexMatch& match : used.findAll(body)) {
        const std::string_view name = match.text(body, 1);
        if (names.contains(name)) found.emplace(name);
    }
    return found;
}

std::optional<std::string> badTypeValue(std::string_view type, std::string_view value) {
    static const base::Regex integer = base::Regex::compile(R"re(^-?\d+$)re").valueOr({});
    static const base::Regex number =
        base::Regex::compile(R"re(^[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|NaN|Infinity)$)re").valueOr({});
    if (value.find('$') != std::string_view::npos || value.find("@{") != std::string_view::npos) return std::nullopt;
    const std::string_view text = base::trimAscii(value);
    if (type == "int" && !integer.matches(text)) return "a whole number";
    if (type == "number" && !number.matches(text)) return "a number";
    if (type == "bool" && text != "true" && text != "false") return "true or false";
    if (type == "color" && !isRyxColor(text)) return "a colour (#13B3A6, rgb(…), a colour name)";
    return std::nullopt;
}

std::map<std::string, UserTagNesting, std::less<>>
userTagNesting(const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& uses) {
    // Names as indices, with their uses as index lists.
    std::vector<std::string_view> names;
    std::map<std::string_view, int, std::less<>> index;
    for (const auto& [name, used] : uses) {
        index.emplace(name, int(names.size()));
        names.push_back(name);
    }
    const int count = int(names.size());
    std::vector<std::vector<int>> edges(count);
    std::vector<bool> selfUse(count, false);
    for (int v = 0; v < count; ++v) {
        for (const std::string& name : uses.at(std::string(names[v]))) {
            auto it = index.find(name);
            if (it == index.end()) continue;
            edges[v].push_back(it->second);
            if (it->second == v) selfUse[v] = true;
        }
    }

    // Strongly connected components (Tarjan, with an explicit stack), emitted so that every
    // component comes after all the components it uses.
    std::vector<int> order(count, -1);
    std::vector<int> low(count, 0);
    std::vector<int> component(count, -1);
    std::vector<std::vector<int>> components;
    std::vector<int> open;
    std::vector<bool> onOpen(count, false);
    int counter = 0;
    for (int root = 0; root < count; ++root) {
        if (order[root] >= 0) continue;
        std::vector<std::pair<int, std::size_t>> frames{{root, 0}};
        order[root] = low[root] = counter++;
        open.push_back(root);
        onOpen[root] = true;
        while (!frames.empty()) {
            auto& [v, next] = frames.back();
            if (next < edges[v].size()) {
                const int u = edges[v][next++];
                if (order[u] < 0) {
                    order[u] = low[u] = counter++;
                    open.push_back(u);
                    onOpen[u] = true;
                    frames.emplace_back(u, 0);
                } else if (onOpen[u]) {
                    low[v] = std::min(low[v], order[u]);
                }
                continue;
            }
            const int done = v;
            frames.pop_back();
            if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[done]);
            if (low[done] != order[done]) continue;
            std::vector<int> members;
            int member = -1;
            do {
                member = open.back();
                open.pop_back();
                onOpen[member] = false;
                component[member] = int(components.size());
                members.push_back(member);
            } while (member != done);
            components.push_back(std::move(members));
        }
    }

    // Depths. A name outside any cycle reaches no name on the path that led to it, so its depth is
    // the same on every path and is computed once. Entering a cycle from outside, no name of the
    // outer path is reachable either, so the depth at each entry is remembered too; only the walk
    // inside one cycle depends on the path, and a step budget bounds it.
    std::vector<int> depth(count, 0);
    long budget = 1'000'000;
    for (const std::vector<int>& members : components) {
        const bool cyclic = members.size() > 1 || selfUse[members.front()];
        if (!cyclic) {
            const int v = members.front();
            int deepest = 0;
            for (int u : edges[v]) deepest = std::max(deepest, depth[u]);
            depth[v] = deepest + 1;
            continue;
        }
        const int here = component[members.front()];
        for (int entry : members) {
            std::vector<bool> onPath(count, false);
            struct Frame {
                int node;
                std::size_t next;
                int deepest;
            };
            std::vector<Frame> frames{{entry, 0, 0}};
            onPath[entry] = true;
            int result = 0;
            while (!frames.empty()) {
                Frame& frame = frames.back();
                if (frame.next < edges[frame.node].size() && budget > 0) {
                    const int u = edges[frame.node][frame.next++];
                    --budget;
                    if (onPath[u]) continue;
                    if (component[u] != here) {
                        frame.deepest = std::max(frame.deepest, depth[u]);
                        continue;
                    }
                    onPath[u] = true;
                    frames.push_back({u, 0, 0});
                    continue;
                }
                const int value = frame.deepest + 1;
                onPath[frame.node] = false;
                frames.pop_back();
                if (frames.empty()) {
                    result = value;
                } else {
                    frames.back().deepest = std::max(frames.back().deepest, value);
                }
            }
            depth[entry] = result;
        }
    }

    std::map<std::string, UserTagNesting, std::less<>> nesting;
    for (int v = 0; v < count; ++v) {
        UserTagNesting entry;
        if (selfUse[v]) {
            entry.cycle = UserTagNesting::Cycle::direct;
        } else if (components[component[v]].size() > 1) {
            entry.cycle = UserTagNesting::Cycle::through;
        } else {
            entry.depth = depth[v];
        }
        nesting.emplace(names[v], entry);
    }
    return nesting;
}

} // namespace talvo_core
