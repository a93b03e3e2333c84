#include "talvo_core/src/language/ryx_vocabulary.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"
#include "talvo_core/src/language/language_tables_data.h"
#include "talvo_core/src/language/ryx_reference.h"
#include "talvo_core/src/language/style_values.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace talvo_core {

namespace {

// The engine's build identifier, the first half of the engine identity.
constexpr std::string_view kEngineBuild = "b246870";

// Layout tokens, all of them exact tokens too.
constexpr std::array<std::string_view, 34> kLayoutTokens = {
    "contents",       "flex",        "flex-1",         "flex-2",        "flex-3",         "flex-4",
    "flex-5",         "flex-6",      "flex-7",         "flex-8",        "flex-9",         "flex-10",
    "flex-11",        "flex-12",     "flex-col",       "flex-column",   "flex-grow",      "flex-row",
    "grid",           "grow",        "inline-block",   "inline-flex",   "inline-grid",    "items-baseline",
    "items-center",   "items-end",   "items-start",    "items-stretch", "justify-around", "justify-between",
    "justify-center", "justify-end", "justify-evenly", "justify-start"};

constexpr std::array<std::string_view, 7> kMarginPrefixes = {"m-", "mb-", "ml-", "mr-", "mt-", "mx-", "my-"};
constexpr std::array<std::string_view, 11> kPaddingPrefixes = {
    "p-", "pb-", "pl-", "pr-", "pt-", "px-", "py-", "scroll-pb-", "scroll-pl-", "scroll-pr-", "scroll-pt-"};
constexpr std::array<std::string_view, 6> kAlwaysAllowed = {"flex", "id", "name", "style", "key", "hidden"};
constexpr std::array<std::string_view, 11> kFreePrefixes = {"@",       "var-", "data-", "action", "tag-", "default-",
                                                            "global-", "ad-",  "aria-", "_",      "x-"};

constexpr std::string_view kFontScaleHint =
    "Not on the font size scale (xs, sm, base, lg, xl … 9xl); did you mean font-base?";
constexpr std::string_view kMarginHint = "Negative margins aren't supported; use offset-x-/offset-y-.";
constexpr std::string_view kPaddingHint = "Negative padding isn't supported.";

template <typename List>
bool vocabularyHolds(const List& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

template <typename List>
bool beginsWithAny(std::string_view text, const List& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](const auto& prefix) { return text.starts_with(prefix); });
}

std::vector<std::string> wordsOf(const base::Value& list) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < list.size(); ++i) words.push_back(list.at(i).asString());
    return words;
}

std::vector<std::string> keysOf(const base::Value& map) {
    return map.isMap() ? map.asMap()->keys() : std::vector<std::string>{};
}

std::string swapped(std::string_view name, char from, char to) {
    std::string out(name);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

// Colour names, looked up by a view: a lookup builds no string.
struct ColorNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
};
using ColorNames = std::unordered_set<std::string, ColorNameHash, std::equal_to<>>;

// The characters of an ASCII name as bits, two characters sharing a bit where their codes are 64
// apart. Two edits add at most two characters that were not in a name and take away at most two,
// so names whose masks differ by more than two bits either way are more than two edits apart;
// the bits two characters share only make the test pass more often.
std::uint64_t characterMask(std::string_view ascii) {
    std::uint64_t mask = 0;
    for (char c : ascii) mask |= std::uint64_t(1) << (static_cast<unsigned char>(c) % 64);
    return mask;
}

bool maybeWithinTwoEdits(std::uint64_t a, std::uint64_t b) {
    return std::popcount(a & ~b) <= 2 && std::popcount(b & ~a) <= 2;
}

struct SuggestedName {
    std::size_t length = 0; // UTF-16 code units
    std::size_t place = 0;  // in the sorted `engineRead`
    std::string name;
    std::optional<std::uint64_t> mask; // `characterMask` of an ASCII name
};

// The vocabulary tables taken from the spec document, built once per thread.
struct Vocabulary {
    std::vector<std::string> conditions;
    bool conditionsHoldColons = false; // every condition holds ':', so a token without one has none
    OrderedNames exact;                // the exact tokens, then the layout and builders' words not among them
    NameSet builtinAliases;
    std::vector<std::string> familyPrefixes;
    std::vector<std::string> nonNegative;
    std::vector<std::string> fontKeys;
    NameSet compactFontKeys;
    ColorNames colors;
    NameSet engineRead; // every attribute name some part of the engine reads, sorted
    // The engine-read names an unknown attribute may be taken for (neither "@" names nor dotted
    // paths), shortest first and sorted within one length, each with its place in `engineRead`.
    std::vector<SuggestedName> suggested;
    NameSet elementWide;                                         // names read for every element
    std::map<std::string, std::string, std::less<>> tagBuilders; // tag name → "file.builder"
    std::map<std::string, NameSet, std::less<>> builderReads;    // "file.builder" → names
    std::map<std::string, NameSet, std::less<>> fileReads;       // "file" → names
};

