// The ten built-in functions of the expression language.

#include "talvoapps/src/controls/language/ryx_expression_evaluator.h"

#include "base/json.h"
#include "talvoapps/src/controls/language/ryx_random.h"
#include "talvoapps/src/controls/language/ryx_smoother.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace talvoapps {

namespace {

[[noreturn]] void usage(std::string_view name, std::string_view text) {
    throw RyxFormatException(std::string(name) + " takes " + std::string(text));
}

void checkCount(std::span<const base::Value> args, std::size_t low, std::size_t high, std::string_view name,
                std::string_view text) {
    if (args.size() < low || args.size() > high) usage(name, text);
}

// Rounds to `digits` decimals through the fixed-point text of the exact binary value, a tie going
// away from zero, and reads the text back.
double roundTo(double x, int digits) {
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) // 2^52: no fraction left
        return x;
    // The exact expansion of a double below 2^52 fits: at most 16 integer and 1074 fraction digits.
    char buf[1200];
    auto result = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 1100);
    std::string text(buf, result.ptr);
    auto point = text.find('.');
    std::size_t cut = point + 1 + static_cast<std::size_t>(digits);
    bool up = text[cut] >= '5';
    text.resize(digits == 0 ? point : cut);
    if (up) {
        std::size_t i = text.size();
        while (true) {
            if (i == 0 || text[i - 1] == '-') {
                text.insert(i, 1, '1');
                break;
            }
            --i;
            if (text[i] == '.') continue;
            if (text[i] == '9') {
                text[i] = '0';
                continue;
            }
            ++text[i];
            break;
        }
    }
    double back = 0;
    const char* first = text.data();
    bool negative = *first == '-';
    std::from_chars(first + (negative ? 1 : 0), text.data() + text.size(), back);
    return negative ? -back : back;
}

bool isNaN(const RyxNumber& n) { return !n.isInt && std::isnan(n.d); }

// a < b where NaN counts as greater than every number.
bool lessWithNaNHigh(const RyxNumber& a, const RyxNumber& b) {
    if (isNaN(a)) return false;
    if (isNaN(b)) return true;
    if (a.isInt && b.isInt) return a.i < b.i;
    if (a.isInt || b.isInt) {
        long double x = a.isInt ? static_cast<long double>(a.i) : a.d;
        long double y = b.isInt ? static_cast<long double>(b.i) : b.d;
        return x < y;
    }
    return a.d < b.d;
}

std::vector<base::Value> listItems(const std::optional<base::Value>& list) {
    if (!list) return {};
    return *list->asList();
}

} // namespace

std::optional<base::Value> RyxExpressionEvaluator::asList(const base::Value& value) {
    if (value.isNone()) return std::nullopt;
    if (value.isList()) return value;
    std::string text = RyxExpression::text(value);
    std::string_view trimmed = RyxText::trim(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.front() == '[') {
        auto parsed = base::parseJson(trimmed);
        if (parsed.ok() && parsed.value().isList()) return std::move(parsed).value();
    }
    std::vector<base::Value> one;
    one.push_back(value);
    return base::Value::list(std::move(one));
}

std::string RyxExpressionEvaluator::stampSeed(const RyxExprToken& name) {
    std::string seed = name.stamp;
    seed.push_back('|');
    RyxText::appendInt(seed, stampCalls_++);
    seed.push_back('|');
    RyxExpression::appendText(seed, resolver_("loop.index"));
    return seed;
}

