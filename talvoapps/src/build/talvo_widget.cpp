#include "talvoapps/src/build/talvo_widget.h"

#include "toolkit/widgets/sized_box.h"

namespace talvoapps {

TalvoWidget::TalvoWidget(TalvoWidgetArgs a) : args(std::move(a)) {}

TalvoWidget::~TalvoWidget() = default;

toolkit::WidgetPtr TalvoWidget::create(TalvoWidgetArgs args) {
    return std::make_shared<const TalvoWidget>(std::move(args));
}

toolkit::WidgetPtr TalvoWidget::plain(TalvoWidgetPlainArgs plainArgs) {
    TalvoWidgetArgs args;
    args.element.kind = MarkupNode::Kind::element;
    args.element.name = std::move(plainArgs.tag);
    args.element.attributes = std::move(plainArgs.attributes);
    args.child = std::move(plainArgs.child);
    args.tagData = std::move(plainArgs.tagData);
    auto view = std::make_shared<TalvoWidget>(std::move(args));
    view->actions_ = std::move(plainArgs.actions);
    view->plain_ = true;
    return view;
}

toolkit::WidgetPtr TalvoWidget::build(toolkit::BuildContext&) const {
    return args.child ? args.child : toolkit::SizedBox::shrink();
}

} // namespace talvoapps
