#include "talvo_core/src/checker/user_tag_definitions.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/language_spec.h"

#include <algorithm>
#include <map>

namespace talvo_core {

namespace {

const base::Regex& openDefinition() {
    static const base::Regex pattern =
        checkerPattern(R"re(<tag(?=[\s/>])((?:[^<>"']|"[^"]*"|'[^']*')*?)(/?)>)re", true);
    return pattern;
}

const base::Regex& nestingPattern() {
    static const base::Regex pattern =
        checkerPattern(R"re(<tag(?=[\s/>])(?:[^<>"']|"[^"]*"|'[^']*')*?(/?)>|</tag\s*>)re", true);
    return pattern;
}

const base::Regex& attributePattern() {
    static const base::Regex pattern =
        checkerPattern(R"re(([^\s=/"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re");
    return pattern;
}

const base::Regex& attrElement() {
    static const base::Regex pattern =
        checkerPattern(R"re(<attr(?=[\s/>])((?:[^<>"']|"[^"]*"|'[^']*')*?)(/?)>(?:\s*</attr\s*>)?)re", true);
    return pattern;
}

const base::Regex& slotElement() {
    static const base::Regex pattern = checkerPattern(R"re(<slot(?=[\s/>])((?:[^<>"']|"[^"]*"|'[^']*')*?)/?>)re", true);
    return pattern;
}

// One attribute of an attribute text; offsets are relative to that text.
struct DefinedAttribute {
    std::string name; // lower-cased
    std::size_t offset = 0;
    std::size_t length = 0;      // of the whole attribute as written
    std::size_t valueOffset = 0; // just behind the name when there is no value
    std::string value;
    bool hasValue = false;
};

std::vector<DefinedAttribute> attributeList(std::string_view text) {
    std::vector<DefinedAttribute> list;
    for (const base::RegexMatch& match : attributePattern().findAll(text)) {
        DefinedAttribute attribute;
        attribute.name = base::toLowerAscii(match.text(text, 1));
        attribute.offset = match.start();
        attribute.length = match.end() - match.start();
        attribute.valueOffset = match.group(1)->end;
        for (std::size_t group = 2; group <= 4; ++group) {
            if (auto span = match.group(group)) {
                attribute.valueOffset = span->start;
                attribute.value = std::string(match.text(text, group));
                attribute.hasValue = true;
                break;
            }
        }
        list.push_back(std::move(attribute));
    }
    return list;
}

// Lower-cased name to its last attribute.
std::map<std::string, DefinedAttribute, std::less<>> attributeMap(std::string_view text) {
    std::map<std::string, DefinedAttribute, std::less<>> map;
    for (DefinedAttribute& attribute : attributeList(text)) map[attribute.name] = std::move(attribute);
    return map;
}

TagIssue issue(std::string code, std::size_t start, std::size_t end, std::string message,
               std::optional<std::string> hint = std::nullopt) {
    return TagIssue{std::move(code), std::ptrdiff_t(start), std::ptrdiff_t(end), std::move(message), std::move(hint)};
}

// Appends `prop` unless one of its name is declared already, which is an issue of its own.
void addProp(TagDefinition& definition, TagAttr prop) {
    auto same = [&](const TagAttr& other) { return other.name == prop.name; };
    if (std::any_of(definition.props.begin(), definition.props.end(), same)) {
        definition.issues.push_back(issue("RYX803", prop.start, prop.end,
                                          "attribute \"" + prop.name + "\" is declared twice: only the first counts."));
        return;
    }
    definition.props.push_back(std::move(prop));
}

// The body without its <attr> elements; one on a line of its own takes its line with it.
std::string bodyWithoutAttrs(std::string body, const std::vector<std::pair<std::size_t, std::size_t>>& attrs) {
    for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
        std::size_t from = it->first;
        std::size_t to = it->second;
        while (from > 0 && (body[from - 1] == ' ' || body[from - 1] == '\t')) --from;
        if (to < body.size() && body[to] == '\n' && (from == 0 || body[from - 1] == '\n')) ++to;
        body.erase(from, to - from);
    }
    return body;
}

