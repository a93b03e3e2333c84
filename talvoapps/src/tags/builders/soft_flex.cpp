#include "talvoapps/src/tags/builders/soft_flex.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace talvoapps {

using namespace toolkit;

namespace {

// The largest sum of flex factors a shrinking row hands out.
constexpr double kMaxTotalFlex = 1e9;

/// Remembers every child's flex factor and fit and puts them back when it goes, so a layout
/// that changes them for one run leaves the children's own settings as they were, also when the
/// run fails.
class FlexSettingsGuard {
public:
    template <typename Children>
    explicit FlexSettingsGuard(const Children& children) {
        saved_.reserve(children.size());
        for (const auto& child : children) {
            FlexParentData& data = RenderFlex::flexData(*child);
            saved_.push_back({&data, data.flex, data.fit});
        }
    }
    FlexSettingsGuard(const FlexSettingsGuard&) = delete;
    FlexSettingsGuard& operator=(const FlexSettingsGuard&) = delete;
    ~FlexSettingsGuard() {
        for (const Saved& saved : saved_) {
            saved.data->flex = saved.flex;
            saved.data->fit = saved.fit;
        }
    }

private:
    struct Saved {
        FlexParentData* data;
        std::optional<int> flex;
        FlexFit fit;
    };
    std::vector<Saved> saved_;
};

/// The column's layout object: the ordinary flex layout, with flex factors set aside while the
/// main axis is unbounded.
class RenderSoftFlex final : public RenderFlex {
public:
    using RenderFlex::RenderFlex;

    std::string debugName() const override { return "RenderSoftFlex"; }

protected:
    void performLayout() override {
        if (!unbounded(boxConstraints())) {
            layoutAsFlex();
            return;
        }
        withoutFlex([this] { layoutAsFlex(); });
    }

    Size computeDryLayout(const BoxConstraints& constraints) override {
        if (!unbounded(constraints)) return dryLayoutAsFlex(constraints);
        Size size;
        withoutFlex([&] { size = dryLayoutAsFlex(constraints); });
        return size;
    }

private:
    bool unbounded(const BoxConstraints& constraints) const {
        return direction() == Axis::vertical ? !constraints.hasBoundedHeight() : !constraints.hasBoundedWidth();
    }

    template <typename Run>
    void withoutFlex(Run&& run) {
        FlexSettingsGuard guard(children());
        for (const auto& child : children())
            if (flexOf(*child) > 0) flexData(*child).flex = 0;
        run();
    }
};

} // namespace

RenderSoftRow::~RenderSoftRow() = default;

void RenderSoftRow::performLayout() {
    layoutAsFlex();
    const BoxConstraints& constraints = boxConstraints();
    if (!constraints.hasBoundedWidth()) return;
    double natural = 0;
    for (const auto& child : children()) natural += child->size().width;
    if (natural <= constraints.maxWidth + kTolerance || natural <= 0) return;

    // Shares in hundredths of a pixel of natural width; children that were flexible already get
    // the smallest share, next to nothing beside the others. Very wide rows scale the shares
    // down so that the factors still add up within an int.
    const double perPixel = std::min(100.0, kMaxTotalFlex / natural);
    FlexSettingsGuard guard(children());
    for (const auto& child : children()) {
        FlexParentData& data = flexData(*child);
        if (data.flex.value_or(0) != 0) {
            data.flex = 1;
            continue;
        }
        data.flex = std::max(1, static_cast<int>(std::lround(child->size().width * perPixel)));
        data.fit = FlexFit::tight;
    }
    layoutAsFlex();
}

SoftRow::~SoftRow() = default;

std::unique_ptr<RenderObject> SoftRow::createRenderObject(BuildContext& context) const {
    return createFlexRenderObject<RenderSoftRow>(context, args.direction, args);
}

void SoftRow::updateRenderObject(BuildContext& context, RenderObject& renderObject) const {
    updateFlexRenderObject(context, renderObject, args.direction, args);
}

SoftFlexColumn::~SoftFlexColumn() = default;

std::unique_ptr<RenderObject> SoftFlexColumn::createRenderObject(BuildContext& context) const {
    return createFlexRenderObject<RenderSoftFlex>(context, args.direction, args);
}

void SoftFlexColumn::updateRenderObject(BuildContext& context, RenderObject& renderObject) const {
    updateFlexRenderObject(context, renderObject, args.direction, args);
}

} // namespace talvoapps
