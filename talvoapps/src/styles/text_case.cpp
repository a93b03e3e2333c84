#include "talvoapps/src/styles/text_case.h"

#include "talvoapps/src/styles/style_tokens.h"
#include "talvoapps/src/styles/tag_defaults.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace talvoapps {

namespace {

constexpr std::array<std::string_view, 4> kCaseWords = {"uppercase", "lowercase", "capitalize", "normal-case"};

// Whether some alias's tokens hold a case word, asked again only once the aliases have changed
// (a change of the tables moves their generation on). UI thread only, like the tables.
bool aliasesHoldCaseWords() {
    static std::uint64_t askedAt = 0;
    static bool held = false;
    const std::uint64_t generation = TagDefaults::generation() + 1; // 0: never asked
    if (askedAt != generation) {
        held = std::any_of(kCaseWords.begin(), kCaseWords.end(), TagDefaults::aliasesHold);
        askedAt = generation;
    }
    return held;
}

icu::UnicodeString toUnicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isLetter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

// Upper-cases each letter at the start of the text or after a character that is neither a
// letter, a number, "'" nor "’"; everything else is copied as it is. Invalid UTF-8 bytes are
// copied through unchanged.
std::string capitalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool wordStart = true;
    int32_t i = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        std::string_view piece = text.substr(std::size_t(start), std::size_t(i - start));
        if (c < 0) {
            out += piece;
            wordStart = true;
            continue;
        }
        if (wordStart && isLetter(c)) {
            icu::UnicodeString one(c);
            out += toUtf8(one.toUpper(icu::Locale::getRoot()));
        } else {
            out += piece;
        }
        wordStart = !isLetter(c) && !isNumber(c) && c != U'\'' && c != U'\u2019';
    }
    return out;
}

// The record with the case applied, or the same record when nothing in it changes.
TagDataPtr applyCase(const TagDataPtr& record, std::string_view textCase) {
    if (!record) return record;
    std::shared_ptr<TagData> changed;
    auto edit = [&]() -> TagData& {
        if (!changed) changed = record->copy();
        return *changed;
    };
    if (record->text) {
        std::string cased = TextCase::apply(textCase, *record->text);
        if (cased != *record->text) edit().text = std::move(cased);
    }
    if (record->hasAttributes && (record->attributes.contains("@text") || record->attributes.contains("@template"))) {
        const std::string* mark = record->attributes.find("_text-case");
        if (!mark || *mark != textCase) edit().attributes.set("_text-case", std::string(textCase));
    }
    for (std::size_t i = 0; i < record->children.size(); ++i) {
        const TagDataPtr& child = record->children[i];
        if (!child) continue;
        // A child with a case token of its own keeps its subtree; it is cased when it is built.
        std::string style = child->hasAttributes ? child->attributes.get("style") : std::string();
        if (TextCase::of(style)) continue;
        TagDataPtr cased = applyCase(child, textCase);
        if (cased != child) edit().children[i] = std::move(cased);
    }
    return changed ? TagDataPtr(std::move(changed)) : record;
}

} // namespace

std::optional<std::string> TextCase::of(std::optional<std::string_view> style) {
    if (!style || style->empty()) return std::nullopt;
    // Each case word is a piece of the text that names it, or of an alias's tokens that bring it
    // in; most styles name none, and are ruled out before their aliases are expanded.
    auto names = [](std::string_view text) {
        return std::any_of(kCaseWords.begin(), kCaseWords.end(),
                           [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
    };
    if (!names(*style) && !aliasesHoldCaseWords()) return std::nullopt;
    const std::string expanded = TagDefaults::expandAliases(*style);
    if (!names(expanded)) return std::nullopt;
    std::optional<std::string> found;
    for (std::string& token : splitStyleTokens(expanded)) {
        for (std::string_view word : kCaseWords)
            if (token == word) found = std::move(token);
    }
    return found;
}

std::string TextCase::apply(std::optional<std::string_view> textCase, std::string_view text) {
    if (!textCase) return std::string(text);
    if (*textCase == "uppercase") return toUtf8(toUnicode(text).toUpper(icu::Locale::getRoot()));
    if (*textCase == "lowercase") return toUtf8(toUnicode(text).toLower(icu::Locale::getRoot()));
    if (*textCase == "capitalize") return capitalize(text);
    return std::string(text);
}

TagDataPtr TextCase::applyTo(const TagDataPtr& record, std::string_view textCase) {
    if (textCase == "normal-case") return record;
    return applyCase(record, textCase);
}

} // namespace talvoapps