std::string fontKey(std::string_view name) {
    std::string compact;
    for (char c : name) {
        if (!base::isAsciiSpace(c) && c != '_' && c != '-') compact += base::toLowerAscii(c);
    }
    return compact;
}

const Vocabulary& vocabulary() {
    thread_local const Vocabulary built = [] {
        Vocabulary v;
        const base::Value style = languageSpec().get("style");
        v.conditions = wordsOf(style.get("conditions"));
        v.conditionsHoldColons = std::all_of(v.conditions.begin(), v.conditions.end(),
                                             [](const std::string& c) { return c.find(':') != std::string::npos; });
        for (const std::string& token : wordsOf(style.get("exact"))) v.exact.add(token);
        for (std::string_view token : kLayoutTokens) v.exact.add(token);
        for (std::string_view token : language_data::builderStyleWords()) v.exact.add(token);
        for (const std::string& alias : keysOf(style.get("builtin_aliases"))) v.builtinAliases.insert(alias);
        v.familyPrefixes = wordsOf(style.get("prefixes"));
        v.nonNegative = wordsOf(style.get("non_negative_prefixes"));
        v.fontKeys = keysOf(style.get("font_families"));
        for (const std::string& key : v.fontKeys) v.compactFontKeys.insert(fontKey(key));
        for (const std::string& color : wordsOf(style.get("colors"))) v.colors.insert(color);
        for (std::string_view name : language_data::elementWideReads()) {
            v.elementWide.emplace(name);
            v.engineRead.emplace(name);
        }
        for (const language_data::NamePair& row : language_data::tagBuilders())
            v.tagBuilders.emplace(row.first, row.second);
        for (const language_data::NamePair& row : language_data::builderReads()) {
            NameSet& reads = v.builderReads[std::string(row.first)];
            NameSet& file = v.fileReads[std::string(row.first.substr(0, row.first.find('.')))];
            for (std::string_view name : base::splitAt(row.second, ' ')) {
                if (name.empty()) continue;
                reads.emplace(name);
                file.emplace(name);
                v.engineRead.emplace(name);
            }
        }
        const base::Value universal = languageSpec().get("universal_attributes");
        if (universal.isMap()) {
            for (const auto& [name, entry] : *universal.asMap()) {
                std::vector<std::string> names = {name};
                for (const std::string& alias : wordsOf(entry.get("aliases"))) names.push_back(alias);
                for (const std::string& each : names) {
                    if (each.ends_with('*')) continue;
                    v.elementWide.insert(each);
                    v.engineRead.insert(each);
                }
            }
        }
        const base::Value tags = languageSpec().get("tags");
        if (tags.isMap()) {
            for (const auto& [tag, entry] : *tags.asMap()) {
                for (const std::string& attribute : keysOf(entry.get("attributes"))) {
                    v.engineRead.insert(attribute);
                    v.engineRead.insert(swapped(attribute, '-', '_'));
                    v.engineRead.insert(swapped(attribute, '_', '-'));
                }
            }
        }
        for (const std::string& name : v.engineRead) {
            if (name.starts_with('@') || name.find('.') != std::string::npos) continue;
            std::optional<std::uint64_t> mask;
            if (base::isAscii(name)) mask = characterMask(name);
            v.suggested.push_back({base::utf16Length(name), v.suggested.size(), name, mask});
        }
        std::stable_sort(v.suggested.begin(), v.suggested.end(),
                         [](const SuggestedName& a, const SuggestedName& b) { return a.length < b.length; });
        return v;
    }();
    return built;
}

// The token with every condition prefix removed from its front; `pressed` tells whether "press:"
// was among them.
std::string_view withoutConditions(std::string_view token, bool* pressed = nullptr) {
    const Vocabulary& v = vocabulary();
    if (v.conditionsHoldColons && token.find(':') == std::string_view::npos) return token;
    const std::vector<std::string>& conditions = v.conditions;
    for (bool removed = true; removed;) {
        removed = false;
        for (const std::string& condition : conditions) {
            if (!token.starts_with(condition)) continue;
            if (pressed && condition == "press:") *pressed = true;
            token.remove_prefix(condition.size());
            removed = true;
            break;
        }
    }
    return token;
}

