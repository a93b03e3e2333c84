#pragma once

// RyxArithmetic: the numeric operators of the expression language and of conditions, written once
// for both evaluators. Each grammar keeps its own rules for what an operand's number is and for
// when `+` joins texts instead; what two numbers make is the same in both. (The plain numeric
// evaluator, `RyxValues::evaluateSimpleExpression`, counts in reals only and is not this.)

#include "talvoapps/src/controls/language/ryx_lexer.h"
#include "talvoapps/src/controls/language/ryx_text.h"

#include "base/value.h"

#include <optional>

namespace talvoapps::RyxArithmetic {

/// `a op b` for `op` plus, minus, times, divide or modulo. On two integers `+`, `-` and `*` wrap as
/// 64-bit two's complement and `%` is the floored remainder; with a real on either side, reals.
/// `/` always divides as reals. None for a division by zero (`/` by any zero, `%` by the integer
/// zero; a real `%` by zero is NaN), which each caller reports in its own words.
inline std::optional<base::Value> apply(RyxOp op, const RyxNumber& a, const RyxNumber& b) {
    const bool ints = a.isInt && b.isInt;
    switch (op) {
    case RyxOp::plus: return ints ? base::Value(RyxText::wrapAdd(a.i, b.i)) : base::Value(a.asDouble() + b.asDouble());
    case RyxOp::minus: return ints ? base::Value(RyxText::wrapSub(a.i, b.i)) : base::Value(a.asDouble() - b.asDouble());
    case RyxOp::times: return ints ? base::Value(RyxText::wrapMul(a.i, b.i)) : base::Value(a.asDouble() * b.asDouble());
    case RyxOp::divide:
        if (b.asDouble() == 0) return std::nullopt;
        return base::Value(a.asDouble() / b.asDouble());
    default:
        if (!ints) return base::Value(RyxText::floorMod(a.asDouble(), b.asDouble()));
        if (b.i == 0) return std::nullopt;
        return base::Value(RyxText::floorMod(a.i, b.i));
    }
}

} // namespace talvoapps::RyxArithmetic