TagDefinition readDefinition(std::string_view text, std::string_view blanked, const base::RegexMatch& open) {
    TagDefinition definition;
    const std::size_t start = open.start();
    const std::size_t openEnd = open.end();
    const base::RegexSpan attrSpan = *open.group(1);
    const std::string_view attrText = text.substr(attrSpan.start, attrSpan.length());
    const bool selfClosing = open.group(2) && open.group(2)->length() > 0;
    definition.start = std::ptrdiff_t(start);
    std::size_t end = openEnd;
    std::size_t bodyEnd = openEnd;

    if (!selfClosing) {
        int depth = 1;
        bool closed = false;
        std::size_t at = openEnd;
        while (auto match = nestingPattern().search(blanked, at)) {
            at = std::max(match->end(), match->start() + 1);
            if (blanked.substr(match->start(), 2) == "</") {
                if (depth == 1) {
                    bodyEnd = match->start();
                    end = match->end();
                    closed = true;
                    break;
                }
                --depth;
                continue;
            }
            const bool innerSelfClosing = match->group(1) && match->group(1)->length() > 0;
            if (depth == 1) {
                definition.issues.push_back(issue("RYX801", match->start(), match->end(),
                                                  "A <tag> inside a <tag>: define each tag on its own."));
            }
            if (!innerSelfClosing) ++depth;
        }
        if (!closed) {
            definition.issues.push_back(issue("RYX801", start, openEnd, "<tag> is never closed with </tag>."));
            bodyEnd = end = text.size();
        }
    }
    definition.end = std::ptrdiff_t(end);

    const auto attributes = attributeMap(attrText);
    if (auto name = attributes.find("name"); name != attributes.end()) {
        definition.name = name->second.value;
        definition.nameStart = std::ptrdiff_t(attrSpan.start + name->second.valueOffset);
        definition.nameEnd = definition.nameStart + std::ptrdiff_t(name->second.value.size());
    } else {
        definition.nameStart = std::ptrdiff_t(start + 1);
        definition.nameEnd = std::ptrdiff_t(start + 4);
    }
    if (definition.name.empty()) {
        definition.issues.push_back(issue("RYX801", std::size_t(definition.nameStart), std::size_t(definition.nameEnd),
                                          "<tag> has no name=.", "Name it: <tag name=\"rating-stars\">."));
    }

    const auto& rules = UserTagRules::current();
    for (const DefinedAttribute& attribute : attributeList(attrText)) {
        const std::size_t propStart = attrSpan.start + attribute.offset;
        const std::size_t propEnd = propStart + attribute.length;
        if (attribute.name == "attrs") {
            for (std::string_view piece : base::splitAt(attribute.value, ',')) {
                piece = base::trimAscii(piece);
                if (piece.empty()) continue;
                TagAttr prop;
                const std::size_t equals = piece.find('=');
                prop.name = std::string(base::trimAscii(piece.substr(0, equals)));
                if (equals != std::string_view::npos) {
                    prop.defaultValue = unescapeEntities(base::trimAscii(piece.substr(equals + 1)));
                }
                prop.type = shortFormType(prop.defaultValue);
                prop.start = std::ptrdiff_t(propStart);
                prop.end = std::ptrdiff_t(propEnd);
                addProp(definition, std::move(prop));
            }
            continue;
        }
        if (std::find(rules.reservedProps.begin(), rules.reservedProps.end(), attribute.name) !=
            rules.reservedProps.end()) {
            continue;
        }
        TagAttr prop;
        prop.name = attribute.name;
        prop.defaultValue = unescapeEntities(attribute.value);
        prop.type = shortFormType(prop.defaultValue);
        prop.start = std::ptrdiff_t(propStart);
        prop.end = std::ptrdiff_t(propEnd);
        addProp(definition, std::move(prop));
    }

    const std::string_view bodyBlanked = blanked.substr(openEnd, bodyEnd - openEnd);
    std::vector<std::pair<std::size_t, std::size_t>> attrRanges;
    std::set<std::string, std::less<>> refined;
    for (const base::RegexMatch& match : attrElement().findAll(bodyBlanked)) {
        attrRanges.emplace_back(match.start(), match.end());
        const auto fields = attributeMap(text.substr(openEnd + match.group(1)->start, match.group(1)->length()));
        auto field = [&](std::string_view key) -> std::optional<std::string> {
            auto it = fields.find(key);
            return it == fields.end() ? std::nullopt : std::optional<std::string>(it->second.value);
        };
        TagAttr prop;
        prop.name = field("name").value_or("");
        prop.type = field("type").value_or("");
        const std::optional<std::string> defaultValue = field("default");
        prop.defaultValue = unescapeEntities(defaultValue.value_or(""));
        prop.bind = field("bind");
        prop.start = std::ptrdiff_t(openEnd + match.start());
        prop.end = std::ptrdiff_t(openEnd + match.end());
        if (prop.name.empty()) {
            definition.props.push_back(std::move(prop));
            continue;
        }
        auto existing = std::find_if(definition.props.begin(), definition.props.end(),
                                     [&](const TagAttr& other) { return other.name == prop.name; });
        if (existing != definition.props.end() && refined.insert(prop.name).second) {
            if (prop.type.empty()) prop.type = existing->type;
            if (!defaultValue) prop.defaultValue = existing->defaultValue;
            *existing = std::move(prop);
            continue;
        }
        refined.insert(prop.name);
        addProp(definition, std::move(prop));
    }

    for (const base::RegexMatch& match : slotElement().findAll(bodyBlanked)) {
        const auto fields = attributeMap(text.substr(openEnd + match.group(1)->start, match.group(1)->length()));
        auto name = fields.find("name");
        definition.slots.push_back(name == fields.end() ? std::nullopt
                                                        : std::optional<std::string>(name->second.value));
    }

    definition.body = dedent(bodyWithoutAttrs(std::string(text.substr(openEnd, bodyEnd - openEnd)), attrRanges));
    definition.source = std::string(text.substr(start, end - start));
    return definition;
}

