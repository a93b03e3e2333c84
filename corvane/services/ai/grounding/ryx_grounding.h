#pragma once

// RyxGrounding: the passages of the embedded reference manual that best match a question, within a
// character budget, so the on-device models answer and plan from the real reference; and an answer
// from the reference alone. Pure functions over tables built once per process (the passages, their
// words and the words' document frequencies); nothing is read from disk and no model is asked.
//
// The entry points are hooks whose defaults are the reference's own answers, so a test of a caller
// can put a fixed answer in their place.

#include "base/hook.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class RyxGrounding {
public:
    /// The passages that match `query` as "[title]\npassage" entries, best first, within `budget`
    /// characters (UTF-16 code units); empty when the query has no word worth looking up.
    static base::Hook<std::string(const std::string& query, int budget)>& excerpts();
    /// The markup's one-line description, then "From the RYX reference:" and the passages for the
    /// question within 2500 characters.
    static base::Hook<std::string(const std::string& query)>& fallback();

    /// What the default hooks answer.
    static std::string referenceExcerpts(std::string_view query, int budget);

    /// One retrievable passage: its section's title and its Markdown text.
    struct Passage {
        std::string title;
        std::string text;
    };
    /// `referenceExcerpts` over other passages, with `isTag` saying which names are tags.
    static std::string excerptsOver(const std::vector<Passage>& passages, std::string_view query, int budget,
                                    const std::function<bool(std::string_view)>& isTag);
    static std::string referenceAnswer(std::string_view question);

    /// The passages of one section body: cut before "###" and "####" headings, and a part longer
    /// than 1400 characters cut between lines, never inside a fenced block.
    static std::vector<std::string> pieces(std::string_view body);
    /// The words of a text: lower-cased runs of a letter or "@" and two or more letters, digits, "_"
    /// or "-"; a word of five or more characters loses a final "s" but not "ss".
    static std::vector<std::string> wordsOf(std::string_view text);
    /// Whether a word is one of the 57 stop words no query looks up.
    static bool isStopWord(std::string_view word);

    /// The size of the process-wide tables, for the benchmarks: passages and the bytes they hold.
    struct TableSize {
        std::size_t passages = 0;
        std::size_t words = 0;
        std::size_t bytes = 0;
    };
    static TableSize tableSize();
};

} // namespace corvane