bool isHexColor(std::string_view text) {
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Candidates ranked by a score, ties in candidate order; the first three.
std::vector<std::string> firstThree(std::vector<std::pair<int, std::string>> ranked) {
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) out.push_back(std::move(ranked[i].second));
    return out;
}

} // namespace

std::vector<StyleToken> styleTokens(std::string_view style) {
    std::vector<StyleToken> tokens;
    int depth = 0;
    bool bracket = false; // inside a "[…]" that closes later in the text
    constexpr std::size_t kNoToken = std::string_view::npos;
    std::size_t open = kNoToken; // byte offset of the open token, if one is open
    std::size_t openUnits = 0;   // its UTF-16 offset
    std::size_t units = 0;
    // In ASCII text, the usual kind, each byte is a code point and a code unit.
    const bool ascii = base::isAscii(style);
    for (std::size_t at = 0; at < style.size();) {
        const char c = style[at];
        const base::DecodedCodePoint point =
            ascii ? base::DecodedCodePoint{static_cast<unsigned char>(c), 1, true} : base::decodeUtf8(style, at);
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (c == '[' && !bracket) bracket = style.find(']', at) != std::string_view::npos;
        else if (c == ']') bracket = false;
        if (depth == 0 && !bracket && base::isAsciiSpace(c)) {
            if (open != kNoToken) tokens.push_back({openUnits, std::string(style.substr(open, at - open))});
            open = kNoToken;
        } else if (open == kNoToken) {
            open = at;
            openUnits = units;
        }
        units += point.value > 0xFFFF ? 2 : 1;
        at += point.length;
    }
    if (open != kNoToken) tokens.push_back({openUnits, std::string(style.substr(open))});
    return tokens;
}

bool offScaleFont(std::string_view token) {
    if (!token.starts_with("font-")) return false;
    static const base::Regex pattern = base::Regex::compile(R"re(^font-(?:\d*x?s|sm|md|base|lg|\d*xl)$)re").valueOr({});
    return pattern.matches(token) && !vocabulary().exact.contains(token);
}

/// "text-18": the engine reads a "text-" token that is no size word, alignment, shadow or colour
/// as black text, not as a size.
bool numberedText(std::string_view token) {
    static const base::Regex pattern = base::Regex::compile(R"re(^text-\d+(?:\.\d+)?$)re").valueOr({});
    // The pattern begins with "text-": any other token is answered without a match.
    return token.starts_with("text-") && pattern.matches(token) && !vocabulary().exact.contains(token);
}

bool styleTokenKnown(std::string_view token, const NameSet& aliases, const NameSet& fonts) {
    if (token.empty() || token.find('$') != std::string_view::npos || token.find('(') != std::string_view::npos)
        return true;
    std::string rewritten;
    if (token.starts_with("press-")) {
        rewritten = "press:" + std::string(token.substr(6));
        token = rewritten;
    }
    bool pressed = false;
    token = withoutConditions(token, &pressed);
    if (pressed) {
        if (token.starts_with("color-") && colorKnown(token.substr(6))) return true;
        if (token.starts_with("elevate-") && isStyleNumber(token.substr(8))) return true;
    }
    if (token.empty()) return true;
    const Vocabulary& v = vocabulary();
    if (v.exact.contains(token) || v.builtinAliases.contains(token) || aliases.contains(token)) return true;
    if (offScaleFont(token) || numberedText(token)) return false;
    if (auto known = styleValueKnown(token)) return *known;
    if (token.starts_with("font-")) return fontFamilyKnown(token.substr(5), fonts);
    if (beginsWithAny(token, v.familyPrefixes)) return true;
    return colorKnown(token);
}

std::optional<std::string> styleValueHint(std::string_view token) {
    token = withoutConditions(token);
    if (offScaleFont(token)) return std::string(kFontScaleHint);
    if (numberedText(token))
        return "No size: the engine takes it for a colour and paints the text black. For size " +
               std::string(token.substr(5)) + " write font-size-" + std::string(token.substr(5)) + ".";
    for (const std::string& prefix : vocabulary().nonNegative) {
        if (!token.starts_with(prefix)) continue;
        const std::string_view rest = token.substr(prefix.size());
        if (!rest.starts_with('-') || !isStyleNumber(rest)) continue;
        if (vocabularyHolds(kMarginPrefixes, prefix)) return std::string(kMarginHint);
        if (vocabularyHolds(kPaddingPrefixes, prefix)) return std::string(kPaddingHint);
    }
    return std::nullopt;
}

