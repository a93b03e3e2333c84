#pragma once

// RyxQueryEngine: filters, sorts and pages a list of rows in memory — the `where`, `order`, `limit`
// and `offset` of a loop over a list of objects and of the app database's queries. A row is a map
// from column name to value. The where text is a condition in which bare words name the row's
// columns (done == false && priority > 2); `$` and `#` references go to the caller's resolver.
//
// UI thread only.

#include "talvoapps/src/controls/language/condition_evaluator.h"
#include "talvoapps/src/controls/language/ryx_path.h"

#include "base/value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class RyxQueryEngine {
public:
    /// A lower-cased variable name → its variable, or null when there is none.
    using Resolver = std::function<RyxVariablePtr(std::string_view name)>;
    /// Takes one message of the condition evaluator.
    using WarningSink = std::function<void(std::string_view message)>;

    struct Options {
        std::optional<std::string> order;   // "priority desc, title"
        std::optional<std::int64_t> limit;  // 0 or more keeps at most that many; negative keeps all
        std::optional<std::int64_t> offset; // rows skipped from the start when above 0
        Resolver resolver;
    };

    /// A new list holding the same row values that pass `where`, ordered and paged. The input list is
    /// never changed. Rows equal on every sort key keep their input order. Each distinct message of
    /// the where goes to `sink` once.
    static base::ValueList apply(const base::ValueList& rows, const WarningSink& sink,
                                 std::optional<std::string_view> where, const Options& options = {});

    /// A where text prepared once for many rows: its columns rewritten as row references and read
    /// into one condition program, each reference answered by its place (a column's path split
    /// once, a variable asked of the resolver once). Answers as `matches` does, row by row, with
    /// the same warnings. Neither copied nor moved (its evaluator reads it).
    class Condition {
    public:
        /// `resolver` must outlive the condition.
        Condition(std::string_view where, const Resolver& resolver, const WarningSink& onWarning = {});
        Condition(const Condition&) = delete;
        Condition& operator=(const Condition&) = delete;

        bool matches(const base::Value& row);
        /// The message every row reports when the where is no condition at all (it stops before
        /// reading anything); then no row matches.
        std::optional<std::string_view> constantFailure() const;

    private:
        /// A reference of the where: a path into the row ("$__row." + column), or a variable.
        struct Slot {
            std::string name;
            std::vector<std::string> path; // a column's path; empty for a variable
            bool asked = false;            // a variable: the resolver was asked
            RyxVariablePtr variable;
        };

        std::optional<base::Value> lookup(std::string_view name);
        const base::Value* slotValue(std::size_t slot, base::Value& scratch);
        /// The row's value at the path: held in the row, or put in `scratch`; null when missing.
        const base::Value* rowValue(const std::vector<std::string>& segments, base::Value& scratch) const;

        ConditionEvaluator::ProgramPtr program_;
        const Resolver& resolver_;
        std::vector<Slot> slots_;
        std::map<std::string, std::vector<std::string>, std::less<>> paths_;
        const base::Value* row_ = nullptr;
        ConditionEvaluator evaluator_;
    };

    /// Whether the row satisfies the where text; the evaluator's messages go to `onWarning`.
    static bool matches(const base::Value& row, std::string_view where, const Resolver& resolver,
                        const WarningSink& onWarning = {});

    /// The condition text with every bare column name written as "$__row." + name.
    static std::string rewriteColumns(std::string_view where);

    /// The places of `rows` in the order `apply` sorts them by `order` (rows equal on every key
    /// keep their input order); every place in input order for an order of no keys.
    static std::vector<std::size_t> orderOf(const base::ValueList& rows, std::string_view order);
    /// Where `place` goes among `places` (the places of `rows` other than it, in the order of
    /// `order`) so that they stay in that order.
    static std::size_t placeInOrder(const base::ValueList& rows, const std::vector<std::size_t>& places,
                                    std::size_t place, std::string_view order);
    /// The columns, lower-cased, whose values decide a where text (the first name of each bare
    /// path) or an order text (the first name of each key's path).
    static std::vector<std::string> whereColumns(std::string_view where);
    static std::vector<std::string> orderColumns(std::string_view order);

    /// The order of two column values: absent first, then numbers (texts that read as numbers
    /// among them, by value), then other texts by UTF-16 code unit, then false and true, then
    /// lists and maps by their text. A strict weak order, so any list of values sorts.
    static int compareValues(const base::Value& a, const base::Value& b);
};

} // namespace talvoapps
