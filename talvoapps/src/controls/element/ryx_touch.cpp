#include "talvoapps/src/controls/element/ryx_touch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace talvoapps {

namespace {

template <typename List>
auto findPointer(List& list, int pointer) {
    return std::find_if(list.begin(), list.end(), [pointer](const auto& entry) { return entry.first == pointer; });
}

toolkit::Offset meanOf(const std::vector<toolkit::Offset>& positions) {
    if (positions.empty()) return toolkit::Offset::zero();
    toolkit::Offset sum;
    for (const toolkit::Offset& position : positions) sum = sum + position;
    return {sum.dx / static_cast<double>(positions.size()), sum.dy / static_cast<double>(positions.size())};
}

double spanOf(const std::vector<std::pair<int, toolkit::Offset>>& points) {
    return (points[1].second - points[0].second).distance();
}

std::string decimalText(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

void RyxTouchSequence::down(int pointer, toolkit::Offset position, Time time) {
    if (points_.empty()) {
        maxTouches_ = 0;
        firstDownAt_ = time;
        firstUpAt_.reset();
        startSpan_.reset();
        currentSpan_.reset();
        maxTravel_ = 0;
    }
    if (auto it = findPointer(points_, pointer); it != points_.end()) {
        it->second = position;
        findPointer(starts_, pointer)->second = position;
    } else {
        points_.emplace_back(pointer, position);
        starts_.emplace_back(pointer, position);
    }
    lastDownAt_ = time;
    maxTouches_ = std::max(maxTouches_, static_cast<int>(points_.size()));
    if (points_.size() == 2) startSpan_ = currentSpan_ = spanOf(points_);
}

bool RyxTouchSequence::move(int pointer, toolkit::Offset position) {
    auto it = findPointer(points_, pointer);
    if (it == points_.end()) return false;
    it->second = position;
    maxTravel_ = std::max(maxTravel_, (position - findPointer(starts_, pointer)->second).distance());
    if (points_.size() == 2) currentSpan_ = spanOf(points_);
    return true;
}

bool RyxTouchSequence::beginUp(int pointer, Time time) {
    if (findPointer(points_, pointer) == points_.end()) return false;
    if (!firstUpAt_) firstUpAt_ = time;
    return true;
}

std::optional<int> RyxTouchSequence::endUp(int pointer, Time, bool cancelled) {
    if (auto it = findPointer(points_, pointer); it != points_.end()) points_.erase(it);
    if (auto it = findPointer(starts_, pointer); it != starts_.end()) starts_.erase(it);
    if (cancelled) maxTouches_ = 0;
    if (!points_.empty() || maxTouches_ <= 1) return std::nullopt;
    const int fingers = maxTouches_;
    maxTouches_ = 0;
    return fingers;
}

bool RyxTouchSequence::tapped(Time time) const {
    if (!firstDownAt_ || !lastDownAt_ || !firstUpAt_) return false;
    if (*lastDownAt_ - *firstDownAt_ > kTogether) return false;
    if (time - *firstUpAt_ > kTogether) return false;
    if (time - *firstDownAt_ > kTapLength) return false;
    if (maxTravel_ > kTapTravel) return false;
    if (startSpan_ && *startSpan_ > 0 && currentSpan_ && std::abs(*currentSpan_ / *startSpan_ - 1) >= kTapSpread)
        return false;
    return true;
}

toolkit::Offset RyxTouchSequence::focal() const {
    std::vector<toolkit::Offset> positions;
    positions.reserve(points_.size());
    for (const auto& [pointer, position] : points_) positions.push_back(position);
    return meanOf(positions);
}

toolkit::Offset RyxTouchSequence::downFocal() const { return meanOf(downPoints_); }

double oneDecimal(double value) { return std::strtod(decimalText(value).c_str(), nullptr); }

std::string touchPointsJson(const std::vector<std::pair<int, toolkit::Offset>>& points) {
    std::string json = "[";
    for (const auto& [pointer, position] : points) {
        if (json.size() > 1) json += ',';
        json += "{\"x\":" + decimalText(position.dx) + ",\"y\":" + decimalText(position.dy) +
                ",\"id\":" + std::to_string(pointer) + "}";
    }
    return json + "]";
}

base::Hook<std::optional<toolkit::Offset>(std::string_view, toolkit::Offset)>& touchOnDrawing() {
    static base::Hook<std::optional<toolkit::Offset>(std::string_view, toolkit::Offset)> hook(
        "touchOnDrawing",
        [](std::string_view, toolkit::Offset) -> std::optional<toolkit::Offset> { return std::nullopt; });
    return hook;
}

double SwipeVerdict::axisSpeed() const { return horizontal ? std::abs(dx) : std::abs(dy); }

bool SwipeVerdict::firesFor(std::string_view name) const {
    if (name == "swipe") return any();
    if (name == "swipeleft") return left;
    if (name == "swiperight") return right;
    if (name == "swipeup") return up;
    if (name == "swipedown") return down;
    return false;
}

bool SwipeVerdict::passesQualifier(std::optional<std::string_view> qualifier) const {
    if (qualifier == "fast") return axisSpeed() >= 500;
    if (qualifier == "slow") return axisSpeed() <= 300;
    return true;
}

SwipeVerdict classifySwipe(toolkit::Offset velocity, double threshold) {
    SwipeVerdict verdict;
    const double vx = velocity.dx, vy = velocity.dy;
    verdict.horizontal = std::abs(vx) > std::abs(vy);
    verdict.left = verdict.horizontal && vx < -threshold;
    verdict.right = verdict.horizontal && vx > threshold;
    verdict.up = !verdict.horizontal && vy < -threshold;
    verdict.down = !verdict.horizontal && vy > threshold;
    verdict.angle = std::fmod(std::fmod(toDegrees(std::atan2(vy, vx)) + 90, 360) + 360, 360);
    verdict.speed = std::sqrt(vx * vx + vy * vy);
    verdict.dx = vx;
    verdict.dy = vy;
    return verdict;
}

double toDegrees(double radians) { return radians * 180 / std::numbers::pi; }

double wrapDegrees(double degrees) {
    double r = std::fmod(degrees + 180, 360);
    if (r < 0) r += 360;
    r -= 180;
    if (r <= -180) r += 360;
    return r;
}

ScaleKind scaleWinner(double scale, double rotationRadians) {
    const double s = scale > 0 ? scale : 1;
    return std::abs(std::log(s)) >= std::abs(rotationRadians) ? ScaleKind::pinch : ScaleKind::twist;
}

} // namespace talvoapps
