#pragma once

// FixedSpec: where an element of a fixed layer sits (offsets from the screen's edges and whether it
// bleeds under the top or bottom safe area), read from a style's "fixed" token family or from the
// "fixed" map the document build keeps on a record. FixedPortal lifts an element out of the flow
// into that layer.
//
// FixedPortal is the smallest form the build needs until the screen's fixed layer arrives: it
// keeps its arguments and shows its child in place.

#include "talvoapps/src/controls/records/tag_data.h"

#include "talvoapps/src/assembly/apps_build_layers.h"

#include "base/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct FixedSpec {
    std::optional<double> top;    // logical pixels from the top edge
    std::optional<double> bottom; // logical pixels from the bottom edge
    std::optional<double> left;
    std::optional<double> right;
    bool bleedTop = false;    // reaches under the top safe area
    bool bleedBottom = false; // reaches under the bottom safe area

    bool operator==(const FixedSpec&) const = default;

    struct Extracted;
    /// No placement and the style unchanged without a "fixed" token; else the offsets of the
    /// "top-N", "bottom-N", "left-N", "right-N" tokens (N a possibly negative decimal) and the
    /// other tokens joined by blanks.
    static Extracted extract(std::string_view style);
    /// A placement from a map with the six keys (flags true only when true); none for a non-map.
    static std::optional<FixedSpec> fromMap(const base::Value& value);
    /// Whether a blank-separated token is "fixed".
    static bool hasToken(std::string_view style);
    /// Numeric "top", "bottom", "left", "right" attributes override the offsets.
    static FixedSpec withAttributes(FixedSpec spec, const TagAttributes& attributes);
    /// "bleed-top" and "bleed-bottom" tokens turn the flags on.
    static FixedSpec withBleed(FixedSpec spec, std::optional<std::string_view> style);

    /// The map with "top", "bottom", "left", "right" (numbers or none), "bleedTop", "bleedBottom".
    base::Value toMap() const;
};

struct FixedSpec::Extracted {
    std::optional<FixedSpec> spec;
    std::string style; // the tokens left once the placement is taken out
};

struct FixedPortalArgs {
    toolkit::WidgetPtr child;
    FixedSpec placement;
    std::optional<std::string> id;
};

/// Lifts its child out of the flow into a fixed layer of the screen.
class FixedPortal final : public BuildLayer<FixedPortal, FixedPortalArgs> {
public:
    using BuildLayer::BuildLayer;
    std::string debugName() const override { return "FixedPortal"; }
};

} // namespace talvoapps
