#include "talvo_core/src/language/checker_tables.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/language/language_spec.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <utility>

namespace talvo_core {

namespace {

base::Value mapOrEmpty(const base::Value& value) { return value.isMap() ? value : base::Value::map(); }

base::Value tagsOfSpec() { return mapOrEmpty(languageSpec().get("tags")); }

void addNames(OrderedNames& names, const base::Value& list, bool asEngineNames) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list.at(i).isString()) continue;
        names.add(asEngineNames ? engineName(list.at(i).asString()) : list.at(i).asString());
    }
}

// The patterns are constants of this file, so a failure to compile is a bug the tests catch. A
// compiled pattern is immutable and shared by every thread.
base::Regex compiled(std::string_view pattern, bool caseInsensitive = false) {
    base::RegexOptions options;
    options.caseInsensitive = caseInsensitive;
    return base::Regex::compile(pattern, options).valueOr({});
}

// Levenshtein distance over code units, one row at a time; 99 when the lengths differ by more than 3.
template <typename Char>
int levenshtein(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > 3) return 99;
    std::vector<int> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The Levenshtein distance when at most `limit`, else `limit + 1`: only the cells within `limit`
// of the diagonal can stay within it, so each row measures 2 * limit + 1 of them, in one row kept
// for the thread.
template <typename Char>
int boundedLevenshtein(std::basic_string_view<Char> a, std::basic_string_view<Char> b, int limit) {
    const int over = limit + 1;
    const std::size_t band = static_cast<std::size_t>(limit);
    if (std::max(a.size(), b.size()) - std::min(a.size(), b.size()) > band) return over;
    thread_local std::vector<int> row;
    row.assign(b.size() + 1, over);
    for (std::size_t j = 0; j <= b.size() && j <= band; ++j) row[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        const std::size_t from = i > band ? i - band : 1;
        const std::size_t to = std::min(b.size(), i + band);
        int diagonal = row[from - 1];
        // The cell left of the band: the first column, or one too far from the diagonal.
        row[from - 1] = from == 1 ? std::min(int(i), over) : over;
        int best = row[from - 1];
        for (std::size_t j = from; j <= to; ++j) {
            const int above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
            diagonal = above;
            best = std::min(best, row[j]);
        }
        if (best >= over) return over;
    }
    return row[b.size()];
}

} // namespace

OrderedNames::OrderedNames(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) add(name);
}

bool OrderedNames::add(std::string_view name) {
    if (!index_.emplace(name).second) return false;
    names_.emplace_back(name);
    return true;
}

bool OrderedNames::contains(std::string_view name) const { return index_.find(name) != index_.end(); }

std::string engineName(std::string_view tag) {
    std::string name = base::toLowerAscii(tag);
    if (!name.empty() && name.front() == '@') name.replace(0, 1, "ryx-");
    return name;
}

const OrderedNames& kKnownTags() {
    thread_local const OrderedNames names = [] {
        OrderedNames known;
        const base::Value tags = tagsOfSpec();
        for (const auto& [key, entry] : *tags.asMap()) {
            known.add(engineName(key));
            addNames(known, entry.get("aliases"), true);
            addNames(known, entry.get("internal"), true);
        }
        return known;
    }();
    return names;
}

const OrderedNames& separators() {
    thread_local const OrderedNames names = [] {
        OrderedNames set = {"ryx-else", "ryx-elseif", "ryx-empty", "ryx-none"};
        const base::Value tags = tagsOfSpec();
        for (std::string_view tag : {"@else", "@elseif", "@empty"}) addNames(set, tags.get(tag).get("internal"), false);
        return set;
    }();
    return names;
}

namespace {

// Alias names looked up by a view.
struct CanonicalNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};

} // namespace

