#pragma once

// QuarterTurn: its child turned a quarter turn clockwise, laid out with the constraints flipped
// so that the turned child takes its real room (a label that reads from top to bottom).

#include "toolkit/widgets/single_child_widget.h"

namespace corvane {

struct QuarterTurnArgs {
    toolkit::KeyPtr key;
    toolkit::WidgetPtr child;
};

class QuarterTurn final : public toolkit::SingleChildWidget<QuarterTurn, QuarterTurnArgs> {
public:
    using SingleChildWidget::SingleChildWidget;
    std::unique_ptr<toolkit::RenderObject> createRenderObject(toolkit::BuildContext& context) const override;
};

} // namespace corvane
