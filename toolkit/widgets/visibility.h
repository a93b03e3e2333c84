#pragma once

// Widgets that hide their child or keep it from pointers: offstage, ignoring and absorbing pointers,
// visibility, and the keyed subtree of a list; and whether a laid-out part lies in the view.
//
// Each widget is built from its named arguments (see single_child_widget.h).

#include "toolkit/widgets/single_child_widget.h"
#include "toolkit/widgets/widget_of.h"

#include <functional>

namespace toolkit {

struct OffstageArgs {
    KeyPtr key;
    bool offstage = true;
    WidgetPtr child;
};
class Offstage final : public SingleChildWidget<Offstage, OffstageArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct IgnorePointerArgs {
    KeyPtr key;
    bool ignoring = true;
    WidgetPtr child;
};
class IgnorePointer final : public SingleChildWidget<IgnorePointer, IgnorePointerArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct AbsorbPointerArgs {
    KeyPtr key;
    bool absorbing = true;
    WidgetPtr child;
};
class AbsorbPointer final : public SingleChildWidget<AbsorbPointer, AbsorbPointerArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct VisibilityArgs {
    KeyPtr key;
    bool visible = true;
    WidgetPtr replacement;      ///< shown when hidden (an empty box when null)
    bool maintainState = false; ///< keep the hidden child mounted (offstage)
    bool maintainSize = false;  ///< keep its space (invisible, not hit)
    WidgetPtr child;
};
/// Shows its child, or when hidden the replacement, or keeps the child alive offstage.
class Visibility final : public StatelessWidget {
public:
    using Args = VisibilityArgs;
    explicit Visibility(Args a) : StatelessWidget(a.key), args(std::move(a)) {}
    static WidgetPtr make(Args a) { return std::make_shared<const Visibility>(std::move(a)); }
    WidgetPtr build(BuildContext& context) const override;
    const Args args;
};

/// Whether any of `node`'s paint bounds lies in the view as it was last laid out: inside the root
/// view and every clip above it, on no offstage branch, at the place its next paint puts it (a
/// scroll offset included). What it may paint past its bounds (a shadow) does not count. A node
/// not attached to a view is not shown.
bool shownInView(RenderObject& node);

/// The part of `rect` (in `node`'s coordinates, which it may reach past) that lies in the view as
/// `shownInView` reads it, in `node`'s coordinates; an empty rect when none of it does. Where a
/// step above turns or skews, all of `rect` counts as shown: nothing is known to lie out of view.
Rect shownPartOf(RenderObject& node, Rect rect);

struct ShownInViewArgs {
    KeyPtr key;
    /// Called, after a frame's layout and before its paint, when the child comes into the view or
    /// leaves it; the child counts as shown until told otherwise. State it changes is built and
    /// laid out before that frame paints.
    std::function<void(bool shown)> onChanged;
    WidgetPtr child;
};
/// Tells whether its child lies in the view (`shownInView`), so that work for what nobody sees
/// can wait until it comes into view, and be done in the frame that shows it.
class ShownInView final : public StatefulWidgetOf<ShownInView, ShownInViewArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

/// Gives a subtree a key without changing it (keyed children of a list that built them).
class KeyedSubtree final : public StatelessWidget {
public:
    KeyedSubtree(KeyPtr key, WidgetPtr child) : StatelessWidget(std::move(key)), child_(std::move(child)) {}
    static WidgetPtr make(KeyPtr key, WidgetPtr child) {
        return std::make_shared<const KeyedSubtree>(std::move(key), std::move(child));
    }
    /// Each child wrapped with a value key of its index, unless it has a key already.
    static WidgetList ensureUniqueKeysForList(const WidgetList& children);
    WidgetPtr build(BuildContext& context) const override { return child_; }

private:
    WidgetPtr child_;
};

} // namespace toolkit