std::string canonicalTag(std::string_view name) {
    // By hash: every element's tag is asked of it. The first tag to name an alias keeps it.
    using Aliases = std::unordered_map<std::string, std::string, CanonicalNameHash, std::equal_to<>>;
    thread_local const Aliases canonical = [] {
        Aliases map;
        const base::Value tags = tagsOfSpec();
        for (const auto& [key, entry] : *tags.asMap()) {
            const base::Value aliases = entry.get("aliases");
            for (std::size_t i = 0; i < aliases.size(); ++i) map.emplace(aliases.at(i).asString(), key);
        }
        return map;
    }();
    auto it = canonical.find(name);
    return it == canonical.end() ? std::string(name) : it->second;
}

std::optional<std::string> attributeReading(std::string_view attribute) {
    const std::string name = base::toLowerAscii(attribute);
    const base::Value readings = attributeReadings();
    const base::Value excluded = readings.get("excluded");
    for (std::size_t i = 0; i < excluded.size(); ++i) {
        if (excluded.at(i).asString() == name) return std::nullopt;
    }
    const base::Value prefixes = readings.get("excluded_prefixes");
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        if (name.starts_with(prefixes.at(i).asString())) return std::nullopt;
    }
    std::string reading = name;
    std::replace(reading.begin(), reading.end(), '-', '_');
    return reading;
}

OrderedNames commandNames(const base::Value& commands) {
    OrderedNames names;
    if (!commands.isMap()) return names;
    for (const auto& [name, spec] : *commands.asMap()) {
        names.add(name);
        addNames(names, spec.get("aliases"), false);
    }
    return names;
}

const std::vector<std::pair<std::string, OrderedNames>>& tagCommands() {
    thread_local const std::vector<std::pair<std::string, OrderedNames>> table = [] {
        std::vector<std::pair<std::string, OrderedNames>> rows;
        const base::Value tags = tagsOfSpec();
        for (const auto& [key, entry] : *tags.asMap()) {
            OrderedNames names = commandNames(entry.get("commands"));
            if (!names.empty()) rows.emplace_back(key, std::move(names));
        }
        return rows;
    }();
    return table;
}

const OrderedNames* commandsOfTag(std::string_view tag) {
    for (const auto& [key, names] : tagCommands()) {
        if (key == tag) return &names;
    }
    return nullptr;
}

OrderedNames publishes(std::string_view tag) {
    OrderedNames names;
    const base::Value readings = tagsOfSpec().get(tag).get("publishes");
    if (!readings.isMap()) return names;
    for (const std::string& key : readings.asMap()->keys()) names.add(std::string_view(key).substr(0, key.find('.')));
    return names;
}

base::Value attributeReadings() { return mapOrEmpty(languageSpec().get("attribute_readings")); }

base::Value universalCommandSpecs() { return mapOrEmpty(languageSpec().get("universal_commands")); }

base::Value virtualIds() { return mapOrEmpty(languageSpec().get("virtual_ids")); }

OrderedNames universalCommands() { return commandNames(universalCommandSpecs()); }

OrderedNames universalState() {
    OrderedNames names;
    const base::Value state = mapOrEmpty(languageSpec().get("universal_state"));
    for (const std::string& key : state.asMap()->keys()) names.add(key);
    return names;
}

const base::Regex& openTagPattern() {
    static const base::Regex pattern =
        compiled(R"re(<(@?[A-Za-z][\w-]*)((?:\s+[^\s=>/"']+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+))?)*)\s*/?>)re");
    return pattern;
}

const base::Regex& tagAttrPattern() {
    static const base::Regex pattern = compiled(R"re(([^\s=>/"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))?)re");
    return pattern;
}

