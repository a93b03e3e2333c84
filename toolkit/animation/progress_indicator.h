#pragma once

// Progress indicators: a linear bar and a circular ring, each determinate (a value in 0..1) or
// indeterminate (an endless motion while no value is given); the pull-to-refresh spinner (a ring
// on a small raised disc) and the ticking activity indicator. Indeterminate motions run on a
// ticker, so they stop with the TickerMode around them.

#include "toolkit/foundation/color.h"
#include "toolkit/painting/paint.h"
#include "toolkit/widgets/widget.h"

#include <optional>

namespace toolkit {

/// The default colour of a progress indicator's value (the theme's primary colour when unset).
struct ProgressIndicatorDefaults {
    static constexpr Color track{0xFFEEEEEE};
};

struct LinearProgressIndicatorArgs {
    KeyPtr key;
    /// 0..1 (clamped); none moves endlessly.
    std::optional<double> value;
    std::optional<Color> color;
    std::optional<Color> backgroundColor;
    double minHeight = 4;
};

class LinearProgressIndicator final : public StatefulWidget {
public:
    using Args = LinearProgressIndicatorArgs;
    explicit LinearProgressIndicator(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const LinearProgressIndicator>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "LinearProgressIndicator"; }
    const Args args;
};

struct CircularProgressIndicatorArgs {
    KeyPtr key;
    /// 0..1 (clamped); none spins endlessly.
    std::optional<double> value;
    std::optional<Color> color;
    /// No track is drawn when unset.
    std::optional<Color> backgroundColor;
    double strokeWidth = 4;
    StrokeCap strokeCap = StrokeCap::round;
};

/// Fills the space it is given (36 by 36 when unconstrained).
class CircularProgressIndicator final : public StatefulWidget {
public:
    using Args = CircularProgressIndicatorArgs;
    explicit CircularProgressIndicator(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const CircularProgressIndicator>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "CircularProgressIndicator"; }
    const Args args;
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
class ActivityIndicator final : public StatefulWidget {
public:
    using Args = ActivityIndicatorArgs;
    explicit ActivityIndicator(Args a) : StatefulWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const ActivityIndicator>(std::move(a)); }
    std::unique_ptr<State<>> createState() const override;
    std::string debugName() const override { return "ActivityIndicator"; }
    const Args args;
};

} // namespace toolkit
