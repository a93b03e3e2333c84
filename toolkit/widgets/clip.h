/*
 * Each widget pairs an argument struct with a class that adds only its render hooks, defined in
 * clip.cpp. The structs differ in the shape their clipper yields and in the default edge quality.
 */
#pragma once

// Widgets that clip their child to a rectangle, a rounded rectangle, an oval or a path.
//
// Each widget is built from its named arguments (see single_child_widget.h).

#include "toolkit/foundation/border_radius.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/single_child_widget.h"

namespace toolkit {

// Callers such as Container fill these structs with designated initializers, which must follow
// declaration order, so reordering the fields breaks them.
struct ClipRectArgs {
    KeyPtr key;
    std::shared_ptr<const CustomClipper<Rect>> clipper;
    // Hard edges are the default for the rectangle alone; the curved and free shapes default to
    // anti-aliasing.
    Clip clipBehavior = Clip::hardEdge;
    WidgetPtr child;
};
class ClipRect final : public SingleChildWidget<ClipRect, ClipRectArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipRRectArgs {
    KeyPtr key;
    BorderRadius borderRadius;
    std::shared_ptr<const CustomClipper<RRect>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipRRect final : public SingleChildWidget<ClipRRect, ClipRRectArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipOvalArgs {
    KeyPtr key;
    // An oval is described by a rectangle, so it takes the same clipper type as ClipRect.
    std::shared_ptr<const CustomClipper<Rect>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipOval final : public SingleChildWidget<ClipOval, ClipOvalArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

struct ClipPathArgs {
    KeyPtr key;
    std::shared_ptr<const CustomClipper<Path>> clipper;
    Clip clipBehavior = Clip::antiAlias;
    WidgetPtr child;
};
class ClipPath final : public SingleChildWidget<ClipPath, ClipPathArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    TOOLKIT_RENDER_WIDGET_HOOKS;
};

} // namespace toolkit