std::vector<std::string> nearStyleTokens(std::string_view token) {
    std::vector<std::pair<int, std::string>> ranked;
    const auto consider = [&](std::string_view candidate) {
        const int distance = editDistance(token, candidate);
        if (distance <= 2) ranked.emplace_back(distance, std::string(candidate));
    };
    for (const std::string& candidate : vocabulary().exact) consider(candidate);
    for (const std::string& alias : vocabulary().builtinAliases) consider(alias);
    return firstThree(std::move(ranked));
}

std::vector<std::string> nearFontTokens(std::string_view family) {
    const std::string compact = fontKey(family);
    if (compact.empty()) return {};
    std::vector<std::pair<int, std::string>> ranked;
    for (const std::string& key : vocabulary().fontKeys) {
        if (fontKey(key).starts_with(compact)) ranked.emplace_back(int(key.size()), key);
    }
    if (ranked.empty()) {
        for (const std::string& key : vocabulary().fontKeys) {
            const int distance = editDistance(compact, fontKey(key));
            if (distance <= 2) ranked.emplace_back(distance, key);
        }
    }
    std::vector<std::string> tokens = firstThree(std::move(ranked));
    for (std::string& token : tokens) token = "font-" + token;
    return tokens;
}

bool fontFamilyKnown(std::string_view family, const NameSet& declared) {
    const std::string compact = fontKey(family);
    if (vocabulary().compactFontKeys.contains(compact)) return true;
    return std::any_of(declared.begin(), declared.end(),
                       [&](const std::string& name) { return fontKey(name) == compact; });
}

std::vector<std::string> declaredFontFamilies(std::string_view text) {
    base::RegexOptions caseless;
    caseless.caseInsensitive = true;
    static const base::Regex config = base::Regex::compile(R"re(<config\b[^>]*>)re", caseless).valueOr({});
    static const base::Regex list =
        base::Regex::compile(R"re(\b(font_urls|google_fonts)\s*=\s*("[^"]*"|'[^']*'))re").valueOr({});
    OrderedNames families;
    for (const base::RegexMatch& tag : config.findAll(text)) {
        const std::string_view opening = text.substr(tag.start(), tag.end() - tag.start());
        for (const base::RegexMatch& match : list.findAll(opening)) {
            const char separator = match.text(opening, 1) == "font_urls" ? '=' : ':';
            std::string_view value = match.text(opening, 2);
            value = value.substr(1, value.size() - 2);
            for (std::string_view item : base::splitAt(value, ',')) {
                if (base::trimAscii(item).empty()) continue;
                const std::string_view name = base::trimAscii(item.substr(0, item.find(separator)));
                if (!name.empty()) families.add(name);
            }
        }
    }
    return families.names();
}

bool colorKnown(std::string_view text) {
    text = base::trimAscii(text);
    if (text.empty()) return false;
    if (text == "primary") return true;
    if (isHexColor(text)) return true;
    if (text.starts_with('#')) return false;
    // One walk over the text, no list and no heap: the style checks and repairs ask this of every
    // colour word. Pieces are the runs between "-": three or four pieces of digits are an RGB(A)
    // colour; a last piece of digits is a shade, dropped before the name is looked up.
    std::size_t pieces = 1;
    bool digitTriple = true; // the first three pieces are all digits ("255-0-0")
    bool pieceDigits = true;
    std::size_t pieceLength = 0;
    std::size_t lastDash = std::string_view::npos;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c != '-') {
            pieceDigits = pieceDigits && base::isAsciiDigit(c);
            ++pieceLength;
            continue;
        }
        if (pieces <= 3 && !(pieceDigits && pieceLength > 0)) digitTriple = false;
        ++pieces;
        pieceDigits = true;
        pieceLength = 0;
        lastDash = at;
    }
    const bool lastDigits = pieceDigits && pieceLength > 0;
    if (pieces <= 3 && !lastDigits) digitTriple = false;
    std::string_view body = text;
    if (lastDash != std::string_view::npos) {
        if ((pieces == 3 || pieces == 4) && digitTriple) return true;
        if (lastDigits) body = text.substr(0, lastDash);
    }
    // Colour names are short: the lower-cased name without its dashes is put together on the stack.
    std::array<char, 48> buffer{};
    if (body.size() > buffer.size()) return false;
    std::size_t length = 0;
    for (char c : body) {
        if (c != '-') buffer[length++] = base::toLowerAscii(c);
    }
    const std::string_view name(buffer.data(), length);
    const ColorNames& colors = vocabulary().colors;
    if (colors.contains(name)) return true;
    // Both spellings of grey name the same colours.
    if (name.find("gr") == std::string_view::npos) return false;
    const std::string owned(name);
    return colors.contains(replacedAll(owned, "grey", "gray")) || colors.contains(replacedAll(owned, "gray", "grey"));
}

