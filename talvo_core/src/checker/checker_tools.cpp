// The tool part checks: a drawing tool file must be one well-named root (RYX701), and each action
// statement that needs a right the part is not granted is reported with that grant (RYX702); on a
// drawing surface, tool files that cannot load (RYX701) and `allow` entries that are no grant
// (RYX703). The rules are the language spec's "sandbox"; without one nothing is checked.

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

#include <algorithm>
#include <optional>

namespace talvo_core {

namespace {

// Returns the string a spec value holds, or the fallback for a missing entry or one of another
// type. Spec readers below can therefore chain lookups and always get a usable string, empty when
// no fallback is named.
std::string toolTextOf(const base::Value& value, std::string_view fallback = "") {
    return value.isString() ? value.asString() : std::string(fallback);
}

// Cuts a need such as "commands:player" down to "commands". A need without a colon comes back
// whole, because find then gives npos and substr takes everything.
std::string grantPart(std::string_view need) { return std::string(need.substr(0, need.find(':'))); }

// One attribute as written in a tag, with offsets into the tag text. The checks add those to
// element.start, so a message points at the right place in the source.
struct TagAttribute {
    std::string name; // lower-cased
    std::string value;
    std::size_t start = 0; // within the tag text
    std::size_t end = 0;
};

// Reads a tag's attributes in written order and keeps their positions. The last character of the
// text is dropped before matching, so callers must pass the tag together with its closing ">".
std::vector<TagAttribute> tagAttributes(std::string_view tagText) {
    std::vector<TagAttribute> list;
    // The tag's name is not an attribute: read from behind it.
    std::size_t nameEnd = 1;
    // For <draw allow="x"> this stops at offset 5, the space behind the name. It also stops at "/"
    // and ">", so a tag without attributes ends properly.
    while (nameEnd < tagText.size() && !base::isAsciiSpace(tagText[nameEnd]) && tagText[nameEnd] != '>' &&
           tagText[nameEnd] != '/') {
        ++nameEnd;
    }
    for (const base::RegexMatch& match : tagAttrPattern().findAll(tagText.substr(0, tagText.size() - 1))) {
        // The pattern runs over the whole tag text so that its offsets need no shifting, which
        // means it can match the tag's own name too. Such a match starts before nameEnd and is
        // skipped.
        if (match.start() < nameEnd) continue;
        TagAttribute attribute;
        attribute.name = base::toLowerAscii(match.text(tagText, 1));
        // Groups 2 to 4 are alternative places for the value. An attribute without a value fills
        // none of them and keeps the empty string.
        for (std::size_t group = 2; group <= 4; ++group) {
            if (match.group(group)) attribute.value = std::string(match.text(tagText, group));
        }
        attribute.start = match.start();
        attribute.end = match.end();
        list.push_back(std::move(attribute));
    }
    return list;
}

} // namespace

// Splits at commas, trims each piece and drops the empty ones, so "a, ,b," gives a and b. Order
// and duplicates are kept.
std::vector<std::string> commaList(std::string_view value) {
    std::vector<std::string> items;
    for (std::string_view piece : base::splitAt(value, ',')) {
        piece = base::trimAscii(piece);
        if (!piece.empty()) items.emplace_back(piece);
    }
    return items;
}

// Builds the sandbox rules from the language spec on the first call in each thread and keeps them
// for that thread's lifetime, so callers may hold the reference. It is nullopt when the spec has
// no "sandbox" map, and each check here must test for that before reading it.
const std::optional<DrawToolSandbox>& kDrawToolSandbox() {
    thread_local const std::optional<DrawToolSandbox> sandbox = []() -> std::optional<DrawToolSandbox> {
        const base::Value spec = languageSpec().get("sandbox");
        if (!spec.isMap()) return std::nullopt;
        DrawToolSandbox built;
        built.root = toolTextOf(spec.get("root"), "canvas-tool");
        // The root's own name goes in first, then its aliases from the "tags" table, all
        // lower-cased. partProject builds its opening-tag pattern from this list.
        built.rootNames.push_back(base::toLowerAscii(built.root));
        const base::Value aliases = languageSpec().get("tags").get(built.root).get("aliases");
        for (std::size_t i = 0; i < aliases.size(); ++i)
            built.rootNames.push_back(base::toLowerAscii(toolTextOf(aliases.at(i))));
        built.nameAttribute = toolTextOf(spec.get("name_attribute"), "name");
        built.namePattern = toolTextOf(spec.get("name_pattern"), R"(^[a-z][\w-]*$)");
        built.padAlias = toolTextOf(spec.get("pad_alias"), "pad");
        built.ownVariable = toolTextOf(spec.get("own_variable"), "tool");
        const std::string need = toolTextOf(spec.get("default_need"), "fetch");
        // An empty need or "none" leaves defaultNeed unset, and statements with an unlisted head
        // then need no grant. A spec without the key gets "fetch" instead.
        if (!need.empty() && need != "none") built.defaultNeed = need;
        const base::Value needs = spec.get("needs");
        if (needs.isMap()) {
            for (const auto& [grant, heads] : *needs.asMap()) {
                for (std::size_t i = 0; i < heads.size(); ++i) {
                    std::string head = toolTextOf(heads.at(i));
                    if (head.ends_with(':')) head.pop_back(); // a head may be written with its ":"
                    // The spec lists heads under each grant; this turns it round so that a
                    // statement's head leads straight to its grant. A head listed twice keeps the
                    // grant that was read last.
                    built.headGrants[head] = grant;
                }
            }
        }
        const base::Value grants = spec.get("grants");
        for (std::size_t i = 0; i < grants.size(); ++i) built.grants.push_back(toolTextOf(grants.at(i)));
        return built;
    }();
    return sandbox;
}

// The canonical name of the drawing surface's tag. Compare it only with other canonicalTag
// results, as toolHosts does, so that each accepted spelling of the tag matches.
std::string padTag() { return canonicalTag("draw"); }

// Makes the project context for checking one text alone. When the text opens a tool root, the pad
// alias is registered as the id of a pad element, since the pad itself stands in the app that
// loads the tool. Other texts get an empty project.
RyxProject partProject(std::string_view text) {
    RyxProject project;
    const auto& sandbox = kDrawToolSandbox();
    if (!sandbox) return project;
    std::string names;
    for (const std::string& name : sandbox->rootNames) names += (names.empty() ? "" : "|") + base::Regex::escape(name);
    // The pattern is compiled once for the sandbox's names, not again for every text checked.
    thread_local std::optional<std::string> openingNames;
    thread_local base::Regex opening;
    // An unset optional differs from every string, so the first call in a thread compiles the
    // pattern. The lookahead behind the names keeps a longer tag, such as the root's name with an
    // "s" added, from counting as the root.
    if (openingNames != names) {
        opening = checkerPattern("<(?:" + names + ")(?=[\\s/>])", true);
        openingNames = names;
    }
    if (opening.contains(text)) project.ids[sandbox->padAlias].insert(padTag());
    return project;
}

// Works in two stages: first the file's shape and the root's name, then the rights its action
// statements need. A wrong shape ends the check, while a missing or bad name is reported and the
// statements are still read.
void Checker::toolPart() {
    const auto& sandbox = kDrawToolSandbox();
    if (!sandbox) return;
    const std::string rootTag = canonicalTag(base::toLowerAscii(sandbox->root));
    std::vector<const El*> tools;
    std::vector<const El*> topLevel;
    for (const El& element : elements) {
        // Scripts count neither as tools nor as roots, so a <script> beside the root does not
        // break the one-root rule.
        if (std::string_view(element.tag) == "script") continue;
        if (canonicalTag(element.tag) == rootTag) tools.push_back(&element);
        if (!element.parent) topLevel.push_back(&element);
    }
    // Without a tool element this is an ordinary file and the rules for parts do not apply.
    if (tools.empty()) return;
    const std::string& root = sandbox->root;
    // Two top-level elements fail here, and so does a single one that merely wraps the tool. The
    // message is placed at the first tool element, not at the element that is in the way.
    if (topLevel.size() != 1 || canonicalTag(topLevel.front()->tag) != rootTag) {
        add("RYX701", RyxSeverity::warning,
            "<" + root + "> has to be the file's only root: a pad loads nothing from this file.", tools.front()->start,
            "Keep one <" + root + " name=\"…\"> as the whole file, with its <state>, <overlay> and <options> inside.");
        return;
    }
    const El& part = *topLevel.front();
    const auto rootAttributes = attrsOf(part);
    const std::string nameHint = "A lower-case word, as #pad.tool:its-name selects it.";
    if (auto name = rootAttributes.find(sandbox->nameAttribute); name == rootAttributes.end()) {
        add("RYX701", RyxSeverity::warning,
            "<" + root + "> has no " + sandbox->nameAttribute + "=: a pad loads nothing from this file.", part.start,
            nameHint);
    } else if (!checkerPattern(sandbox->namePattern).contains(name->second)) {
        add("RYX701", RyxSeverity::warning,
            "<" + root + " " + sandbox->nameAttribute + "=\"" + name->second + "\">: the name has to be a word (" +
                sandbox->namePattern + "), or a pad loads nothing from it.",
            part.start, nameHint);
    }

    // Ids are gathered from the whole file before any statement is judged, because an action may
    // command an element that is written further down. They are lower-cased here and again at the
    // lookup, so case does not matter.
    Names ownIds;
    for (const El& element : elements) {
        const auto attributes = attrsOf(element);
        if (auto id = attributes.find("id"); id != attributes.end() && !id->second.empty()) {
            ownIds.insert(base::toLowerAscii(id->second));
        }
    }
    // A listed head gives its own grant and any other head gives the default need, which may be
    // unset.
    auto headGrant = [&](std::string_view head) -> std::optional<std::string> {
        auto it = sandbox->headGrants.find(head);
        if (it != sandbox->headGrants.end()) return it->second;
        return sandbox->defaultNeed;
    };
    // Returns the grant a statement needs, or nullopt when it needs none. The forms are tried in
    // order: a "#id" command, a write to a "$variable", then a word that stands alone or before a
    // colon. Anything else gets the default need.
    auto need = [&](std::string_view statement) -> std::optional<std::string> {
        static const base::Regex command = checkerPattern(R"re(^#([A-Za-z_][\w-]*))re");
        static const base::Regex write = checkerPattern(R"re(^\$([A-Za-z_][\w]*)[\w.]*\s*(?:=(?!=)|\+\+|--))re");
        static const base::Regex head = checkerPattern(R"re(^([A-Za-z][\w-]*)(?::|$))re");
        if (auto match = command.search(statement)) {
            const std::string id = base::toLowerAscii(match->text(statement, 1));
            // The pad and the part's own elements are free to command. Another id, say #Player,
            // gives "commands:player".
            if (id == sandbox->padAlias || ownIds.contains(id)) return std::nullopt;
            if (id == "db") return sandbox->headGrants.contains("db") ? sandbox->headGrants.at("db") : "database";
            return "commands:" + id;
        }
        // Matches "=", "++" and "--" but not "==", so "$count++" needs "globals:count" while the
        // comparison "$count == 1" is no write. Unlike ids, variable names are compared with their
        // case kept.
        if (auto match = write.search(statement)) {
            const std::string_view variable = match->text(statement, 1);
            if (variable == sandbox->ownVariable || variable == sandbox->padAlias) return std::nullopt;
            return "globals:" + std::string(variable);
        }
        if (auto match = head.search(statement)) return headGrant(match->text(statement, 1));
        return sandbox->defaultNeed;
    };

    const std::string pad = padTag();
    for (const El& element : elements) {
        // A script may stand before the root without counting as one, so elements that start ahead
        // of the part are left out.
        if (element.start < part.start) continue;
        const std::string_view tagText = std::string_view(source).substr(element.start, element.end - element.start);
        for (const TagAttribute& attribute : tagAttributes(tagText)) {
            const std::string& name = attribute.name;
            if (name != "action" && !name.starts_with("@click") && !name.starts_with("@on")) continue;
            const std::string& value = attribute.value;
            const std::string_view whole = tagText.substr(attribute.start, attribute.end - attribute.start);
            // Searching from the end finds the value and not the same text in the attribute's
            // name: in action="action" the value is at 8, not 0.
            const std::size_t valueOffset = value.empty() ? 0 : whole.rfind(value);
            // Moves past each reported statement, so that a second one with the same text is
            // placed at its own position and not at the first.
            std::size_t from = 0;
            for (const std::string& statement : actionStatements(value)) {
                const std::optional<std::string> needed = need(statement);
                if (!needed) continue;
                const std::string grant = grantPart(*needed);
                // "all", the exact need or its bare grant is enough, so "commands" covers
                // "commands:player". When the project carries no grant set, each needed right is
                // reported.
                if (project.toolGrants &&
                    (project.toolGrants->contains("all") || project.toolGrants->contains(*needed) ||
                     project.toolGrants->contains(grant))) {
                    continue;
                }
                std::size_t at = value.find(statement, from);
                if (at != std::string::npos) {
                    from = at + statement.size();
                } else {
                    // A statement that does not occur in the value exactly as actionStatements
                    // returned it is reported at the start of the value.
                    at = 0;
                }
                add("RYX702", RyxSeverity::warning,
                    grant + ": \"" + statement + "\" needs allow=\"" + *needed + "\" on the host <" + pad + ">.",
                    element.start + attribute.start + valueOffset + at,
                    "A tool part may only command and read its pad (#" + sandbox->padAlias + ", $" + sandbox->padAlias +
                        "), its own variables ($" + sandbox->ownVariable +
                        ".*) and its own elements; the app that loads it grants the rest on its <" + pad +
                        " allow=\"…\">.");
            }
        }
    }
}

// The host's side of the rules: looks at each drawing surface's "tools" and "allow" lists.
// Messages point at the attribute, so several bad entries in one list share a position.
void Checker::toolHosts() {
    const auto& sandbox = kDrawToolSandbox();
    if (!sandbox) return;
    const std::string pad = padTag();
    std::string grantList;
    for (const std::string& grant : sandbox->grants) grantList += (grantList.empty() ? "" : ", ") + grant;
    for (const El& element : elements) {
        if (canonicalTag(element.tag) != pad) continue;
        const std::string_view tagText = std::string_view(source).substr(element.start, element.end - element.start);
        for (const TagAttribute& attribute : tagAttributes(tagText)) {
            const std::size_t offset = element.start + attribute.start;
            if (attribute.name == "tools") {
                for (const std::string& reference : commaList(attribute.value)) {
                    // The problems were found beforehand and come in with the project; no file is
                    // opened here. Without that table, for a reference missing from it, or where
                    // the problem text is empty, nothing is reported.
                    if (!project.toolFiles) break;
                    auto problem = project.toolFiles->find(reference);
                    if (problem == project.toolFiles->end() || problem->second.empty()) continue;
                    add("RYX701", RyxSeverity::warning,
                        "<" + pad + " tools=\"…\">: " + reference + " " + problem->second +
                            ", so the pad loads nothing from it.",
                        offset,
                        "A tool file is one <" + sandbox->root + " " + sandbox->nameAttribute +
                            "=\"…\"> (talvo guide, Tools as plugins).");
                }
            } else if (attribute.name == "allow") {
                for (const std::string& entry : commaList(attribute.value)) {
                    const std::size_t colon = entry.find(':');
                    // An entry without a colon must equal a grant exactly. With one, only the part
                    // up to and including the colon is compared: "commands:player" passes if some
                    // grant starts with "commands:", whatever id follows.
                    const bool granted =
                        std::any_of(sandbox->grants.begin(), sandbox->grants.end(), [&](const std::string& grant) {
                            return colon == std::string::npos ? grant == entry
                                                              : grant.starts_with(entry.substr(0, colon + 1));
                        });
                    if (granted) continue;
                    add("RYX703", RyxSeverity::warning,
                        "<" + pad + " allow=\"…\">: \"" + entry + "\" is not a grant, so it grants nothing.", offset,
                        "The grants: " + grantList + ".");
                }
            }
        }
    }
}

} // namespace talvo_core