namespace {

// The pattern's white space in ASCII text (HT, LF, VT, FF, CR and space).
bool isPatternSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A character of an attribute name: `[^\s=>/"']`, or `[^\s=/"']` where a name may hold ">".
bool isAttributeNameChar(char c, bool nameMayHoldGt = false) {
    return !isPatternSpace(c) && c != '=' && (nameMayHoldGt || c != '>') && c != '/' && c != '"' && c != '\'';
}

// A character of a bare value: `[^\s>"']`.
bool isBareValueChar(char c) { return !isPatternSpace(c) && c != '>' && c != '"' && c != '\''; }

/// The value behind a name that ends at `at` (inside its quotes, or with them where `withQuotes`),
/// and where the attribute ends: none when no `\s*=\s*` and a value follow, so the attribute is
/// its name alone.
std::optional<std::pair<std::string_view, std::size_t>> attributeValueAt(std::string_view text, std::size_t at,
                                                                         bool withQuotes = false) {
    while (at < text.size() && isPatternSpace(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    ++at;
    while (at < text.size() && isPatternSpace(text[at])) ++at;
    if (at >= text.size()) return std::nullopt;
    const char quote = text[at];
    if (quote == '"' || quote == '\'') {
        const std::size_t close = text.find(quote, at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (withQuotes) return std::pair{text.substr(at, close + 1 - at), close + 1};
        return std::pair{text.substr(at + 1, close - at - 1), close + 1};
    }
    std::size_t end = at;
    while (end < text.size() && isBareValueChar(text[end])) ++end;
    if (end == at) return std::nullopt;
    return std::pair{text.substr(at, end - at), end};
}

/// `attributeValueAt` for a quoted value only (`\s*=\s*` and a closed quote): none for a bare one.
std::optional<std::pair<std::string_view, std::size_t>> quotedValueAt(std::string_view text, std::size_t at) {
    auto value = attributeValueAt(text, at);
    // A bare value holds no quote, so a value that ends in one was quoted.
    if (!value || (text[value->second - 1] != '"' && text[value->second - 1] != '\'')) return std::nullopt;
    return value;
}

} // namespace

std::vector<TagAttributeText> tagAttributesOf(std::string_view attributes) {
    std::vector<TagAttributeText> read;
    if (!base::isAscii(attributes)) {
        for (const base::RegexMatch& match : tagAttrPattern().findAll(attributes)) {
            TagAttributeText attribute{match.text(attributes, 1), {}};
            for (std::size_t group = 2; group <= 4; ++group) {
                if (match.group(group)) attribute.value = match.text(attributes, group);
            }
            read.push_back(attribute);
        }
        return read;
    }
    // Each match begins at the next name character and takes the longest name; its value is
    // optional, so a match never fails once begun, and the search goes on behind it.
    for (std::size_t at = 0; at < attributes.size();) {
        if (!isAttributeNameChar(attributes[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < attributes.size() && isAttributeNameChar(attributes[end])) ++end;
        TagAttributeText attribute{attributes.substr(at, end - at), {}};
        if (auto value = attributeValueAt(attributes, end)) {
            attribute.value = value->first;
            end = value->second;
        }
        read.push_back(attribute);
        at = end;
    }
    return read;
}

int editDistance(std::string_view a, std::string_view b) {
    // In ASCII text a byte is a code unit.
    if (base::isAscii(a) && base::isAscii(b)) return levenshtein(a, b);
    return levenshtein(std::u16string_view(base::toUtf16(a)), std::u16string_view(base::toUtf16(b)));
}

int editDistanceWithin(std::string_view a, std::string_view b, int limit) {
    if (base::isAscii(a) && base::isAscii(b)) return boundedLevenshtein(a, b, limit);
    return boundedLevenshtein(std::u16string_view(base::toUtf16(a)), std::u16string_view(base::toUtf16(b)), limit);
}

std::vector<std::string> near(std::string_view query, const std::vector<std::string>& candidates) {
    const bool byPrefix = base::utf16Length(query) >= 3;
    std::vector<std::pair<int, const std::string*>> taken;
    for (const std::string& candidate : candidates) {
        const int distance = editDistance(query, candidate);
        if (distance <= 2 || (byPrefix && std::string_view(candidate).starts_with(query)))
            taken.emplace_back(distance, &candidate);
    }
    std::stable_sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> nearest;
    for (std::size_t i = 0; i < taken.size() && i < 3; ++i) nearest.push_back(*taken[i].second);
    return nearest;
}

bool configAsksWear(std::string_view text) {
    static const base::Regex config = compiled(R"re(<config\b[^>]*>)re", true);
    static const base::Regex platform = compiled(R"re(\bplatform\s*=\s*["']\s*([A-Za-z]+)\s*["'])re");
    for (const base::RegexMatch& tag : config.findAll(text)) {
        const std::string_view opening = text.substr(tag.start(), tag.end() - tag.start());
        if (auto found = platform.search(opening)) return base::toLowerAscii(found->text(opening, 1)) == "wear";
    }
    return false;
}

const base::Regex& scanAttributePattern() {
    static const base::Regex pattern = compiled(R"(([^\s=/"']+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s"'>]+))?)");
    return pattern;
}

std::vector<ScannedAttribute> scannedAttributesOf(std::string_view attributes) {
    std::vector<ScannedAttribute> read;
    if (!base::isAscii(attributes)) {
        for (const base::RegexMatch& match : scanAttributePattern().findAll(attributes))
            read.push_back({match.text(attributes, 1), match.text(attributes, 2), match.start(), match.end()});
        return read;
    }
    // As `tagAttributesOf`, with names that may hold ">" and values kept as written.
    for (std::size_t at = 0; at < attributes.size();) {
        if (!isAttributeNameChar(attributes[at], true)) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < attributes.size() && isAttributeNameChar(attributes[end], true)) ++end;
        ScannedAttribute attribute{attributes.substr(at, end - at), {}, at, end};
        if (auto value = attributeValueAt(attributes, end, true)) {
            attribute.rawValue = value->first;
            attribute.end = value->second;
        }
        read.push_back(attribute);
        at = attribute.end;
    }
    return read;
}

