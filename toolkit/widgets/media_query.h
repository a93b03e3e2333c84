#pragma once

// MediaQuery: what the host knows about the view — logical size, device pixel ratio, text
// scale, light or dark platform, and the insets taken by system UI — for its subtree.

#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/geometry.h"
#include "toolkit/widgets/framework.h"

namespace toolkit {

enum class Brightness { light, dark };

struct MediaQueryData {
    Size size{0, 0};             ///< the view, logical pixels
    double devicePixelRatio = 1; ///< device pixels per logical pixel
    double textScaleFactor = 1;
    Brightness platformBrightness = Brightness::light;
    EdgeInsets padding;     ///< parts hidden by system UI, less the keyboard
    EdgeInsets viewInsets;  ///< parts covered by the keyboard and the like
    EdgeInsets viewPadding; ///< parts hidden by system UI, whatever covers them

    friend bool operator==(const MediaQueryData&, const MediaQueryData&) = default;
};

struct MediaQueryArgs {
    KeyPtr key;
    MediaQueryData data;
    WidgetPtr child;
};

class MediaQuery final : public InheritedWidget {
public:
    using Args = MediaQueryArgs;
    explicit MediaQuery(Args a) : InheritedWidget(a.key, a.child), data(a.data) {}
    static WidgetPtr make(Args a) { return std::make_shared<const MediaQuery>(std::move(a)); }

    /// The nearest data, with a dependency; default data when there is no MediaQuery above.
    static const MediaQueryData& of(BuildContext& context);
    static const MediaQueryData* maybeOf(BuildContext& context);
    static Size sizeOf(BuildContext& context) { return of(context).size; }
    static double textScaleFactorOf(BuildContext& context) { return of(context).textScaleFactor; }
    static Brightness platformBrightnessOf(BuildContext& context) { return of(context).platformBrightness; }
    bool updateShouldNotify(const InheritedWidget& oldWidget) const override;

    const MediaQueryData data;
};

} // namespace toolkit
