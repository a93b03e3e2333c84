#pragma once

// The records that travel between the writer's front-end, the agent and the checks: the result of
// one generation and the verdict of one validation, and the validator contract.

#include "base/task.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// The result of one call of the writer front-end.
struct RyxGeneration {
    bool ok = false;                  // the model produced non-empty markup after cleaning
    std::string text;                 // the cleaned markup; empty when not ok
    std::optional<std::string> error; // one short sentence on why there is no markup; none when ok
};

/// The verdict of one validator on one candidate text, in one of three states: valid (no problems),
/// warnings-only (advice: acceptable when nothing better comes) or failed. Every valid result is one
/// shared constant.
class RyxValidationResult {
public:
    /// The one valid result.
    static const RyxValidationResult& passed();
    /// Warnings-only with `problems`; the valid result when there are none.
    static RyxValidationResult warnings(std::vector<std::string> problems);
    /// Failed with `problems` (at least one).
    static RyxValidationResult failed(std::vector<std::string> problems);

    bool valid() const { return state_->valid; }
    bool warningsOnly() const { return state_->warningsOnly; }
    /// One self-contained sentence each, in the order the checks found them.
    const std::vector<std::string>& problems() const { return state_->problems; }
    bool isFailed() const { return !valid() && !warningsOnly(); }

private:
    struct State {
        bool valid = false;
        bool warningsOnly = false;
        std::vector<std::string> problems;
    };
    explicit RyxValidationResult(std::shared_ptr<const State> state) : state_(std::move(state)) {}

    std::shared_ptr<const State> state_;
};

/// A validator: judges one candidate markup text. It captures everything it needs when it is built,
/// and the same text always gets the same result.
using RyxValidator = std::function<base::Task<RyxValidationResult>(std::string text)>;

/// A validator over a function that judges at once.
RyxValidator validatorOf(std::function<RyxValidationResult(const std::string& text)> check);

/// The nesting check every other check begins with: "unbalanced </name>" at the first closing tag
/// that does not close the innermost open one, "unclosed <name>" for the innermost tag still open.
RyxValidationResult checkRyxStructure(std::string_view text);

/// `checkRyxStructure` as a validator value.
extern const RyxValidator structuralRyxValidator;

} // namespace corvane