std::vector<std::string> nearIcons(std::string_view name) {
    const std::string lower = base::toLowerAscii(name);
    std::vector<std::pair<int, std::string>> ranked;
    for (std::string_view icon : language_data::iconNames()) {
        const std::size_t longer = std::max(icon.size(), lower.size());
        if (longer - std::min(icon.size(), lower.size()) > 2) continue;
        const int distance = editDistance(lower, icon);
        if (distance <= 2) ranked.emplace_back(distance, std::string(icon));
    }
    if (!ranked.empty()) return firstThree(std::move(ranked));
    return findIcons(swapped(lower, '_', ' '));
}

std::vector<std::string> findIcons(std::string_view words) {
    const std::string lower = base::toLowerAscii(words);
    std::vector<std::string_view> pieces;
    for (std::string_view piece : base::splitAt(lower, std::string_view(" \t\n\r\f\v_-"))) {
        if (!piece.empty()) pieces.push_back(piece);
    }
    std::vector<std::string_view> found;
    for (std::string_view icon : language_data::iconNames()) {
        if (std::all_of(pieces.begin(), pieces.end(),
                        [&](std::string_view piece) { return icon.find(piece) != std::string_view::npos; }))
            found.push_back(icon);
    }
    std::stable_sort(found.begin(), found.end(), [](std::string_view a, std::string_view b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < found.size() && i < 3; ++i) out.emplace_back(found[i]);
    return out;
}

bool reactiveAttributeKnown(std::string_view name) {
    const std::string n = base::toLowerAscii(name);
    return vocabulary().elementWide.contains(n) || n.starts_with("@on.") || beginsWithAny(n, universalPrefixes());
}

bool configKeyKnown(std::string_view name) {
    const std::string n = base::toLowerAscii(name);
    const auto reads = language_data::configReads();
    auto holds = [&](const std::string& key) { return std::binary_search(reads.begin(), reads.end(), key); };
    // The camel-case spellings of the colour keys ("bgColor") are among the reads as written.
    return holds(n) || holds(swapped(n, '-', '_')) || holds(swapped(n, '_', '-')) ||
           std::find(reads.begin(), reads.end(), name) != reads.end();
}

bool attributeKnown(std::string_view name) {
    const std::string n = base::toLowerAscii(name);
    if (n.starts_with('@')) return reactiveAttributeKnown(n);
    if (vocabulary().engineRead.contains(n) || vocabulary().engineRead.contains(name)) return true;
    return beginsWithAny(n, kFreePrefixes);
}

namespace {

std::optional<bool> attributeKnownOnTag(std::string_view tag, std::string_view name);

} // namespace

std::optional<bool> attributeKnownOn(std::string_view tag, std::string_view name) {
    // The answer follows from the thread's own tables alone, which never change, and a document
    // asks of the same few pairs again and again: each pair is worked out once (up to a bound).
    constexpr std::size_t kAnswersKept = 8192;
    thread_local std::unordered_map<std::string, std::optional<bool>> answers;
    std::string key;
    key.reserve(tag.size() + 1 + name.size());
    key.append(tag).append(1, '\0').append(name);
    if (const auto found = answers.find(key); found != answers.end()) return found->second;
    if (answers.size() >= kAnswersKept) answers.clear();
    const std::optional<bool> known = attributeKnownOnTag(tag, name);
    answers.emplace(std::move(key), known);
    return known;
}

namespace {

std::optional<bool> attributeKnownOnTag(std::string_view tag, std::string_view name) {
    const std::string n = base::toLowerAscii(name);
    if (n.starts_with('@')) return reactiveAttributeKnown(n);
    if (beginsWithAny(n, kFreePrefixes) || vocabularyHolds(kAlwaysAllowed, n)) return true;
    const Vocabulary& v = vocabulary();
    if (v.elementWide.contains(n) || v.elementWide.contains(name)) return true;
    if (beginsWithAny(n, universalPrefixes())) return true;
    const OrderedNames* own = RyxReference::tagAttributes(tag);
    if (!own) return std::nullopt;
    if (own->contains(n) || own->contains(swapped(n, '-', '_')) || own->contains(swapped(n, '_', '-'))) return true;
    const auto builder = v.tagBuilders.find(tag);
    if (builder == v.tagBuilders.end()) return false;
    const auto reads = v.builderReads.find(builder->second);
    if (reads != v.builderReads.end() && reads->second.contains(n)) return true;
    const auto file = v.fileReads.find(std::string_view(builder->second).substr(0, builder->second.find('.')));
    return file != v.fileReads.end() && file->second.contains(n);
}

} // namespace

const std::vector<std::string>& ownAttributes(std::string_view tag) {
    // Read from the reference alone, so each tag's list is made once per thread.
    thread_local std::map<std::string, std::vector<std::string>, std::less<>> made;
    if (auto found = made.find(tag); found != made.end()) return found->second;
    OrderedNames names;
    if (const std::optional<RefTag> found = RyxReference::tag(tag)) {
        for (const std::string& attribute : keysOf(found->entry.get("attributes"))) names.add(attribute);
    }
    std::vector<std::string> more;
    if (const OrderedNames* known = RyxReference::tagAttributes(tag)) {
        for (const std::string& attribute : *known) {
            if (!names.contains(attribute) && attribute.find('-') == std::string::npos &&
                !vocabulary().elementWide.contains(attribute))
                more.push_back(attribute);
        }
    }
    std::sort(more.begin(), more.end());
    for (const std::string& attribute : more) names.add(attribute);
    return made.emplace(std::string(tag), names.names()).first->second;
}

std::vector<std::string> nearAttributes(std::string_view name, const std::vector<std::string>& own) {
    // A name more than two code units longer or shorter is never within two edits, so only the
    // names of the five lengths around `name`'s are measured: the cost of one unknown attribute
    // does not grow with the vocabulary. The tag's own names come first, an edit closer, then the
    // engine's, in sorted order; ties keep that order.
    const std::string n = base::toLowerAscii(name);
    const std::size_t length = base::utf16Length(n);
    const std::size_t shortest = length < 2 ? 0 : length - 2;
    std::optional<std::uint64_t> mask;
    if (base::isAscii(n)) mask = characterMask(n);
    auto mayBeNear = [&](std::string_view other, std::optional<std::uint64_t> otherMask) {
        if (mask && !otherMask && base::isAscii(other)) otherMask = characterMask(other);
        return !mask || !otherMask || maybeWithinTwoEdits(*mask, *otherMask);
    };
    struct Ranked {
        int distance = 0;
        std::size_t place = 0;
        std::string_view name;
    };
    std::vector<Ranked> ranked;
    NameSet measured; // the own names near enough in length
    for (std::size_t i = 0; i < own.size(); ++i) {
        const std::size_t ownLength = base::utf16Length(own[i]);
        if (ownLength < shortest || ownLength > length + 2 || !measured.insert(own[i]).second) continue;
        if (!mayBeNear(own[i], std::nullopt)) continue;
        const int distance = editDistanceWithin(n, own[i], 2);
        if (distance <= 2) ranked.push_back({distance - 1, i, own[i]});
    }
    const std::vector<SuggestedName>& suggested = vocabulary().suggested;
    auto first = std::lower_bound(suggested.begin(), suggested.end(), shortest,
                                  [](const SuggestedName& s, std::size_t l) { return s.length < l; });
    for (auto it = first; it != suggested.end() && it->length <= length + 2; ++it) {
        if (!mayBeNear(it->name, it->mask)) continue;
        const int distance = editDistanceWithin(n, it->name, 2);
        if (distance <= 2 && !measured.contains(it->name))
            ranked.push_back({distance, own.size() + it->place, it->name});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.place < b.place;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) out.emplace_back(ranked[i].name);
    return out;
}

std::string kEngineIdentity() {
    const base::Value format = languageSpec().get("format");
    const std::int64_t number = format.isNumber() ? format.asInt(1) : 1;
    return std::string(kEngineBuild) + "/" + std::to_string(number);
}

} // namespace talvo_core
