#include "talvo_core/src/project/window_frame.h"

#include "base/value.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace talvo_core {

bool WindowFrame::isUsable() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0;
}

std::optional<WindowFrame> WindowFrame::fromJson(const base::Value& json) {
    if (!json.isMap()) return std::nullopt;
    double parts[4];
    const char* keys[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        const base::Value part = json.get(keys[i]);
        if (!part.isNumber()) return std::nullopt;
        parts[i] = part.asDouble();
    }
    WindowFrame frame{parts[0], parts[1], parts[2], parts[3]};
    if (!frame.isUsable()) return std::nullopt;
    return frame;
}

base::Value WindowFrame::toJson() const { return base::Value::map({{"x", x}, {"y", y}, {"w", w}, {"h", h}}); }

std::optional<WindowFrame> WindowFrame::fromList(const base::Value& value) {
    if (!value.isList() || value.size() != 4) return std::nullopt;
    double parts[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const base::Value& item = value.at(i);
        if (!item.isNumber()) return std::nullopt;
        parts[i] = item.asDouble();
    }
    WindowFrame frame{parts[0], parts[1], parts[2], parts[3]};
    if (!frame.isUsable()) return std::nullopt;
    return frame;
}

base::Value WindowFrame::toList() const {
    return base::Value::list({base::Value(x), base::Value(y), base::Value(w), base::Value(h)});
}

WindowFrame WindowFrame::intersect(const WindowFrame& other) const {
    double left = std::max(x, other.x);
    double top = std::max(y, other.y);
    double width = std::min(x + w, other.x + other.w) - left;
    double height = std::min(y + h, other.y + other.h) - top;
    return {left, top, std::max(0.0, width), std::max(0.0, height)};
}

std::string WindowFrame::toString() const {
    std::ostringstream out;
    out << "WindowFrame(" << x << ", " << y << ", " << w << "x" << h << ")";
    return out.str();
}

std::optional<WindowFrame> restorableFrame(const WindowFrame& saved, const std::vector<WindowFrame>& monitors) {
    std::vector<WindowFrame> usable;
    std::copy_if(monitors.begin(), monitors.end(), std::back_inserter(usable),
                 [](const WindowFrame& m) { return m.isUsable(); });
    if (!saved.isUsable() || usable.empty()) return std::nullopt;

    const double minOverlapW = std::min(saved.w, 120.0);
    const double minOverlapH = std::min(saved.h, 120.0);
    const WindowFrame* chosen = nullptr;
    double bestArea = 0;
    for (const auto& monitor : usable) {
        WindowFrame overlap = saved.intersect(monitor);
        if (overlap.w < minOverlapW || overlap.h < minOverlapH) continue;
        double area = overlap.w * overlap.h;
        if (!chosen || area > bestArea) {
            chosen = &monitor;
            bestArea = area;
        }
    }

    const WindowFrame& target = chosen ? *chosen : usable.front();
    double width = std::clamp(saved.w, std::min(target.w, 800.0), target.w);
    double height = std::clamp(saved.h, std::min(target.h, 560.0), target.h);
    if (chosen) {
        double x = std::clamp(saved.x, target.x, target.x + target.w - width);
        double y = std::clamp(saved.y, target.y, target.y + target.h - height);
        return WindowFrame{x, y, width, height};
    }
    return WindowFrame{target.x + (target.w - width) / 2, target.y + (target.h - height) / 2, width, height};
}

} // namespace talvo_core
