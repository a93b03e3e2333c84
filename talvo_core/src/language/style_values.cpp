/*
 * Decides whether a style token's value fits the prefix it begins with, and lists the name
 * prefixes that universal attributes open with a trailing "*". Both answers come from the language
 * spec, read on a thread's first use and then kept in thread-local tables, so calls on different
 * threads share no table. A token passes through three stages: fractions, numeric prefixes with
 * their keywords, then keyword-only prefixes. The first stage that decides ends the search.
 */
#include "talvo_core/src/language/style_values.h"

#include "base/ascii.h"
#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/language/language_spec.h"

#include <algorithm>
#include <array>

namespace talvo_core {

namespace {

using Words = std::vector<std::string>;

Words styleWordsOf(const base::Value& list) {
    Words words;
    for (std::size_t i = 0; i < list.size(); ++i) words.push_back(list.at(i).asString());
    return words;
}

bool holds(const Words& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// `^\d+/\d+$`
bool isFraction(std::string_view text) {
    const std::size_t slash = text.find('/');
    return slash != std::string_view::npos && base::isAsciiDigits(text.substr(0, slash)) &&
           base::isAsciiDigits(text.substr(slash + 1));
}

// The four tables of the language spec's "style" section, in their stored order.
struct StyleValueTables {
    Words fractionPrefixes;
    Words numericByLength; // longest first
    Words nonNegative;
    std::vector<std::pair<std::string, Words>> keywordSuffixes;
    /// The entries of `keywordSuffixes` whose prefix takes no number, the ones a token without a
    /// numeric prefix is looked up in, in their stored order.
    std::vector<const std::pair<std::string, Words>*> keywordOnlySuffixes;
    /// `numericByLength` by the first byte of a token each prefix may begin (an empty prefix in
    /// every list), in its order: a token is compared only with the prefixes that may begin it.
    std::array<std::vector<const std::string*>, 256> numericByFirstByte;

    const Words* keywordsOf(std::string_view prefix) const {
        for (const auto& [key, words] : keywordSuffixes) {
            if (key == prefix) return &words;
        }
        return nullptr;
    }
};

const StyleValueTables& tables() {
    thread_local const StyleValueTables built = [] {
        const base::Value style = languageSpec().get("style");
        StyleValueTables t;
        t.fractionPrefixes = styleWordsOf(style.get("fraction_prefixes"));
        t.numericByLength = styleWordsOf(style.get("numeric_prefixes"));
        // Longest first makes the most specific prefix win: given "a-" and "a-b-", the token
        // "a-b-4" must meet "a-b-" first, or "a-" would leave "b-4" and reject it.
        std::stable_sort(t.numericByLength.begin(), t.numericByLength.end(),
                         [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        t.nonNegative = styleWordsOf(style.get("non_negative_prefixes"));
        const base::Value keywords = style.get("keyword_suffixes");
        if (keywords.isMap()) {
            for (const auto& [prefix, words] : *keywords.asMap())
                t.keywordSuffixes.emplace_back(prefix, styleWordsOf(words));
        }
        // The pointers taken from here on aim at elements of this object's own vectors, so they
        // must follow the sort and the last insertion. Moving the tables keeps them valid, but
        // copying would leave them aimed at the source.
        for (const std::string& prefix : t.numericByLength) {
            for (std::size_t byte = 0; byte < t.numericByFirstByte.size(); ++byte) {
                if (prefix.empty() || static_cast<unsigned char>(prefix.front()) == byte)
                    t.numericByFirstByte[byte].push_back(&prefix);
            }
        }
        for (const auto& entry : t.keywordSuffixes) {
            if (!holds(t.numericByLength, entry.first)) t.keywordOnlySuffixes.push_back(&entry);
        }
        return t;
    }();
    return built;
}

} // namespace

// Accepts one leading minus and at most one dot with digits on both sides: "-1.5" passes, while
// "1.2.3" fails because "2.3" is left after the first dot.
bool isStyleNumber(std::string_view text) {
    if (text.starts_with('-')) text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return base::isAsciiDigits(text);
    return base::isAsciiDigits(text.substr(0, dot)) && base::isAsciiDigits(text.substr(dot + 1));
}

// True or false means a prefix matched and its value was judged; none means no prefix claimed the
// token, so the caller learns nothing about it.
std::optional<bool> styleValueKnown(std::string_view token) {
    const StyleValueTables& t = tables();
    // Fractions go first because "1/2" is no style number, so a numeric prefix would otherwise
    // reject it. A failed fraction only moves on to the next stage.
    for (const std::string& prefix : t.fractionPrefixes) {
        if (token.starts_with(prefix) && isFraction(token.substr(prefix.size()))) return true;
    }
    // The cast keeps bytes above 127 from becoming negative indexes.
    const auto& numeric = t.numericByFirstByte[token.empty() ? 0 : static_cast<unsigned char>(token.front())];
    for (const std::string* candidate : numeric) {
        const std::string& prefix = *candidate;
        if (!token.starts_with(prefix)) continue;
        const std::string_view rest = token.substr(prefix.size());
        if (isStyleNumber(rest)) return !(rest.starts_with('-') && holds(t.nonNegative, prefix));
        const Words* words = t.keywordsOf(prefix);
        // The first matching prefix is final, even on failure; shorter ones are not tried.
        return words && holds(*words, rest);
    }
    for (const auto* entry : t.keywordOnlySuffixes) {
        if (!token.starts_with(entry->first)) continue;
        return holds(entry->second, token.substr(entry->first.size()));
    }
    return std::nullopt;
}

const std::vector<std::string>& universalPrefixes() {
    thread_local const std::vector<std::string> prefixes = [] {
        std::vector<std::string> list;
        const auto take = [&](const std::string& name) {
            // The length counts the star, so "ab*" yields "ab" while "a*" and a bare "*" are
            // dropped.
            if (name.size() >= 3 && name.ends_with('*')) list.push_back(name.substr(0, name.size() - 1));
        };
        const base::Value attributes = languageSpec().get("universal_attributes");
        if (!attributes.isMap()) return list;
        for (const auto& [name, entry] : *attributes.asMap()) {
            take(name);
            const base::Value aliases = entry.get("aliases");
            for (std::size_t i = 0; i < aliases.size(); ++i) {
                const base::Value alias = aliases.at(i);
                take(alias.isString() ? alias.asString() : base::dumpJson(alias));
            }
        }
        return list;
    }();
    return prefixes;
}

} // namespace talvo_core