std::vector<std::string> textsOf(const base::Value& list) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.at(i).isString()) texts.push_back(list.at(i).asString());
    }
    return texts;
}

std::optional<int> limitOf(const base::Value& section, std::string_view dashed, std::string_view underscored) {
    base::Value value = section.get(dashed);
    if (!value.isNumber()) value = section.get(underscored);
    if (!value.isNumber()) return std::nullopt;
    return int(value.asDouble());
}

} // namespace

const UserTagRules& UserTagRules::current() {
    thread_local const UserTagRules rules = [] {
        UserTagRules built;
        const base::Value section = languageSpec().get("user_tags");
        const base::Value reserved = section.get("reserved_props");
        built.reservedProps = reserved.isList() ? textsOf(reserved) : std::vector<std::string>{"name", "attrs"};
        const base::Value separator = section.get("name_separator");
        built.nameSeparator = separator.isString() ? separator.asString() : "_";
        built.reservedPrefixes = textsOf(section.get("reserved_prefixes"));
        const base::Value hyphen = section.get("needs_hyphen");
        built.needsHyphen = hyphen.isBool() ? hyphen.asBool() : true;
        const base::Value namePattern = section.get("name_pattern");
        built.namePattern = namePattern.isString() ? namePattern.asString() : "^[a-z][a-z0-9]*(-[a-z0-9]+)+$";
        const base::Value attrPattern = section.get("attr_pattern");
        built.attrPattern = attrPattern.isString() ? attrPattern.asString() : "^[a-z][a-z0-9_-]*$";
        const base::Value types = section.get("types");
        built.types = types.isMap() ? types.asMap()->keys() : textsOf(types);
        const base::Value limits = section.get("limits").isMap() ? section.get("limits") : section;
        built.tagDepth = limitOf(limits, "tag-depth", "tag_depth");
        built.tagBodyMax = limitOf(limits, "tag-body-max", "tag_body_max");
        built.tagsMax = limitOf(limits, "tags-max", "tags_max");
        const base::Value slot = section.get("slot_attribute");
        built.slotAttribute = slot.isString() ? slot.asString() : "slot";
        const base::Value key = section.get("config_key");
        built.configKey = key.isString() ? key.asString() : "tags";
        return built;
    }();
    return rules;
}

namespace {

/// The definition's byte offsets into the text as UTF-16 offsets.
void measureInUnits(TagDefinition& definition, const base::Utf16Index& index) {
    auto units = [&index](std::ptrdiff_t& offset) {
        if (offset >= 0) offset = std::ptrdiff_t(index.utf16Offset(std::size_t(offset)));
    };
    for (std::ptrdiff_t* offset : {&definition.start, &definition.end, &definition.nameStart, &definition.nameEnd})
        units(*offset);
    for (TagAttr& prop : definition.props) {
        units(prop.start);
        units(prop.end);
    }
    for (TagIssue& issue : definition.issues) {
        units(issue.start);
        units(issue.end);
    }
}

} // namespace

std::vector<TagDefinition> TagDefinition::allIn(std::string_view text) {
    std::vector<TagDefinition> definitions;
    // Only a text with comments is copied to blank them: a long file is read where it stands.
    const bool comments = text.find("<!--") != std::string_view::npos;
    const std::string blankedCopy = comments ? blankComments(text) : std::string();
    const std::string_view blanked = comments ? std::string_view(blankedCopy) : text;
    std::size_t at = 0;
    while (at <= blanked.size()) {
        auto open = openDefinition().search(blanked, at);
        if (!open) break;
        definitions.push_back(readDefinition(text, blanked, *open));
        at = std::max(std::size_t(definitions.back().end), open->end());
    }
    if (!definitions.empty()) {
        const base::Utf16Index index(text);
        for (TagDefinition& definition : definitions) measureInUnits(definition, index);
    }
    return definitions;
}

