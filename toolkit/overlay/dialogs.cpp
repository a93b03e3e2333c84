#include "toolkit/overlay/dialogs.h"

#include "toolkit/animation/animations.h"
#include "toolkit/animation/transitions.h"
#include "toolkit/animation/tween.h"
#include "toolkit/widgets/basic.h"

namespace toolkit {

WidgetPtr DialogRoute::buildPage(BuildContext& context) {
    return Center::make({.child = args.builder ? args.builder(context) : nullptr});
}

WidgetPtr DialogRoute::buildTransitions(BuildContext&, const AnimationPtr<double>& animation, const WidgetPtr& child) {
    auto eased = std::make_shared<CurvedAnimation>(animation, Curves::easeOut);
    return FadeTransition::make({.opacity = eased, .child = child});
}

WidgetPtr ModalBottomSheetRoute::buildPage(BuildContext& context) {
    return args.builder ? args.builder(context) : SizedBox::shrink();
}

WidgetPtr ModalBottomSheetRoute::buildTransitions(BuildContext&, const AnimationPtr<double>& animation,
                                                  const WidgetPtr& child) {
    auto slide = std::make_shared<const Tween<Offset>>(Offset{0, 1}, Offset{0, 0});
    // The slide is a fraction of the sheet's own height, so it wraps the sheet inside the Align.
    return Align::make({.alignment = Alignment::bottomCenter(),
                        .child = SlideTransition::make({.position = toolkit::animate<Offset>(slide, animation),
                                                        .child = child})});
}

} // namespace toolkit
