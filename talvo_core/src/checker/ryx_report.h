#pragma once

// The checker's findings: the severity scale, a suggested edit, one finding and the sorted report,
// with their JSON and text forms. Offsets and columns count UTF-16 code units of the checked text;
// lines and columns count from 1.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
class Value;
} // namespace base

namespace talvo_core {

enum class RyxSeverity { error, warning, info };

/// "error", "warning" or "info".
std::string_view toString(RyxSeverity severity);

/// One suggested edit of the checked text.
struct RyxFix {
    std::size_t start = 0; // first replaced code unit
    std::size_t end = 0;   // just behind the last replaced code unit; equal to `start` for an insertion
    std::string text;      // the replacement; empty deletes
    std::string label;     // short lower-case description shown to the user
    bool safe = false;     // may be applied without review

    /// {"start", "end", "text", "label", "safe"}, in this order.
    base::Value toJson() const;
    bool operator==(const RyxFix&) const = default;
};

/// One finding.
struct RyxProblem {
    std::string code; // "RYX" and three digits
    RyxSeverity severity = RyxSeverity::error;
    std::string message;
    std::size_t offset = 0; // UTF-16 code units from the start of the text
    std::size_t line = 1;
    std::size_t column = 1; // UTF-16 code units
    std::optional<std::string> hint;
    std::optional<RyxFix> fix;

    /// {"code", "severity", "message", "line", "column", "offset"}, then "hint" and "fix" when present.
    base::Value toJson() const;
    /// "LINE:COLUMN SEVERITY CODE MESSAGE".
    std::string toString() const;
    bool operator==(const RyxProblem&) const = default;
};

/// The findings of one check, sorted by offset (equal offsets in the order they were found).
class RyxReport {
public:
    RyxReport() = default;
    explicit RyxReport(std::vector<RyxProblem> problems) : problems_(std::move(problems)) {}

    const std::vector<RyxProblem>& problems() const& { return problems_; }
    /// From a report about to go away, the problems themselves (so a range-for over a returned
    /// report's problems never reads a dropped list).
    std::vector<RyxProblem> problems() && { return std::move(problems_); }
    /// How many problems are errors.
    std::size_t errors() const;

private:
    std::vector<RyxProblem> problems_;
};

/// The report as `ryx-check` prints it: each finding's text form, then "  hint: …" and
/// "  fix: START-END "TEXT" LABEL safe|unsafe" lines (the fix's text with line breaks, tabs, quotes
/// and backslashes escaped), each line ending in a line feed.
std::string describe(const RyxReport& report);

} // namespace talvo_core
