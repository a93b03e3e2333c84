#pragma once

// DrawToolSettings: a drawing surface's tool values (pen, eraser, bucket). DrawTools: those values
// kept across a surface's rebuilds under its id, with the attribute values ("seeds") they were
// kept under, so that a rebuilt surface takes back the user's choices unless the markup changed.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/paint.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

struct DrawToolSettings {
    std::string tool = "pen"; ///< "pen", "eraser", "fill", "none" or a tool part's name
    toolkit::Color penColor{0xff000000};
    double penWidth = 3; ///< document pixels
    toolkit::StrokeCap penCap = toolkit::StrokeCap::round;
    double penAlpha = 1; ///< 0.05..1
    std::string penShape = "round";
    std::string penDynamics = "none";
    std::optional<double> penWidthMin; ///< none: 0.25 × the pen width
    std::optional<double> penWidthMax; ///< none: 1.75 × the pen width
    double penTaper = 0;
    double penHardness = 1;
    double penFlow = 1;
    double penSmoothing = 0;
    double penSpacing = 0.4; ///< fraction of the width
    double penPressureOpacity = 0;
    double eraserWidth = 24;
    double eraserAlpha = 1;
    double eraserHardness = 1;
    double eraserFlow = 1;
    std::string eraserShape = "round";
    double fillThreshold = 19; ///< percent
    double fillGrow = 3;       ///< pixels

    double widthMin() const { return penWidthMin.value_or(penWidth * 0.25); }
    double widthMax() const { return penWidthMax.value_or(penWidth * 1.75); }
    toolkit::StrokeCap eraserCap() const {
        return eraserShape == "square" ? toolkit::StrokeCap::square : toolkit::StrokeCap::round;
    }
};

/// The 23 attributes whose values the kept settings remember, in order.
inline constexpr std::array<std::string_view, 23> kDrawToolSeeds = {"colors",
                                                                    "widths",
                                                                    "eraser-width",
                                                                    "pen-shape",
                                                                    "pen-dynamics",
                                                                    "tool",
                                                                    "pen-color",
                                                                    "pen-width",
                                                                    "pen-alpha",
                                                                    "pen-taper",
                                                                    "pen-width-min",
                                                                    "pen-width-max",
                                                                    "pen-hardness",
                                                                    "pen-flow",
                                                                    "pen-smoothing",
                                                                    "pen-spacing",
                                                                    "pen-pressure-opacity",
                                                                    "eraser-alpha",
                                                                    "eraser-hardness",
                                                                    "eraser-flow",
                                                                    "eraser-shape",
                                                                    "fill-threshold",
                                                                    "fill-grow"};

struct DrawTools {
    DrawToolSettings settings;
    std::vector<std::pair<std::string, std::optional<std::string>>> seeds; ///< in kDrawToolSeeds order

    /// The kept value of one seed attribute (none when it was absent).
    std::optional<std::string> seed(std::string_view name) const {
        for (const auto& [key, value] : seeds)
            if (key == name) return value;
        return std::nullopt;
    }
};

} // namespace talvoapps
