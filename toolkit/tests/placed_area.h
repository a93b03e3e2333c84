#pragma once

// An area drawn away from the window's origin and at another scale, as a drawn device holds its
// screen: for tests of what places itself in an overlay inside it by other widgets' places on screen.

#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>

namespace toolkit::testing {

/// Where the area is drawn: its top-left corner on screen and its scale.
struct Placing {
    const char* name;
    Offset at;
    double scale;
};

inline constexpr Placing kPlacings[] = {
    {"at the origin", {0, 0}, 1},
    {"padded", {100, 60}, 1},
    {"padded and drawn at half size", {100, 60}, 0.5},
};

/// `child` laid out at `area` and drawn at `p.scale` with its top-left corner at `p.at`.
inline WidgetPtr placedArea(const Placing& p, Size area, WidgetPtr child) {
    return Align::make(
        {.alignment = Alignment::topLeft(),
         .child = Padding::make(
             {.padding = EdgeInsets::only(p.at.dx, p.at.dy, 0, 0),
              .child = SizedBox::make(
                  {.width = area.width * p.scale,
                   .height = area.height * p.scale,
                   .child = FittedBox::make(
                       {.fit = BoxFit::fill,
                        .child = SizedBox::make({.width = area.width, .height = area.height, .child = child})})})})});
}

/// A test name for a placing ("padded_and_drawn_at_half_size").
inline std::string placingName(const ::testing::TestParamInfo<Placing>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == ' ') c = '_';
    return name;
}

inline void expectNearRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.left, expected.left, 0.5) << what;
    EXPECT_NEAR(actual.top, expected.top, 0.5) << what;
    EXPECT_NEAR(actual.right, expected.right, 0.5) << what;
    EXPECT_NEAR(actual.bottom, expected.bottom, 0.5) << what;
}

} // namespace toolkit::testing
