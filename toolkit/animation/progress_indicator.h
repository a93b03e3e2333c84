#pragma once

// Progress indicators: a linear bar and a circular ring, each determinate (a value in 0..1) or
// indeterminate (an endless motion while no value is given); the pull-to-refresh spinner (a ring
// on a small raised disc) and the ticking activity indicator. Indeterminate motions run on a
// ticker, so they stop with the TickerMode around them. ProgressIndicatorTheme sets the value's
// and the tracks' colours for a subtree.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/paint.h"
#include "toolkit/widgets/widget.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

/// The default colour of a progress indicator's value (the theme's primary colour when unset).
struct ProgressIndicatorDefaults {
    static constexpr Color track{0xFFEEEEEE};
};

/// Each colour unset keeps the indicator's default.
struct ProgressIndicatorThemeData {
    std::optional<Color> color;              ///< the value; default the theme's primary colour
    std::optional<Color> linearTrackColor;   ///< default ProgressIndicatorDefaults::track
    std::optional<Color> circularTrackColor; ///< default none (no track drawn)
    friend bool operator==(const ProgressIndicatorThemeData&, const ProgressIndicatorThemeData&) = default;
};

struct ProgressIndicatorThemeArgs {
    KeyPtr key;
    ProgressIndicatorThemeData data;
    WidgetPtr child;
};

class ProgressIndicatorTheme final : public InheritedWidget {
public:
    using Args = ProgressIndicatorThemeArgs;
    explicit ProgressIndicatorTheme(Args a) : InheritedWidget(a.key, a.child), data(a.data) {}
    ~ProgressIndicatorTheme() override;
    static WidgetPtr make(Args a) { return std::make_shared<const ProgressIndicatorTheme>(std::move(a)); }
    /// The nearest data, with a dependency; all unset when there is none.
    static ProgressIndicatorThemeData of(BuildContext& context);
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override {
        return !(static_cast<const ProgressIndicatorTheme&>(oldWidget).data == data);
    }
    const ProgressIndicatorThemeData data;
};

/// Each colour unset takes the ProgressIndicatorTheme's, then the default.
struct LinearProgressIndicatorArgs {
    KeyPtr key;
    /// 0..1 (clamped); none moves endlessly.
    std::optional<double> value;
    std::optional<Color> color;
    std::optional<Color> backgroundColor;
    double minHeight = 4;
};

class LinearProgressIndicator final : public StatefulWidgetOf<LinearProgressIndicator, LinearProgressIndicatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "LinearProgressIndicator"; }
};

struct CircularProgressIndicatorArgs {
    KeyPtr key;
    /// 0..1 (clamped); none spins endlessly.
    std::optional<double> value;
    std::optional<Color> color;
    /// No track is drawn when neither this nor the theme sets one.
    std::optional<Color> backgroundColor;
    double strokeWidth = 4;
    StrokeCap strokeCap = StrokeCap::round;
};

/// Fills the space it is given (36 by 36 when unconstrained).
class CircularProgressIndicator final
    : public StatefulWidgetOf<CircularProgressIndicator, CircularProgressIndicatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "CircularProgressIndicator"; }
};

/// An indeterminate ring on a small raised white disc, 40 by 40.
struct RefreshProgressIndicator {
    static WidgetPtr make(std::optional<Color> color, std::optional<Color> backgroundColor);
};

struct ActivityIndicatorArgs {
    KeyPtr key;
    double radius = 10;
    Color color{0xFF999999};
};

/// Twelve ticks round a centre, their brightness turning once a second.
class ActivityIndicator final : public StatefulWidgetOf<ActivityIndicator, ActivityIndicatorArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "ActivityIndicator"; }
};

} // namespace toolkit
