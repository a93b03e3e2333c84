#pragma once

// What the editing fields of this family share: the text and focus they edit (the owner's
// controller and focus node when given, else their own) and the pointer region around them
// (hover tracking, the cursor, and a press that focuses the field).

#include "toolkit/focus/focus_manager.h"
#include "toolkit/gestures/mouse_cursor.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/framework.h"

#include <functional>
#include <memory>
#include <string_view>

namespace toolkit {

class FieldInput {
public:
    /// Edits `controller` and takes the focus through `focusNode`; for either left null, an own
    /// one (the own controller starting with `initialText`). `onChange` runs on every change of
    /// the text or the focus. True when the objects edited changed (and on the first call).
    bool bind(TextEditingController* controller, FocusNode* focusNode, std::string_view initialText,
              std::function<void()> onChange);
    /// Stops listening (call from dispose).
    void unbind();
    TextEditingController& controller() const { return *controller_; }
    FocusNode& focusNode() const { return *focusNode_; }

private:
    std::unique_ptr<TextEditingController> ownController_;
    std::unique_ptr<FocusNode> ownFocusNode_;
    TextEditingController* controller_ = nullptr;
    FocusNode* focusNode_ = nullptr;
    base::ListenerHandle controllerListener_; ///< safe should the controller go first
    base::ListenerHandle focusListener_;
};

struct FieldPointerArgs {
    std::function<void(bool hovered)> onHover;
    /// A press anywhere on the field (not only on its text).
    std::function<void()> onPress;
    MouseCursor cursor = MouseCursor::text;
    WidgetPtr child;
};

/// The field's pointer region: hover, cursor and press, on a layer of its own so that a hover
/// repaints the field alone.
WidgetPtr fieldPointerRegion(FieldPointerArgs args);

} // namespace toolkit
