#pragma once

// Box constraints: the width and height ranges a parent gives a child box.

#include "toolkit/foundation/geometry.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace toolkit {

struct EdgeInsets;

inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

/// What a parent hands a child for layout. Boxes use BoxConstraints; other protocols
/// (slivers) derive their own.
class Constraints {
public:
    virtual ~Constraints();
    virtual bool isTight() const = 0;
    virtual bool isNormalized() const = 0;
};

/// Width and height ranges in logical pixels; maxima may be infinite.
class BoxConstraints final : public Constraints {
public:
    BoxConstraints() = default;
    BoxConstraints(double minW, double maxW, double minH, double maxH)
        : minWidth(minW), maxWidth(maxW), minHeight(minH), maxHeight(maxH) {}

    static BoxConstraints tight(Size size) { return {size.width, size.width, size.height, size.height}; }
    /// Tight on the given axes, unconstrained (0..∞) on the others.
    static BoxConstraints tightFor(std::optional<double> width = std::nullopt,
                                   std::optional<double> height = std::nullopt);
    /// Tight on the given finite axes, loose (0..∞) on infinite or absent ones.
    static BoxConstraints tightForFinite(double width = kInfinity, double height = kInfinity);
    static BoxConstraints loose(Size size) { return {0, size.width, 0, size.height}; }
    /// As big as possible: tight to the given axes, else infinite.
    static BoxConstraints expand(std::optional<double> width = std::nullopt,
                                 std::optional<double> height = std::nullopt);

    bool isTight() const override { return hasTightWidth() && hasTightHeight(); }
    bool isNormalized() const override;
    bool hasTightWidth() const { return minWidth >= maxWidth; }
    bool hasTightHeight() const { return minHeight >= maxHeight; }
    bool hasBoundedWidth() const { return maxWidth < kInfinity; }
    bool hasBoundedHeight() const { return maxHeight < kInfinity; }
    bool hasInfiniteWidth() const { return minWidth >= kInfinity; }
    bool hasInfiniteHeight() const { return minHeight >= kInfinity; }

    // Inline: every layout asks. The minimum wins when the range is inverted, so that
    // constraints built from bad input never hit undefined behaviour.
    double constrainWidth(double width = kInfinity) const { return std::max(minWidth, std::min(width, maxWidth)); }
    double constrainHeight(double height = kInfinity) const { return std::max(minHeight, std::min(height, maxHeight)); }
    Size constrain(Size size) const { return {constrainWidth(size.width), constrainHeight(size.height)}; }
    /// The size that fits these constraints keeping the aspect ratio of `size` where possible.
    Size constrainSizeAndAttemptToPreserveAspectRatio(Size size) const;
    Size biggest() const { return {constrainWidth(), constrainHeight()}; }
    Size smallest() const { return {constrainWidth(0), constrainHeight(0)}; }
    bool isSatisfiedBy(Size size) const;

    BoxConstraints deflate(const EdgeInsets& insets) const;
    BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
    /// These constraints clamped into `other`'s ranges.
    BoxConstraints enforce(const BoxConstraints& other) const;
    BoxConstraints tighten(std::optional<double> width = std::nullopt,
                           std::optional<double> height = std::nullopt) const;
    BoxConstraints widthConstraints() const { return {minWidth, maxWidth, 0, kInfinity}; }
    BoxConstraints heightConstraints() const { return {0, kInfinity, minHeight, maxHeight}; }
    BoxConstraints flipped() const { return {minHeight, maxHeight, minWidth, maxWidth}; }
    BoxConstraints copyWith(std::optional<double> minW, std::optional<double> maxW, std::optional<double> minH,
                            std::optional<double> maxH) const;

    bool operator==(const BoxConstraints& o) const {
        return minWidth == o.minWidth && maxWidth == o.maxWidth && minHeight == o.minHeight && maxHeight == o.maxHeight;
    }
    bool operator!=(const BoxConstraints& o) const { return !(*this == o); }
    std::string toString() const;

    double minWidth = 0;
    double maxWidth = kInfinity;
    double minHeight = 0;
    double maxHeight = kInfinity;
};

} // namespace toolkit