base::Value RyxExpressionEvaluator::callFn(const RyxExprToken& name, std::span<const base::Value> args) {
    switch (name.function) {
    case RyxFunction::round: {
        checkCount(args, 1, 2, "round", "round(x) or round(x, digits)");
        double x = num(args[0]).asDouble();
        int digits = 0;
        if (args.size() == 2) {
            double d = std::round(num(args[1]).asDouble());
            digits = std::isnan(d) ? 0 : static_cast<int>(std::clamp(d, 0.0, 10.0));
        }
        return base::Value(roundTo(x, digits));
    }
    case RyxFunction::format: {
        checkCount(args, 1, 3, "format", "format(x, 'pattern', 'locale')");
        std::string pattern = args.size() >= 2 ? RyxExpression::text(args[1]) : std::string("number");
        std::optional<std::string> locale;
        if (args.size() == 3) locale = RyxExpression::text(args[2]);
        auto formatted =
            RyxExpression::format(args[0], pattern, locale ? std::optional<std::string_view>(*locale) : std::nullopt);
        if (!formatted.ok()) throw RyxFormatException(formatted.error().message);
        return base::Value(formatted.value());
    }
    case RyxFunction::min:
    case RyxFunction::max: {
        bool isMin = name.function == RyxFunction::min;
        if (args.empty()) throw RyxFormatException(isMin ? "min needs values" : "max needs values");
        RyxNumber best = num(args[0]);
        bool sawNaN = isNaN(best);
        for (std::size_t i = 1; i < args.size(); ++i) {
            RyxNumber n = num(args[i]);
            if (isNaN(n)) {
                sawNaN = true;
                continue;
            }
            bool better = isMin ? lessWithNaNHigh(n, best) : lessWithNaNHigh(best, n);
            // Of two zeros, min keeps -0.0 and max keeps 0.0.
            if (!better && n.asDouble() == 0 && best.asDouble() == 0) {
                bool nNegative = !n.isInt && std::signbit(n.d);
                bool bestNegative = !best.isInt && std::signbit(best.d);
                better = isMin ? (nNegative && !bestNegative) : (!nNegative && bestNegative);
            }
            if (better) best = n;
        }
        if (sawNaN) return base::Value(std::numeric_limits<double>::quiet_NaN());
        return numberValue(best);
    }
    case RyxFunction::clamp: {
        checkCount(args, 3, 3, "clamp", "clamp(x, lo, hi)");
        RyxNumber x = num(args[0]);
        RyxNumber lo = num(args[1]);
        RyxNumber hi = num(args[2]);
        // With lo above hi, lo wins: the lower bound is checked first.
        if (lessWithNaNHigh(x, lo)) return numberValue(lo);
        if (lessWithNaNHigh(hi, x)) return numberValue(hi);
        return numberValue(x);
    }
    case RyxFunction::append: {
        checkCount(args, 2, 3, "append", "append(list, value) or append(list, value, max)");
        std::vector<base::Value> items = listItems(asList(args[0]));
        items.push_back(args[1]);
        if (args.size() == 3) {
            double max = std::trunc(num(args[2]).asDouble());
            // A NaN limit keeps everything, like no limit.
            if (!std::isnan(max) && max >= 0 && static_cast<double>(items.size()) > max) {
                auto keep = static_cast<std::size_t>(max);
                items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - keep));
            }
        }
        return base::Value::list(std::move(items));
    }
    case RyxFunction::shuffle: {
        checkCount(args, 1, 2, "shuffle", "shuffle(list) or shuffle(list, seed)");
        std::vector<base::Value> items = listItems(asList(args[0]));
        if (args.size() == 2) {
            std::string seed = RyxExpression::text(args[1]);
            return base::Value::list(RyxRandom::shuffle(items, std::string_view(seed)));
        }
        if (name.hasStamp) {
            std::string seed = stampSeed(name);
            return base::Value::list(RyxRandom::shuffle(items, std::string_view(seed)));
        }
        return base::Value::list(RyxRandom::shuffle(items, std::nullopt));
    }
    case RyxFunction::random: {
        if (args.size() == 1 || args.size() > 3)
            throw RyxFormatException("random takes random(), random(a, b) or random(a, b, seed)");
        base::Value low;
        base::Value high;
        std::string salt;
        if (args.size() >= 2) {
            low = numberValue(num(args[0]));
            high = numberValue(num(args[1]));
        }
        if (args.size() == 3) {
            std::string seed = RyxExpression::text(args[2]);
            salt = RyxExpression::text(args[0]) + "|" + RyxExpression::text(args[1]);
            return RyxRandom::draw(low, high, std::string_view(seed), salt);
        }
        if (name.hasStamp) {
            std::string seed = stampSeed(name);
            return RyxRandom::draw(low, high, std::string_view(seed), salt);
        }
        return RyxRandom::draw(low, high, std::nullopt, salt);
    }
    case RyxFunction::smooth:
    case RyxFunction::ease: {
        bool isSmooth = name.function == RyxFunction::smooth;
        checkCount(args, 1, 2, isSmooth ? "smooth" : "ease",
                   isSmooth ? "smooth(x) or smooth(x, ms)" : "ease(x) or ease(x, ms)");
        double target = num(args[0]).asDouble();
        double ms = args.size() == 2 ? num(args[1]).asDouble() : 300.0;
        std::string key(source_);
        key.push_back('#');
        RyxText::appendInt(key, smoothCalls_++);
        return base::Value(RyxSmoother::value(key, target, ms, options_.smootherOwner));
    }
    case RyxFunction::none: break;
    }
    throw RyxFormatException("Unknown name \"" + name.text + "\"");
}

} // namespace talvoapps
