/*
 * Chooses which text controller and focus node a field edits, listens to both, and wraps a field
 * in its pointer region. bind() can be called again whenever the owner's objects may have changed;
 * it listens anew only if either differs. It must run before controller() or focusNode(), which
 * dereference what it stored.
 */
#include "toolkit/controls/field_input.h"

#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/gesture_detector.h"

namespace toolkit {

bool FieldInput::bind(TextEditingController* controller, FocusNode* focusNode, std::string_view initialText,
                      std::function<void()> onChange) {
    // Created at most once and then kept, so initialText counts only here, and a field that goes
    // back from an owner's controller finds its earlier text.
    if (!controller && !ownController_)
        ownController_ = std::make_unique<TextEditingController>(std::string(initialText));
    if (!focusNode && !ownFocusNode_) ownFocusNode_ = std::make_unique<FocusNode>();
    TextEditingController* nextController = controller ? controller : ownController_.get();
    FocusNode* nextFocus = focusNode ? focusNode : ownFocusNode_.get();
    // With the same pair, the listeners stay as they are and the new onChange is dropped.
    if (nextController == controller_ && nextFocus == focusNode_) return false;
    controller_ = nextController;
    focusNode_ = nextFocus;
    // Copied here because the next line moves it away.
    controllerListener_ = base::ListenerHandle(*controller_, onChange);
    focusListener_ = base::ListenerHandle(*focusNode_, std::move(onChange));
    return true;
}

void FieldInput::unbind() {
    controllerListener_.reset();
    focusListener_.reset();
}

WidgetPtr fieldPointerRegion(FieldPointerArgs args) {
    auto onHover = args.onHover;
    auto onPress = args.onPress;
    return RepaintBoundary::make({.child = MouseRegion::make({
                                      .onEnter = [onHover](const PointerEvent&) { onHover(true); },
                                      .onExit = [onHover](const PointerEvent&) { onHover(false); },
                                      .cursor = args.cursor,
                                      .opaque = false,
                                      .child = Listener::make({
                                          .onPointerDown = [onPress](const PointerEvent&) { onPress(); },
                                          .behavior = HitTestBehavior::opaque,
                                          .child = args.child,
                                      }),
                                  })});
}

} // namespace toolkit
