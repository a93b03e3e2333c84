#pragma once

// ConditionEvaluator: the condition language of `@show`, `<@if>`, conditional statements and row
// filters — comparisons, `contains`, `&&`, `||`, `!`, parentheses and arithmetic, with calls of the
// expression functions handed whole to RyxExpression. A condition always answers true or false: one
// that cannot be evaluated answers false and its reason goes to the warning sink.
//
// A text is read once into a `Program`: a short list of steps (operands, comparisons, logic, and
// the author's error where the text stops making sense) in the order a reading of the text meets
// them, so running it reports what reading the text for those values would, warning for warning.
// A filter of many rows compiles its where once and runs the program per row.
//
// UI thread only (the program cache is process-wide).

#include "base/value.h"
#include "talvoapps/src/controls/language/ryx_token_cache.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

class ConditionEvaluator {
public:
    /// Answers the current value of the variable with the lower-cased name, or nothing when there is
    /// no such variable (a variable holding no value answers an absent value).
    using Lookup = std::function<std::optional<base::Value>(std::string_view name)>;
    using WarningSink = std::function<void(std::string_view message)>;
    /// Answers the reference at `slot` of the program's `references` as `Lookup` answers its name:
    /// the value, either one that stays put for the run (a row's column) or `scratch` filled with
    /// it; null when there is no such variable. Given, it answers the condition's own `$`/`#`
    /// references (calls inside it still use `Lookup`).
    using SlotLookup = std::function<const base::Value*(std::size_t slot, base::Value& scratch)>;

    /// A condition read into steps; made by `compile`, shared and never changed.
    class Program;
    using ProgramPtr = std::shared_ptr<const Program>;

    explicit ConditionEvaluator(Lookup lookup, WarningSink sink = {}, SlotLookup slots = {});

    /// A lookup over a function that answers variable notifiers (a pointer-like handle, null when
    /// there is no such variable), such as an element's variable lookup.
    template <typename VariableLookup>
    static Lookup overVariables(VariableLookup variables) {
        return [variables = std::move(variables)](std::string_view name) -> std::optional<base::Value> {
            auto variable = variables(name);
            if (!variable) return std::nullopt;
            return variable->value();
        };
    }

    /// True or false; an author's error answers false and is reported to the sink.
    bool evaluate(std::string_view text);
    /// The same for a compiled condition.
    bool evaluate(const Program& program);

    /// The text's program, read once per text and then shared (process-wide cache). Never fails:
    /// a text with an error compiles to a program that reports it.
    static ProgramPtr compile(std::string_view text);
    /// The lower-cased names of the program's `$`/`#` references, each once, in order of first use.
    static const std::vector<std::string>& references(const Program& program);
    /// The message every run of the program reports and stops at, when it stops before reading any
    /// value (a text that is no condition); nothing otherwise.
    static std::optional<std::string_view> constantFailure(const Program& program);

    /// Whether the text is written as a condition rather than as a lone (negated) reference.
    static bool isCondition(std::string_view text);

    /// The process-wide cache of programs by condition text.
    static RyxTokenCache<Program, Program>& tokenCache();

private:
    /// An operand of a check; `missing` for an unknown variable, which fails every check.
    struct Operand {
        bool missing = false;
        const base::Value* held = nullptr; // a value that stays put for the run (a literal, a column)
        base::Value own;                   // the value when none is held

        const base::Value& value() const { return held ? *held : own; }
    };

    bool run(const Program& program);
    /// Pushes the operand of the reference at `slot`; false when there is no such variable.
    bool pushReference(const Program& program, std::size_t slot);

    Lookup lookup_;
    WarningSink sink_;
    SlotLookup slots_;
    // The program's stacks, kept between runs so a run allocates nothing.
    std::vector<Operand> operands_;
    std::vector<char> flags_;
    std::vector<char> arithmetic_;
    bool running_ = false;
};

} // namespace talvoapps