namespace {

// `\w` and "-" of a tag name in ASCII text.
bool isOpenTagNameChar(char c) { return base::isAsciiLetter(c) || base::isAsciiDigit(c) || c == '_' || c == '-'; }

/// The end of the attribute text of a start tag whose name ends at `at`, and the end of the tag;
/// none when no tag ends there. The pattern's first choices at every step, taken in turn, are the
/// only ones that can match: a name, "=" or a value never begins with "/" or ">", so a path that
/// gives any of them back cannot end the tag either.
std::optional<std::pair<std::size_t, std::size_t>> openTagEndAt(std::string_view text, std::size_t at) {
    for (;;) {
        std::size_t next = at;
        while (next < text.size() && isPatternSpace(text[next])) ++next;
        if (next == at || next >= text.size() || !isAttributeNameChar(text[next])) break;
        while (next < text.size() && isAttributeNameChar(text[next])) ++next;
        if (auto value = attributeValueAt(text, next)) next = value->second;
        at = next;
    }
    std::size_t end = at;
    while (end < text.size() && isPatternSpace(text[end])) ++end;
    if (end < text.size() && text[end] == '/') ++end;
    if (end >= text.size() || text[end] != '>') return std::nullopt;
    return std::pair{at, end + 1};
}

} // namespace

std::vector<OpenTagText> openTagsOf(std::string_view text) {
    std::vector<OpenTagText> tags;
    if (!base::isAscii(text)) {
        for (const base::RegexMatch& match : openTagPattern().findAll(text))
            tags.push_back({match.text(text, 1), match.text(text, 2)});
        return tags;
    }
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
        std::size_t name = at + 1;
        if (name < text.size() && text[name] == '@') ++name;
        if (name >= text.size() || !base::isAsciiLetter(text[name])) {
            ++at;
            continue;
        }
        std::size_t nameEnd = name + 1;
        while (nameEnd < text.size() && isOpenTagNameChar(text[nameEnd])) ++nameEnd;
        const auto end = openTagEndAt(text, nameEnd);
        if (!end) {
            ++at;
            continue;
        }
        tags.push_back({text.substr(at + 1, nameEnd - at - 1), text.substr(nameEnd, end->first - nameEnd)});
        at = end->second;
    }
    return tags;
}

