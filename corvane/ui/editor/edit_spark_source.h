#pragma once

// SparkSource: what the edit spark reads of the markup: the elements (the offsets of their tags)
// and the stretches of text between tags, found in one pass; and where an edit changed the
// non-blank characters of a text. Offsets count UTF-16 code units.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// One element of the markup. A self-closing one has closeStart = start and end = openEnd.
struct SparkElement {
    int start = 0;      ///< the "<" of its opening tag
    int openEnd = 0;    ///< just after the opening tag's ">"
    int closeStart = 0; ///< the "<" of its closing tag
    int end = 0;        ///< just after the closing tag's ">"
    int length() const { return end - start; }
    friend bool operator==(const SparkElement&, const SparkElement&) = default;
};

/// One stretch of text between tags: its normalised words (never empty) and the raw stretch.
struct SparkText {
    std::string text;
    int start = -1;
    int end = -1;
    bool none() const { return start < 0; }
    friend bool operator==(const SparkText&, const SparkText&) = default;
};

/// Where an edit changed the ink of a text.
struct SparkChange {
    bool deleted = false; ///< the edit only removed non-blank characters
    int start = 0;        ///< an offset in the new text
    friend bool operator==(const SparkChange&, const SparkChange&) = default;
};

class SparkSource {
public:
    /// How many of an element's texts are looked for in the preview.
    static constexpr std::size_t kTextsLookedFor = 12;

    /// One pass over `text`.
    static SparkSource scan(std::string_view text);
    /// Where `after` differs from `before` in its non-blank characters; none when only blanks
    /// changed. A whole element added or removed beside a like one is taken as that element.
    static std::optional<SparkChange> changed(std::string_view before, std::string_view after);
    /// Entities decoded, runs of white space made one space, trimmed, lower-cased.
    static std::string normalise(std::string_view text);

    /// The innermost element around `offset` (not at its very start when `deleted`).
    std::optional<SparkElement> around(int offset, bool deleted) const;
    /// The texts inside the element's tags, nested ones included, in order.
    std::vector<SparkText> textsIn(const SparkElement& element) const;
    /// How many texts before this one have the same words.
    int occurrence(const SparkText& text) const;
    /// The texts the preview is searched for when `element` lands by its words: its first
    /// `kTextsLookedFor` texts and the texts just before and after it, each keeping its
    /// occurrence in this source. A spark keeps these rather than the whole text's.
    SparkSource wordsNear(const SparkElement& element) const;

    /// In the order their closing (or self-closing) tags were met: inner elements first.
    std::vector<SparkElement> elements;
    /// In text order.
    std::vector<SparkText> texts;
    /// Of a source taken from a larger one (`wordsNear`): each text's occurrence there, in the
    /// order of `texts`; empty when `texts` are all the texts.
    std::vector<int> occurrences;
};

} // namespace corvane
