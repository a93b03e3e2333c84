#pragma once

// Small boxes shared by the rendering tests.

#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/proxy_box.h"

#include <memory>
#include <optional>

namespace toolkit::testing {

/// A box that prefers a size (either axis may be left open) and counts its layouts and
/// intrinsic queries; an optional baseline.
class TestBox : public RenderConstrainedBox {
public:
    explicit TestBox(std::optional<double> width = std::nullopt, std::optional<double> height = std::nullopt,
                     std::optional<double> baseline = std::nullopt)
        : RenderConstrainedBox(BoxConstraints::tightFor(width, height)), baseline_(baseline) {}

    int layouts = 0;
    int intrinsicQueries = 0;

protected:
    void performLayout() override {
        ++layouts;
        RenderConstrainedBox::performLayout();
    }
    double computeMaxIntrinsicWidth(double height) override {
        ++intrinsicQueries;
        return RenderConstrainedBox::computeMaxIntrinsicWidth(height);
    }
    std::optional<double> computeDistanceToActualBaseline(TextBaseline) override { return baseline_; }

private:
    std::optional<double> baseline_;
};

inline std::unique_ptr<TestBox> box(std::optional<double> w, std::optional<double> h = std::nullopt) {
    return std::make_unique<TestBox>(w, h);
}

} // namespace toolkit::testing
