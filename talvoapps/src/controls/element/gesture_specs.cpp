#include "talvoapps/src/controls/element/gesture_specs.h"

#include "talvoapps/src/controls/language/style_numbers.h"

#include "base/ascii.h"

#include <algorithm>
#include <array>
#include <utility>

namespace talvoapps {

namespace {

constexpr std::array<std::pair<std::string_view, double>, 4> kShakeSizes = {{
    {"sm", 8.0},
    {"md", 15.0},
    {"lg", 25.0},
    {"xl", 40.0},
}};

constexpr double kDefaultShake = 15.0;
constexpr double kSmallestShake = 3.0;

std::optional<double> shakeSize(std::string_view part) {
    for (const auto& [name, threshold] : kShakeSizes)
        if (part == name) return threshold;
    return std::nullopt;
}

} // namespace

std::optional<double> modifierNumber(std::string_view text) { return StyleNumbers::decimal(base::trimAscii(text)); }

std::optional<PinchSpec> PinchSpec::parse(std::string_view modifier) {
    modifier = base::trimAscii(modifier);
    if (modifier.empty()) return PinchSpec{};
    std::optional<std::string> direction;
    std::optional<double> number;
    for (std::string_view part : base::splitAt(modifier, '.')) {
        if (part == "in" || part == "out") {
            if (direction) return std::nullopt;
            direction = std::string(part);
            continue;
        }
        std::optional<double> value = modifierNumber(part);
        if (!value || number || *value <= 0) return std::nullopt;
        number = value;
    }
    if (!number) return PinchSpec{.direction = std::move(direction), .threshold = std::nullopt};
    const double threshold = *number / 100;
    const std::string implied = threshold >= 1 ? "out" : "in";
    if (direction && *direction != implied) return std::nullopt;
    return PinchSpec{.direction = implied, .threshold = threshold};
}

bool PinchSpec::matches(double scale) const {
    if (direction == "out") return scale >= threshold.value_or(1.1);
    if (direction == "in") return scale <= threshold.value_or(0.9);
    return scale >= 1.1 || scale <= 0.9;
}

TwistSpec TwistSpec::parse(std::string_view modifier) {
    std::optional<double> value = modifierNumber(modifier);
    if (value && *value > 0) return TwistSpec{.degrees = value};
    return TwistSpec{};
}

bool TwistSpec::matches(double rotationDegrees) const { return std::abs(rotationDegrees) >= threshold(); }

std::optional<TapBandSpec> TapBandSpec::parse(std::string_view modifier) {
    std::optional<bool> hard;
    std::optional<double> number;
    for (std::string_view part : base::splitAt(modifier, '.')) {
        if (part == "soft" || part == "hard") {
            if (hard) return std::nullopt;
            hard = part == "hard";
            continue;
        }
        std::optional<double> value = modifierNumber(part);
        if (!value || number) return std::nullopt;
        number = std::clamp(*value, 0.0, 100.0);
    }
    if (!hard && !number) return std::nullopt;
    return TapBandSpec{.hard = hard.value_or(true), .threshold = number.value_or(50)};
}

bool TapBandSpec::isBandModifier(std::optional<std::string_view> qualifier) {
    if (!qualifier) return false;
    return *qualifier == "soft" || *qualifier == "hard" || modifierNumber(*qualifier).has_value();
}

std::optional<ShakeSpec> ShakeSpec::parse(std::string_view modifier) {
    modifier = base::trimAscii(modifier);
    if (modifier.empty()) return ShakeSpec{};
    std::optional<std::string> axis;
    std::optional<double> threshold;
    for (std::string_view part : base::splitAt(modifier, '.')) {
        if (part == "x" || part == "y" || part == "z") {
            if (axis) return std::nullopt;
            axis = std::string(part);
            continue;
        }
        std::optional<double> value = shakeSize(part);
        if (!value) {
            value = modifierNumber(part);
            if (value) value = std::max(*value, kSmallestShake);
        }
        if (!value || threshold) return std::nullopt;
        threshold = value;
    }
    return ShakeSpec{.axis = std::move(axis), .threshold = threshold.value_or(kDefaultShake)};
}

std::optional<int> fingerCountOf(std::optional<std::string_view> qualifier) {
    if (!qualifier || !qualifier->ends_with("fingers")) return std::nullopt;
    std::string_view digits = qualifier->substr(0, qualifier->size() - 7);
    if (digits.empty() || digits.size() > 3 || !StyleNumbers::isDigits(digits)) return std::nullopt;
    int count = 0;
    for (char c : digits) count = count * 10 + (c - '0');
    if (count < 2 || count > 5) return std::nullopt;
    return count;
}

EagerScaleGestureRecognizer::EagerScaleGestureRecognizer() = default;
EagerScaleGestureRecognizer::~EagerScaleGestureRecognizer() = default;

void EagerScaleGestureRecognizer::addAllowedPointer(const toolkit::PointerEvent& down) {
    ScaleGestureRecognizer::addAllowedPointer(down);
    ++pointerCount_;
    if (pointerCount_ > 1) resolve(toolkit::GestureDisposition::accepted);
}

void EagerScaleGestureRecognizer::didStopTrackingLastPointer(int pointer) {
    pointerCount_ = 0;
    ScaleGestureRecognizer::didStopTrackingLastPointer(pointer);
}

} // namespace talvoapps