TagDefinition TagDefinition::parse(std::string_view text) {
    std::vector<TagDefinition> all = allIn(text);
    if (!all.empty()) return std::move(all.front());
    TagDefinition none;
    none.issues.push_back(issue("RYX801", 0, base::utf16Length(text), "There is no <tag> here.",
                                "A definition is <tag name=\"my-tag\">…</tag>."));
    return none;
}

const std::set<std::string, std::less<>>& kRyxColorNames() {
    thread_local const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> set;
        const base::Value colors = languageSpec().get("style").get("colors");
        if (!colors.isList()) return set;
        for (std::size_t i = 0; i < colors.size(); ++i) {
            const base::Value item = colors.at(i);
            std::string name;
            if (item.isString()) {
                name = item.asString();
            } else if (item.isInt()) {
                name = std::to_string(item.asInt());
            } else if (item.isBool()) {
                name = item.asBool() ? "true" : "false";
            } else {
                continue;
            }
            set.insert(base::toLowerAscii(name));
        }
        return set;
    }();
    return names;
}

std::string shortFormType(std::string_view value) {
    static const base::Regex integer = checkerPattern(R"re(^-?\d+$)re");
    static const base::Regex number = checkerPattern(R"re(^-?(\d+\.\d*|\.\d+)$)re");
    static const base::Regex colour = checkerPattern(R"re(^(#[0-9a-f]{3,8}|(?:rgba?|hsla?)\(.*\))$)re", true);
    if (integer.matches(value)) return "int";
    if (number.matches(value)) return "number";
    if (value == "true" || value == "false") return "bool";
    if (colour.matches(value)) return "color";
    if (!kRyxColorNames().empty() && isRyxColor(value)) return "color";
    return "text";
}

bool isRyxColor(std::string_view value) {
    static const base::Regex literal =
        checkerPattern(R"re(^(#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})|(?:rgba?|hsla?)\([^()]*\))$)re");
    static const base::Regex named = checkerPattern(R"re(^([a-z]+(?:-[a-z]+)*?)(?:-(\d{1,4}))?$)re");
    const std::string text = base::toLowerAscii(base::trimAscii(value));
    if (literal.matches(text)) return true;
    auto match = named.search(text);
    if (!match || match->start() != 0 || match->end() != text.size()) return false;
    if (kRyxColorNames().empty()) return true;
    std::string name(match->text(text, 1));
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return kRyxColorNames().contains(name);
}

std::string blankComments(std::string_view text) {
    std::string out(text);
    std::size_t at = 0;
    while ((at = out.find("<!--", at)) != std::string::npos) {
        const std::size_t close = out.find("-->", at + 4);
        if (close == std::string::npos) break;
        for (std::size_t i = at; i < close + 3; ++i) {
            if (out[i] != '\n') out[i] = ' ';
        }
        at = close + 3;
    }
    return out;
}

std::string unescapeEntities(std::string_view text) {
    std::string out(text);
    auto replace = [&](std::string_view from, std::string_view to) {
        std::size_t at = 0;
        while ((at = out.find(from, at)) != std::string::npos) {
            out.replace(at, from.size(), to);
            at += to.size();
        }
    };
    replace("&lt;", "<");
    replace("&gt;", ">");
    replace("&quot;", "\"");
    replace("&#39;", "'");
    replace("&amp;", "&");
    return out;
}

std::string dedent(std::string_view text) {
    std::vector<std::string_view> lines = base::splitAt(text, '\n');
    auto blank = [](std::string_view line) { return base::trimAscii(line).empty(); };
    std::size_t first = 0;
    std::size_t last = lines.size();
    while (first < last && blank(lines[first])) ++first;
    while (last > first && blank(lines[last - 1])) --last;
    std::size_t common = std::string_view::npos;
    for (std::size_t i = first; i < last; ++i) {
        if (blank(lines[i])) continue;
        common = std::min(common, lines[i].size() - base::trimAsciiLeft(lines[i]).size());
    }
    if (common == std::string_view::npos) common = 0;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '\n';
        const std::string_view line = lines[i];
        out += line.size() < common ? base::trimAsciiLeft(line) : line.substr(common);
    }
    return out;
}

} // namespace talvo_core
