/*
 * Turns tag elements into stored definitions and looks them up by name, the app table before the
 * page table. prepare finds the files a config element names, fetches each and passes its text to
 * define, which parses it and hands the tag elements to defineElement; that checks name, clashes,
 * cap and recursion before it stores props and body. Tables, loaded entries and the cap override
 * share one state object, which beginDocument trims for each app and document, so it has to run
 * before prepare. A refused definition gives a warning and a false result, not an exception.
 */
#include "talvoapps/src/tags/user_tags.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/configuration/config_colors.h"
#include "talvoapps/src/controls/control_tags/control_expansion.h"
#include "talvoapps/src/controls/control_tags/control_flow_tags.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/controls/language/ryx_text.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/controls/network/file_settings.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/tags/tag_spec.h"
#include "talvoapps/src/tags/user_tags_state.h"

#include "base/hook.h"
#include "base/regex.h"

#include <array>
#include <exception>

namespace talvoapps {

namespace detail {

namespace {

/// The props of a definition as instance expansion reads them.
bool visitProps(std::string_view tag, const std::function<void(const RyxTagProp&)>& each) {
    // The prop is handed over with callbacks that capture it by reference, so they hold only while
    // the definition stays in its table; a receiver must not keep them past a beginDocument or
    // reset. An unknown tag answers false without a single call.
    const UserTagDef* definition = UserTags::lookup(tag);
    if (!definition) return false;
    for (const UserTagProp& prop : definition->props)
        each({.name = prop.name,
              .type = prop.type,
              .defaultText = prop.defaultText,
              .bind = prop.bind,
              .coerce = [&prop](std::string_view text) { return prop.coerce(text); },
              .defaultValue = [&prop] { return prop.defaultValue(); }});
    return true;
}

} // namespace

// The function-local statics run once, on the first call, and the state is built before the two
// registrations below it. Every accessor of the tables comes through here, so no definition can be
// stored before both registrations are made.
UserTagsState& userTagsState() {
    static UserTagsState state;
    // Ties the state to the shared reset, so a reset of the engine's joined states empties these
    // tables too.
    static const std::uint64_t joined = base::ResettableState::join("UserTags", [] { UserTags::reset(); });
    (void)joined;
    // Definitions exist only once the tables do: their first use hands them to instance expansion.
    [[maybe_unused]] static const bool handedOver = (ControlExpansion::setUserTagProps(visitProps), true);
    return state;
}

} // namespace detail

namespace {

using detail::userTagsState;

// The returned reference stays valid while the cache grows, because map nodes do not move. A
// pattern that fails to compile is cached as a default Regex, so it is not compiled again on later
// calls.
const base::Regex& compiled(std::string_view pattern, bool caseInsensitive = false) {
    // Each call site passes one constant pattern; the cache keys by its text.
    static std::map<std::string, base::Regex, std::less<>> cache;
    // The "/i" ending keeps the case-insensitive form of a pattern apart from the case-sensitive
    // one.
    auto it = cache.find(std::string(pattern) + (caseInsensitive ? "/i" : ""));
    if (it != cache.end()) return it->second;
    base::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    auto regex = base::Regex::compile(pattern, options);
    return cache.emplace(std::string(pattern) + (caseInsensitive ? "/i" : ""), regex ? regex.value() : base::Regex())
        .first->second;
}

// Names the origin in a warning only when it is not the page itself: "page" gives nothing, while
// "talvo:AB12" gives " (talvo:AB12)".
std::string suffixFor(std::string_view source) {
    return source == "page" ? std::string() : " (" + std::string(source) + ")";
}

std::string tagLabel(std::string_view name) { return "<tag name=\"" + std::string(name) + "\">"; }

void report(std::string_view kind, const std::string& message) { RyxWarnings::warn(kind, message); }

// Names stay unique in the list. A redeclared prop takes over the slot of the first one: with
// count and label declared, a second count replaces the first and still comes before label.
void setProp(std::vector<UserTagProp>& props, UserTagProp prop) {
    for (UserTagProp& existing : props) {
        if (existing.name == prop.name) {
            existing = std::move(prop);
            return;
        }
    }
    props.push_back(std::move(prop));
}

// The pointer leads into the vector and is lost once setProp appends to it, so read what is needed
// before the next setProp.
const UserTagProp* findProp(const std::vector<UserTagProp>& props, std::string_view name) {
    for (const UserTagProp& prop : props) {
        if (prop.name == name) return &prop;
    }
    return nullptr;
}

bool isKnownType(std::string_view type) {
    for (const std::string& known : UserTagsSpec::types()) {
        if (known == type) return true;
    }
    return false;
}

// Text and attribute values need different escapes. Inside the double quotes that serialize
// writes, only the ampersand and the quote have to be replaced; in text, the ampersand and the
// angle brackets are.
void escapeInto(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += attribute ? "<" : "&lt;"; break;
        case '>': out += attribute ? ">" : "&gt;"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
}

} // namespace

// MARK: props and definitions

std::string UserTagProp::inferType(std::string_view text) {
    // Runs from the narrowest type to the widest, and the order matters: the number parser accepts
    // whole numbers as well, so "4" has to be caught as int before the number test, which is then
    // left with values such as "1.5". The bool test here is case-sensitive, unlike the one in
    // coerce.
    std::string_view value = RyxText::trim(text);
    if (value == "true" || value == "false") return "bool";
    if (compiled("^-?\\d+$").matches(value)) return "int";
    if (RyxText::parse(value)) return "number";
    // Both tests must hold: the text has the shape of a color word, such as "blue" or "blue-500",
    // and ConfigColors knows it. Text outside that shape, "#fff" for one, is inferred as text.
    if (compiled("^[a-z][a-z-]*(?:-\\d{1,4})?$").matches(value) && ConfigColors::colorOrNull(value)) return "color";
    return "text";
}

// Surrounding space is ignored for int, number and bool, and a misfit answers false with an empty
// value. An int prop refuses "1.5", while a number prop takes "4" and stores it as 4.0. The other
// types fit any text and keep it untrimmed.
std::pair<bool, base::Value> UserTagProp::coerce(std::string_view text) const {
    std::string_view value = RyxText::trim(text);
    if (type == "int") {
        auto number = RyxText::parse(value);
        if (!number || !number->isInt) return {false, {}};
        return {true, base::Value(number->i)};
    }
    if (type == "number") {
        auto number = RyxText::parse(value);
        if (!number) return {false, {}};
        return {true, base::Value(number->asDouble())};
    }
    if (type == "bool") {
        std::string lower = RyxText::lowerAscii(value);
        if (lower != "true" && lower != "false") return {false, {}};
        return {true, base::Value(lower == "true")};
    }
    return {true, base::Value(text)};
}

// Falls back to the zero of the type when the declared default does not fit it, so a caller gets a
// value of the right type: an int prop with the default "many" starts at 0. Only int, number and
// bool can fail to fit.
base::Value UserTagProp::defaultValue() const {
    auto [fits, value] = coerce(defaultText);
    if (fits) return value;
    if (type == "int") return base::Value(0);
    if (type == "number") return base::Value(0.0);
    if (type == "bool") return base::Value(false);
    return base::Value(defaultText);
}

const UserTagProp* UserTagDef::prop(std::string_view name) const { return findProp(props, name); }

std::size_t UserTagDef::elementCount() const {
    std::size_t count = 0;
    for (const MarkupNode& node : body) detail::forEachElement(node, [&](const MarkupNode&) { ++count; });
    return count;
}

// Adds up the bytes of node texts and attribute values over the whole body and converts the total
// once, so many short texts weigh as much as one long text of the same size. Element and attribute
// names do not count as bytes.
std::size_t UserTagDef::budgetCount() const {
    std::size_t count = 0;
    std::size_t bytes = 0;
    // A lambda cannot name itself, so it receives itself as the second argument to walk down the
    // children.
    auto visit = [&](const MarkupNode& node, const auto& self) -> void {
        if (node.kind == MarkupNode::Kind::element) ++count;
        bytes += node.text.size();
        for (const auto& [name, value] : node.attributes) bytes += value.size();
        for (const MarkupNode& child : node.children) self(child, self);
    };
    for (const MarkupNode& node : body) visit(node, visit);
    return count + RyxElementBudget::forText(bytes);
}

// The names may be built-in or user tags; reaches sorts them out by looking each one up. A name
// used several times appears once.
std::set<std::string> UserTagDef::uses() const {
    std::set<std::string> names;
    for (const MarkupNode& node : body)
        detail::forEachElement(node, [&](const MarkupNode& element) { names.insert(element.name); });
    return names;
}

// MARK: rules

const std::vector<std::string>& UserTagsSpec::reservedProps() {
    static const std::vector<std::string> props = {"name", "attrs"};
    return props;
}

const std::vector<std::string>& UserTagsSpec::reservedPrefixes() {
    static const std::vector<std::string> prefixes = {"ryx-", "talvo-", "app-", "draw-", "canvas-"};
    return prefixes;
}

const std::vector<std::string>& UserTagsSpec::types() {
    static const std::vector<std::string> words = {"text", "int", "number", "bool", "color", "style", "url", "command"};
    return words;
}

std::string_view UserTagsSpec::shortForm() {
    return "every attribute of <tag> but name declares a prop with its default (attrs=\"name=default, name\" is the "
           "older spelling); the type is inferred: int for 4, number for 1.5, bool for true/false, color for a color "
           "name, else text; an <attr> child gives a type or bind and wins";
}

std::string_view UserTagsSpec::description() {
    return "A user tag is a template of built-in elements, expanded at parse time where it is used: no new "
           "statements, no code. Its props (the attributes of <tag> but name, or <attr> children) are a variable "
           "scope around the body ($count; a live binding when the instance passes $score); $app.name reaches the "
           "app's variable. An undeclared attribute on an instance goes to the body's root (styles, @show, @on.*, "
           "id). Ids in the body are per instance (<instance id>-<id>: #stars-field from outside, #field inside), and "
           "so are name= variables (<instance id>_<name>: $stars_q outside, $q inside; an underscore, since $a-q in "
           "an expression is $a minus q; a hyphenated prop reads as $light_first too for the same reason), unless the "
           "prop is bind=\"true\". A page's definitions apply to the page, <config tags=> files to the app; a later "
           "definition of the same name warns and loses, a built-in's name warns and the built-in wins. Recursion is "
           "refused at definition time; tag_depth, tag_body_max and tags_max cap the rest. A registry tag "
           "(talvo:CODE) runs under the <canvas-tool> sandbox with allow= on its entry.";
}

// Three tests in turn: the pattern, which demands a hyphen ("rating-stars" passes, "stars" does
// not), the built-in names, and the reserved prefixes, which refuse a well-formed name such as
// "app-card".
bool UserTagsSpec::nameOk(std::string_view name) {
    if (!compiled(namePattern).matches(name) || UserTags::isBuiltIn(name)) return false;
    for (const std::string& prefix : reservedPrefixes()) {
        if (name.starts_with(prefix)) return false;
    }
    return true;
}

// The values come from the same constants and lists that the checks use, so the two cannot drift
// apart. The limits are the Config defaults, not the values in force for the current document.
base::Value UserTagsSpec::toJson() {
    auto texts = [](const std::vector<std::string>& items) {
        base::ValueList list;
        for (const std::string& item : items) list.push_back(base::Value(item));
        return base::Value::list(std::move(list));
    };
    return base::Value::map({
        {"definition_tag", base::Value(definitionTag)},
        {"attr_tag", base::Value(attrTag)},
        {"slot_tag", base::Value(slotTag)},
        {"slot_attribute", base::Value(slotAttribute)},
        {"reserved_props", texts(reservedProps())},
        {"needs_hyphen", base::Value(true)},
        {"name_pattern", base::Value(namePattern)},
        {"reserved_prefixes", texts(reservedPrefixes())},
        {"attr_pattern", base::Value(attrPattern)},
        {"types", texts(types())},
        {"short_form", base::Value(shortForm())},
        {"app_alias", base::Value(appAlias)},
        {"id_separator", base::Value(idSeparator)},
        {"name_separator", base::Value(nameSeparator)},
        {"config_key", base::Value(configKey)},
        {"code_prefix", base::Value(codePrefix)},
        {"limits", base::Value::map({{"tag-depth", base::Value(Config::kDefaultTagDepth)},
                                     {"tag-body-max", base::Value(Config::kDefaultTagBodyMax)},
                                     {"tags-max", base::Value(Config::kDefaultTagsMax)}})},
        {"sandbox", base::Value::map({{"registry", base::Value("sandboxed")},
                                      {"app", base::Value("full")},
                                      {"allow_on", base::Value("the <config tags> entry (talvo:CODE allow=…)")},
                                      {"own", base::Value("the attributes and the name= variables of the instance")}})},
        {"description", base::Value(description())},
    });
}

// MARK: tables

UserTags::Table& UserTags::app() { return userTagsState().app; }
UserTags::Table& UserTags::page() { return userTagsState().page; }

namespace {

// The host's way to fetch tag files; kept apart from the per-app state, which a reset empties.
base::Hook<UserTags::Fetcher>& fetcherHook() {
    static base::Hook<UserTags::Fetcher> hook("UserTags fetcher");
    return hook;
}

} // namespace

// The fetcher lives outside the state, so it survives reset; the registry base below is part of
// the state and has to be set again after one.
void UserTags::setFetcher(Fetcher fetcher) { fetcherHook().set(std::move(fetcher)); }
void UserTags::setRegistryBase(std::string address) { userTagsState().registryBase = std::move(address); }

std::optional<std::int64_t> UserTags::tagsMaxOverride() { return userTagsState().tagsMaxOverride; }

// Only the page's share of the state is taken; the app table and the loaded entries stay. Pair it
// with setPage to put the definitions back after another text has been parsed.
UserTags::PageDefinitions UserTags::takePage() {
    auto& state = userTagsState();
    PageDefinitions taken{std::move(state.page), state.tagsMaxOverride};
    // A moved-from map is valid but its content is unspecified, so it is cleared explicitly to
    // start empty.
    state.page.clear();
    state.tagsMaxOverride.reset();
    return taken;
}

// Replaces the page table and the cap override as a pair; definitions recorded since takePage are
// dropped, not merged.
void UserTags::setPage(PageDefinitions page) {
    auto& state = userTagsState();
    state.page = std::move(page.tags);
    state.tagsMaxOverride = page.tagsMaxOverride;
}

// Both the map and the allow set iterate in sorted order, so the order in which files were loaded
// does not change the text. Props and body are left out because they are built from the element
// that html already records.
std::string UserTags::appFingerprint() {
    std::string out;
    for (const auto& [name, definition] : userTagsState().app) {
        // The zero bytes mark where fields end, so that "ab" followed by "c" does not read the
        // same as "a" followed by "bc".
        out.append(name).append(1, '\0').append(definition.source).append(1, '\0');
        out.append(definition.sandboxed ? "1" : "0");
        for (const std::string& word : definition.allow) out.append(1, '\0').append(word);
        out.append(1, '\0').append(definition.html).append(1, '\0');
    }
    return out;
}

void UserTags::reset() {
    // The whole state is replaced by a fresh one, so the app key goes too and the next
    // beginDocument with a non-empty key counts as another app.
    userTagsState() = {};
    RyxElementBudget::beginDocument();
}

void UserTags::beginDocument(std::string_view appKey) {
    auto& state = userTagsState();
    // The app table and the loaded set must be emptied together: an entry left in the set would
    // make prepare skip a file whose definitions are gone. For the same app both stay, so files
    // loaded earlier are not fetched again.
    if (state.appKey != appKey) {
        state.app.clear();
        state.loaded.clear();
        state.appKey = std::string(appKey);
    }
    state.page.clear();
    state.tagsMaxOverride.reset();
    RyxElementBudget::beginDocument();
}

// The pointer leads into a map node: adding other definitions leaves it valid, while erasing this
// one or clearing its table does not.
const UserTagDef* UserTags::lookup(std::string_view name) {
    if (auto it = app().find(name); it != app().end()) return &it->second;
    if (auto it = page().find(name); it != page().end()) return &it->second;
    return nullptr;
}

// Draws on three sources: control-flow tags, the built-in names of TagSpec, and the parts listed
// here. Matching is exact and case-sensitive.
bool UserTags::isBuiltIn(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kCompoundParts = {
        "app-bar", "drawer-left", "drawer-right", "main", "bottom-navigation-bar", "notification", "config", "screen"};
    if (ControlFlowTags::isControlTag(name) || TagSpec::builtInNames().contains(name)) return true;
    for (std::string_view part : kCompoundParts) {
        if (part == name) return true;
    }
    return false;
}

// The output also serves as a definition's identity: defineElement compares it to tell a repeat
// from a change, and appFingerprint includes it. A change in how it is written therefore makes
// unchanged definitions look new. Fragments and other nodes add only their children.
std::string UserTags::serialize(const MarkupNode& node) {
    std::string out;
    switch (node.kind) {
    case MarkupNode::Kind::text: escapeInto(out, node.text, false); return out;
    case MarkupNode::Kind::comment: return "<!--" + node.text + "-->";
    case MarkupNode::Kind::fragment:
    case MarkupNode::Kind::other:
        for (const MarkupNode& child : node.children) out += serialize(child);
        return out;
    case MarkupNode::Kind::element: break;
    }
    out += "<" + node.name;
    for (const auto& [name, value] : node.attributes) {
        out += " " + name + "=\"";
        escapeInto(out, value, true);
        out += "\"";
    }
    out += ">";
    // A void element has no closing tag, and its children, if there were some, are not written.
    if (TagManager::isVoidElement(node.name)) return out;
    for (const MarkupNode& child : node.children) out += serialize(child);
    return out + "</" + node.name + ">";
}

// MARK: defining

bool UserTags::propNameOk(std::string_view prop, std::string_view tag, std::string_view suffix) {
    // "name" and "attrs" pass the pattern but are refused as props, since the tag element reads
    // those two attributes itself. The pattern takes lower case only, so callers lower the name
    // first.
    if (!prop.empty() && compiled(UserTagsSpec::attrPattern).matches(prop)) {
        if (prop != "name" && prop != "attrs") return true;
        report(RyxWarningKind::tag,
               tagLabel(tag) + std::string(suffix) + ": a prop cannot be called \"" + std::string(prop) + "\".");
        return false;
    }
    report(RyxWarningKind::tag, tagLabel(tag) + std::string(suffix) + ": \"" + std::string(prop) +
                                    "\" is not a prop name (a letter, then letters, digits, - or _).");
    return false;
}

// Walks depth-first through the definitions that the body uses. The visited set is shared by the
// whole walk, so each name is opened once and the walk ends. A name without a definition is a dead
// end here: if a-x uses b-y before b-y exists, a-x is accepted, and the loop is caught when b-y is
// defined with a-x in its body.
bool UserTags::reaches(const UserTagDef& definition, std::string_view name, std::set<std::string>& visited) {
    for (const std::string& used : definition.uses()) {
        if (used == name) return true;
        if (!visited.insert(used).second) continue;
        if (const UserTagDef* next = lookup(used); next && reaches(*next, name, visited)) return true;
    }
    return false;
}

bool UserTags::defineElement(const MarkupNode& element, const std::set<std::string>& allow, Table& table,
                             bool sandboxed, std::string_view source) {
    auto& state = userTagsState();
    std::string name = RyxText::trimmed(element.attributes.get("name"));
    std::string suffix = suffixFor(source);
    std::string label = tagLabel(name) + suffix;
    if (name.empty()) {
        report(RyxWarningKind::tag, "<tag> needs a name" + suffix + ": <tag name=\"rating-stars\">.");
        return false;
    }
    // Tested before nameOk, which also refuses built-in names, so that the author reads the reason
    // that fits.
    if (isBuiltIn(name)) {
        report(RyxWarningKind::tag,
               label + ": that is a built-in tag; the built-in wins and the definition is ignored.");
        return false;
    }
    if (!UserTagsSpec::nameOk(name)) {
        std::string prefixes;
        for (const std::string& prefix : UserTagsSpec::reservedPrefixes())
            prefixes += (prefixes.empty() ? "" : ", ") + prefix;
        report(RyxWarningKind::tag, label +
                                        ": a user tag's name is lowercase, starts with a letter and has a hyphen "
                                        "(rating-stars), and never starts with " +
                                        prefixes + ".");
        return false;
    }
    std::string html = serialize(element);
    // The target is recognised by its address, so page definitions must be passed the state's own
    // page table, not a copy of it.
    bool isPage = &table == &state.page;
    if (const UserTagDef* existing = lookup(name)) {
        // The same markup from the same source is a harmless repeat: it counts as recorded,
        // without a warning, and the stored definition stays as it is.
        if (existing->html == html && existing->source == source) return true;
        bool inApp = state.app.contains(name);
        // A page definition from an earlier parse is an older version of this document: replaced.
        bool olderVersion = isPage && !inApp && existing->source == "page" && existing->generation != state.generation;
        if (!olderVersion) {
            if (isPage && inApp)
                report(RyxWarningKind::tag,
                       tagLabel(name) + ": the app defines it (<config tags>); the page's definition is ignored.");
            else report(RyxWarningKind::tag, label + ": already defined; the later definition is ignored.");
            return false;
        }
        // Erased before the cap is checked, so a replacement does not count twice: with a cap of
        // 10 and 10 recorded, a new version still fits. The pointer in existing is dead from here
        // on. A new version refused by a later check leaves the name undefined.
        state.page.erase(name);
    }
    // One cap covers both tables together, and the page's own override goes before the configured
    // value. At a cap of 3 with 3 recorded, the fourth is refused.
    std::int64_t tagsMax = state.tagsMaxOverride.value_or(Config::instance().tagsMax());
    if (static_cast<std::int64_t>(state.app.size() + state.page.size()) >= tagsMax) {
        report(RyxWarningKind::tag,
               label + ": more than tags_max (" + std::to_string(tagsMax) + ") definitions; ignored.");
        return false;
    }

    UserTagDef definition;
    definition.tag = name;
    definition.source = std::string(source);
    definition.sandboxed = sandboxed;
    definition.allow = allow;
    definition.html = html;
    definition.generation = state.generation;

    // Props are gathered in three passes, and each may replace what the one before declared: the
    // element's own attributes, then the attrs list, then the attr children. An attribute count
    // with the value 5 becomes an int prop with the default "5".
    for (const auto& [attribute, value] : element.attributes) {
        std::string lower = RyxText::lowerAscii(attribute);
        if (lower == "name" || lower == "attrs") continue;
        setProp(definition.props, {lower, UserTagProp::inferType(value), value, false});
    }
    // Splits the list at commas and each part at its first equals sign: "count=4, label" gives
    // count with the default "4" and label with an empty one, and "a=b=c" gives a the default
    // "b=c". A default in this form cannot hold a comma, and empty parts are skipped.
    if (const std::string* attrs = element.attributes.find("attrs")) {
        std::string_view rest = *attrs;
        while (true) {
            std::size_t comma = rest.find(',');
            std::string part = RyxText::trimmed(rest.substr(0, comma));
            if (!part.empty()) {
                std::size_t equals = part.find('=');
                std::string propName = RyxText::lowerAscii(RyxText::trim(std::string_view(part).substr(0, equals)));
                std::string defaultText =
                    equals == std::string::npos ? "" : RyxText::trimmed(std::string_view(part).substr(equals + 1));
                if (propNameOk(propName, name, suffix))
                    setProp(definition.props, {propName, UserTagProp::inferType(defaultText), defaultText, false});
            }
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    for (const MarkupNode& child : element.children) {
        if (child.isElement(UserTagsSpec::attrTag)) {
            std::string propName = RyxText::lowerAscii(RyxText::trim(child.attributes.get("name")));
            if (!propNameOk(propName, name, suffix)) continue;
            const std::string* typeAttribute = child.attributes.find("type");
            std::string type = typeAttribute ? RyxText::lowerAscii(RyxText::trim(*typeAttribute)) : "";
            // An unknown type only warns; the prop is still declared, as text.
            if (!type.empty() && !isKnownType(type))
                report(RyxWarningKind::tag,
                       tagLabel(name) + " <attr name=\"" + propName + "\" type=\"" + type +
                           "\">: the types are text, int, number, bool, color, style, url, command; text assumed.");
            // What the child leaves out is taken from the earlier declaration. With count already
            // declared as 5, a child that only sets bind to true keeps the default "5" and the
            // type int. bind itself is not inherited, and only the exact word "true" turns it on.
            // The pointer is used up before setProp, which may move the list.
            const UserTagProp* earlier = findProp(definition.props, propName);
            UserTagProp prop{propName, "text", "", child.attributes.get("bind") == "true"};
            if (const std::string* defaultText = child.attributes.find("default")) prop.defaultText = *defaultText;
            else if (earlier) prop.defaultText = earlier->defaultText;
            if (isKnownType(type)) prop.type = type;
            else if (!typeAttribute) prop.type = earlier ? earlier->type : UserTagProp::inferType(prop.defaultText);
            setProp(definition.props, std::move(prop));
            continue;
        }
        if (child.isElement(UserTagsSpec::definitionTag)) {
            report(RyxWarningKind::tag, tagLabel(name) + ": a <tag> inside a <tag> is ignored; define it beside.");
            continue;
        }
        definition.body.push_back(child);
    }

    // Runs once the body is complete and before the definition enters its table, so a refused
    // definition is never visible to lookup.
    std::set<std::string> visited;
    if (reaches(definition, name, visited)) {
        report(RyxWarningKind::tag,
               label + ": its body reaches <" + name + "> again (recursion); the definition is ignored.");
        return false;
    }
    table[name] = std::move(definition);
    return true;
}

// One refused definition does not stop the others. They are recorded one after another, so a later
// one meets those already stored in the clash, cap and recursion checks.
int UserTags::define(std::string_view text, const std::set<std::string>& allow, Table& table, bool sandboxed,
                     std::string_view source) {
    // Both rewrites work on raw text, so they have to come before the parse.
    std::string prepared = TagManager::expandSelfClosingTags(ControlFlowTags::rewriteSigilTags(text));
    MarkupNode fragment = TagManager::parseFragment(prepared);
    // The pointers lead into fragment, which must stay unchanged until the loop below ends;
    // defineElement copies the children it keeps.
    std::vector<const MarkupNode*> definitions;
    detail::forEachElement(std::as_const(fragment), [&](const MarkupNode& element) {
        if (element.name == UserTagsSpec::definitionTag) definitions.push_back(&element);
    });
    int recorded = 0;
    for (const MarkupNode* element : definitions)
        recorded += defineElement(*element, allow, table, sandboxed, source) ? 1 : 0;
    return recorded;
}

// MARK: loading definition files

base::Task<void> UserTags::prepare(std::string text) { return prepare(std::move(text), nullptr); }

namespace {

/// A definition file's text: fetched through `fetcher` (a document's), else the host's fetcher,
/// else the network layer's. A failed fetch answers the failure markup, which defines nothing.
base::Task<base::Result<std::string>> fetchDefinitions(std::string address, std::optional<std::string> source,
                                                       std::shared_ptr<RyxFetcher> fetcher) {
    // The parameters are taken by value because a coroutine may suspend: they live in its frame,
    // whatever becomes of the caller's strings.
    if (!fetcher && fetcherHook()) {
        base::Task<base::Result<std::string>> fetching = fetcherHook()(std::move(address), std::move(source));
        co_return co_await std::move(fetching);
    }
    RyxFetchRequest request{.url = std::move(address), .method = "GET", .source = std::move(source)};
    // Both branches deliver plain text, which is returned as a success. An error result reaches
    // prepare through the host's fetcher.
    base::Task<std::string> fetching =
        fetcher ? fetcher->fetch(std::move(request)) : NetworkManager::fetcher(std::move(request));
    co_return co_await std::move(fetching);
}

} // namespace

base::Task<void> UserTags::prepare(std::string text, std::shared_ptr<RyxFetcher> fetcher) {
    // A plain search spares documents without a config element the regular expression.
    if (text.find("<config") == std::string::npos) co_return;
    // Looks at the raw markup, since the files must be loaded before the document is parsed. Group
    // 1 holds a double-quoted value and group 2 a single-quoted one; only the first match is used.
    const base::Regex& pattern = compiled("<config\\b[^>]*?\\btags\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')", true);
    auto match = pattern.search(text);
    if (!match) co_return;
    std::string value(match->group(1) ? match->text(text, 1) : match->text(text, 2));
    if (RyxText::trim(value).empty()) co_return;

    std::vector<std::string> entries;
    // Commas separate entries and spaces separate the words of one entry. The value "/tags/a.ryx,
    // talvo:AB12 allow=camera" gives two entries, the second with a permission word.
    for (std::string_view rest = value;;) {
        std::size_t comma = rest.find(',');
        std::string entry = RyxText::trimmed(rest.substr(0, comma));
        if (!entry.empty()) entries.push_back(std::move(entry));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }

    for (const std::string& entry : entries) {
        auto& state = userTagsState();
        // Marked as loaded before the fetch, not after, so that another prepare running while this
        // one waits does not fetch the same file. The key is the whole entry, permission words
        // included.
        if (!state.loaded.insert(entry).second) continue;
        std::vector<std::string> words = compiled("\\s+").split(entry);
        std::erase(words, std::string());
        if (words.empty()) continue;
        const std::string source = words[0];
        std::set<std::string> allow;
        // Several allow words in one entry add up: "talvo:AB12 allow=camera allow=mic" allows
        // both. Other words after the first are ignored.
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!words[i].starts_with("allow=")) continue;
            for (std::string& part : compiled("[,\\s]+").split(std::string_view(words[i]).substr(6))) {
                std::string word = RyxText::lowerAscii(RyxText::trim(part));
                if (!word.empty()) allow.insert(std::move(word));
            }
        }
        std::string address = source;
        bool sandboxed = false;
        if (source.starts_with(UserTagsSpec::codePrefix)) {
            std::string code = RyxText::trimmed(std::string_view(source).substr(UserTagsSpec::codePrefix.size()));
            // The code is appended to the registry base as it stands, so it is held to 3 to 12
            // letters and digits: "talvo:AB12" becomes the base followed by AB12, and no slash or
            // query can get in.
            if (!compiled("^[A-Za-z0-9]{3,12}$").matches(code)) {
                report(RyxWarningKind::attribute,
                       "<config tags>: \"" + source + "\" is not a registry code (talvo:CODE).");
                // The entry stays in the loaded set, so for the same app this warning is given
                // once and not at each new document.
                continue;
            }
            address = state.registryBase + code;
            sandboxed = true;
        } else if (source.starts_with("http://")) {
            report(RyxWarningKind::attribute,
                   "<config tags>: \"" + source + "\" must be https: or a file (http: is refused).");
            continue;
        }

        bool loadedSome = false;
        std::string failure;
        try {
            // Thrown into the catch below, so a missing base is reported like a failed fetch and
            // the entry is tried again on the next load, when a base may have been set.
            if (sandboxed && state.registryBase.empty()) throw base::Exception("no tag registry address is set");
            std::optional<std::string> fetchSource;
            if (address.starts_with("file:/")) fetchSource = "file";
            // A path from the app's root ("/tags/card.ryx") names one of the app's own files: an
            // app run from its folder, with no base address, reads it there rather than from a
            // server it may not have.
            if (address.starts_with('/') && !address.starts_with("//")) {
                // The document's own settings decide when its fetcher has them; otherwise the
                // process-wide ones do.
                const FileSettings* own = fetcher ? fetcher->fileSettings() : nullptr;
                const FileSettings files = own ? *own : FileSettings::processWide();
                if (files.runningFromFiles && files.baseUrl.empty()) fetchSource = "file";
            }
            base::Task<base::Result<std::string>> fetching = fetchDefinitions(address, fetchSource, fetcher);
            base::Result<std::string> fetched = co_await std::move(fetching);
            if (!fetched) throw base::Exception(fetched.error().message);
            // The app may have changed while the file was fetched; its definitions then belong to no one.
            if (!userTagsState().loaded.contains(entry)) continue;
            // The state is read anew after the wait. Definitions keep the entry's first word as
            // their source, such as "talvo:AB12", not the full address.
            loadedSome = define(fetched.value(), allow, userTagsState().app, sandboxed, source) > 0;
            if (!loadedSome)
                report(RyxWarningKind::attribute, "<config tags>: " + source + " holds no <tag> definition.");
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!failure.empty())
            report(RyxWarningKind::attribute, "<config tags>: could not load " + source + " (" + failure + ").");
        // A file that gave nothing is fetched again by the next load instead of staying empty.
        if (!loadedSome) userTagsState().loaded.erase(entry);
    }
}

} // namespace talvoapps
