#pragma once

// Container: the usual composition of alignment, padding, clip, decoration, size constraints,
// margin and transform around one child, built from the basic widgets.

#include "toolkit/foundation/alignment.h"
#include "toolkit/foundation/color.h"
#include "toolkit/foundation/edge_insets.h"
#include "toolkit/foundation/matrix4.h"
#include "toolkit/painting/box_decoration.h"
#include "toolkit/rendering/box_constraints.h"
#include "toolkit/rendering/painting_context.h"
#include "toolkit/widgets/framework.h"
#include "toolkit/widgets/widget_of.h"

#include <optional>

namespace toolkit {

struct ContainerArgs {
    KeyPtr key;
    std::optional<Alignment> alignment;
    std::optional<EdgeInsets> padding;
    std::optional<Color> color; ///< shorthand for a decoration with only a colour
    std::optional<BoxDecoration> decoration;
    std::optional<BoxDecoration> foregroundDecoration;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<BoxConstraints> constraints;
    std::optional<EdgeInsets> margin;
    std::optional<Matrix4> transform;
    std::optional<Alignment> transformAlignment;
    Clip clipBehavior = Clip::none; ///< clips the child to the decoration's shape
    WidgetPtr child;
};

class Container final : public StatelessWidgetOf<Container, ContainerArgs> {
public:
    using StatelessWidgetOf::StatelessWidgetOf;
    WidgetPtr build(BuildContext& context) const override;
};

} // namespace toolkit
