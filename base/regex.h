#pragma once

// Regex: a PCRE2 pattern compiled once (UTF and Unicode-property modes, JIT when available) and reused.
//
// Matching never throws and never runs away: a match that hits the match, depth or heap limit, or the
// JIT stack limit, counts as no match. A compiled Regex is immutable and may be shared between threads;
// each call uses its own match data. Offsets are bytes into the UTF-8 subject.

#include "base/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

struct RegexOptions {
    bool caseInsensitive = false;
    bool multiline = false;         // ^ and $ at line breaks
    bool dotAll = false;            // . matches line breaks
    bool extended = false;          // whitespace and # comments in the pattern are ignored
    bool javaScriptEscapes = false; // \uhhhh and \u{h...} as in JavaScript patterns
    // Classes as ECMAScript means them: \w, \d and \b are ASCII, \s and \S are ECMAScript's white
    // space (the ASCII blanks, NBSP, BOM and the Unicode space separators and line separators), and $
    // without `multiline` anchors at the very end only.
    bool ecmaScript = false;
    std::uint32_t matchLimit = 1'000'000; // backtracking steps per match attempt
    std::uint32_t depthLimit = 10'000;    // nested backtracking frames
};

/// Byte range of a group in the subject.
struct RegexSpan {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t length() const { return end - start; }
    bool operator==(const RegexSpan&) const = default;
};

/// One match: group 0 is the whole match; a group that took no part is empty (nullopt).
class RegexMatch {
public:
    std::size_t start() const { return whole().start; }
    std::size_t end() const { return whole().end; }
    /// Number of groups including group 0.
    std::size_t groupCount() const { return groups_.size(); }
    std::optional<RegexSpan> group(std::size_t index) const;
    std::optional<RegexSpan> group(std::string_view name) const;
    /// The text of a group within `subject` (the text that was searched); empty when it did not take part.
    std::string_view text(std::string_view subject, std::size_t index = 0) const;
    std::string_view text(std::string_view subject, std::string_view name) const;

private:
    friend class Regex;
    RegexSpan whole() const { return groups_.empty() || !groups_[0] ? RegexSpan{} : *groups_[0]; }
    using NameTable = std::vector<std::pair<std::string, std::size_t>>;

    std::vector<std::optional<RegexSpan>> groups_;
    std::shared_ptr<const NameTable> names_;
};

class Regex {
public:
    /// A pattern that matches nothing, for members filled in later.
    Regex() = default;
    /// Compiles `pattern`; a bad pattern is an Error with PCRE2's reason and the offset in the pattern.
    static Result<Regex> compile(std::string_view pattern, const RegexOptions& options = {});
    /// Text that matches `text` literally when used inside a pattern.
    static std::string escape(std::string_view text);

    const std::string& pattern() const;
    /// Capturing groups, not counting group 0.
    std::size_t captureCount() const;
    /// Group names with their numbers, in the order of their numbers.
    std::vector<std::pair<std::string, std::size_t>> groupNames() const;

    /// The first match at or after byte `start` (which is moved forward to a code point boundary).
    std::optional<RegexMatch> search(std::string_view text, std::size_t start = 0) const;
    /// Whether the whole of `text` matches.
    bool matches(std::string_view text) const;
    /// Whether any part of `text` matches.
    bool contains(std::string_view text) const;
    /// Every match from left to right; an empty match moves on by one code point.
    std::vector<RegexMatch> findAll(std::string_view text) const;

    /// Replaces every match. `$1`..`$99`, `${12}` and `${name}` insert a group, `$&` or `$0` the whole
    /// match and `$$` a dollar; a reference to a group that does not exist is kept as written.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    /// Replaces every match with what `replacer` returns for it.
    std::string
    replaceAll(std::string_view text,
               const std::function<std::string(std::string_view subject, const RegexMatch& match)>& replacer) const;
    /// Expands the references of `replacement` for one match.
    std::string expand(std::string_view subject, const RegexMatch& match, std::string_view replacement) const;

    /// The pieces between matches (captured groups are not inserted). An empty match does not split at the
    /// start of the remaining text, so "abc" split by an empty pattern gives "a", "b", "c".
    std::vector<std::string> split(std::string_view text) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::optional<RegexMatch> run(std::string_view text, std::size_t start, std::uint32_t extraOptions) const;
    int match(std::string_view text, std::size_t start, std::uint32_t extraOptions) const;

    std::shared_ptr<const Impl> impl_;
};

} // namespace base