const base::Regex& scanTagPattern() {
    // The alternatives begin with different characters, so possessive repeats keep the match linear.
    static const base::Regex pattern =
        compiled(R"(\G<(/?)(@?[A-Za-z][A-Za-z0-9_:.-]*+)((?:[^<>"']++|"[^"]*+"|'[^']*+')*+)>)");
    return pattern;
}

namespace {

// A character of a scanned tag's name after its first letter: `[A-Za-z0-9_:.-]`.
bool isScanNameChar(char c) {
    return base::isAsciiLetter(c) || base::isAsciiDigit(c) || c == '_' || c == ':' || c == '.' || c == '-';
}

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The pattern's tag read by hand at `at`: the tag, none, or, when a byte beyond ASCII is met
// before the answer is known, `unsure` (the pattern reads the code points there).
struct HandTag {
    std::optional<ScannedTag> tag;
    bool unsure = false;
};

HandTag handTagAt(std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    if (at >= n || text[at] != '<') return {};
    std::size_t i = at + 1;
    ScannedTag tag;
    if (i < n && text[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t name = i;
    if (i < n && text[i] == '@') ++i;
    if (i >= n || !base::isAsciiLetter(text[i])) return {};
    ++i;
    while (i < n && isScanNameChar(text[i])) ++i;
    tag.name = text.substr(name, i - name);
    const std::size_t attributes = i;
    // Every repeat is possessive and its alternatives begin with different characters: the first
    // "<", ">" or unpaired quote ends the attribute text, and only a ">" ends the tag.
    while (i < n) {
        const char c = text[i];
        if (!isAsciiByte(c)) return {std::nullopt, true};
        if (c == '>') {
            tag.attributes = text.substr(attributes, i - attributes);
            tag.end = i + 1;
            return {tag, false};
        }
        if (c == '<') return {};
        if (c == '"' || c == '\'') {
            std::size_t close = i + 1;
            while (close < n && text[close] != c) {
                if (!isAsciiByte(text[close])) return {std::nullopt, true};
                ++close;
            }
            if (close >= n) return {};
            i = close + 1;
            continue;
        }
        ++i;
    }
    return {};
}

} // namespace

std::optional<ScannedTag> scannedTagAt(std::string_view text, std::size_t at) {
    HandTag read = handTagAt(text, at);
    if (!read.unsure) return read.tag;
    const auto match = scanTagPattern().search(text, at);
    if (!match || match->start() != at) return std::nullopt;
    return ScannedTag{!match->text(text, 1).empty(), match->text(text, 2), match->text(text, 3), match->end()};
}

const base::Regex& idAttributePattern() {
    static const base::Regex pattern = compiled(R"re(<(@?[A-Za-z][\w-]*)\b[^>]*?\sid\s*=\s*("([^"]*)"|'([^']*)'))re");
    return pattern;
}

std::vector<IdAttributeText> idAttributesOf(std::string_view text) {
    std::vector<IdAttributeText> read;
    if (!base::isAscii(text)) {
        for (const base::RegexMatch& match : idAttributePattern().findAll(text))
            read.push_back({match.text(text, 1), match.group(3) ? match.text(text, 3) : match.text(text, 4)});
        return read;
    }
    const std::size_t n = text.size();
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        std::size_t name = at + 1;
        if (name < n && text[name] == '@') ++name;
        if (name >= n || !base::isAsciiLetter(text[name])) {
            at = text.find('<', at + 1);
            continue;
        }
        std::size_t run = name + 1;
        while (run < n && (base::isAsciiWordChar(text[run]) || text[run] == '-')) ++run;
        // The name gives back its trailing dashes up to a word boundary ("\b"); what follows the
        // name holds no blank before `run`, so the id found is the same wherever the name ends.
        std::size_t nameEnd = run;
        while (base::isAsciiWordChar(text[nameEnd - 1]) == (nameEnd < n && base::isAsciiWordChar(text[nameEnd])))
            --nameEnd;
        // The first blank before the tag's first ">" that begins `\sid\s*=\s*` and a closed quote.
        const std::string_view upToEnd = text.substr(0, std::min(text.find('>', run), n));
        std::optional<std::pair<std::string_view, std::size_t>> found;
        for (std::size_t word = upToEnd.find("id", run + 1); word != std::string_view::npos && !found;
             word = upToEnd.find("id", word + 1)) {
            if (isPatternSpace(text[word - 1])) found = quotedValueAt(text, word + 2);
        }
        if (!found) {
            at = text.find('<', at + 1);
            continue;
        }
        read.push_back({text.substr(at + 1, nameEnd - at - 1), found->first});
        at = text.find('<', found->second);
    }
    return read;
}

const base::Regex& styleAttributePattern() {
    static const base::Regex pattern = compiled(R"re((?:^|\s)style\s*=\s*("([^"]*)"|'([^']*)'))re");
    return pattern;
}

std::vector<std::string_view> styleValuesOf(std::string_view attributes, std::size_t most) {
    std::vector<std::string_view> values;
    if (most == 0) return values;
    if (!base::isAscii(attributes)) {
        for (const base::RegexMatch& match : styleAttributePattern().findAll(attributes)) {
            values.push_back(match.group(2) ? match.text(attributes, 2) : match.text(attributes, 3));
            if (values.size() == most) break;
        }
        return values;
    }
    // `from` is where the next match may begin: its blank, or the text's start for "^".
    for (std::size_t from = 0, at = attributes.find("style"); at != std::string_view::npos;
         at = attributes.find("style", at + 1)) {
        if (at == 0 ? from != 0 : (at - 1 < from || !isPatternSpace(attributes[at - 1]))) continue;
        const auto value = quotedValueAt(attributes, at + 5);
        if (!value) continue;
        values.push_back(value->first);
        if (values.size() == most) break;
        from = value->second;
        at = value->second - 1; // the next "style" begins after the quote
    }
    return values;
}

std::uint32_t caselessWordsIn(std::string_view text, std::initializer_list<std::string_view> words) {
    const std::uint32_t all = words.size() >= 32 ? ~0u : (1u << words.size()) - 1;
    if (words.size() == 0 || !base::isAscii(text)) return all;
    const char first = words.begin()->front();
    std::uint32_t held = 0;
    for (std::size_t at = text.find(first); at != std::string_view::npos && held != all;
         at = text.find(first, at + 1)) {
        // The character behind the first rules out most words before they are compared.
        const char second = at + 1 < text.size() ? base::toLowerAscii(text[at + 1]) : '\0';
        std::uint32_t bit = 1;
        for (std::string_view word : words) {
            if (!(held & bit) &&
                (word.size() == 1 || (word[1] == second && at + word.size() <= text.size() &&
                                      base::equalsIgnoringAsciiCase(text.substr(at, word.size()), word))))
                held |= bit;
            bit <<= 1;
        }
    }
    return held;
}

bool mayHoldCaseless(std::string_view text, std::string_view word) {
    if (word.empty() || !base::isAscii(text)) return true;
    if (!base::isAsciiLetter(word[0])) {
        // A first character that has no other case is found by a plain search.
        for (std::size_t at = text.find(word[0]); at != std::string_view::npos; at = text.find(word[0], at + 1)) {
            if (at + word.size() > text.size()) return false;
            if (base::equalsIgnoringAsciiCase(text.substr(at, word.size()), word)) return true;
        }
        return false;
    }
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (base::toLowerAscii(text[at]) == word[0] &&
            base::equalsIgnoringAsciiCase(text.substr(at, word.size()), word))
            return true;
    }
    return false;
}

} // namespace talvo_core
