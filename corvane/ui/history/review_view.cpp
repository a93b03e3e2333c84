/*
 * Builds a framed panel for one past version: a tinted bar with its title and two buttons, above
 * either the file's diff or a spinner. Everything comes from the arguments and no state is kept,
 * so the owner moves the panel from loading to loaded by passing new arguments with the lines
 * filled in. The buttons hand over the owner's callbacks unchanged.
 */
#include "corvane/ui/history/review_view.h"

#include "corvane/ui/history/file_diff_view.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "toolkit/animation/progress_indicator.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

namespace corvane {

ReviewView::~ReviewView() = default;

toolkit::WidgetPtr ReviewView::build(toolkit::BuildContext&) const {
    const ReviewViewArgs& a = args;
    toolkit::TextSpan title("Looking at ", {.color = Talvo::text(), .fontSize = 13});
    // The nested spans set just what differs from the title's base style: the weight for the
    // message, the colour for the summary.
    title.children.emplace_back("\u201c" + a.entry.message + "\u201d",
                                toolkit::TextStyle{.fontWeight = toolkit::FontWeight::bold});
    // The summary is computed from the diff, so it is left out while the lines are still loading.
    if (a.lines)
        title.children.emplace_back("  ·  " + describeChange(*a.lines),
                                    toolkit::TextStyle{.color = Talvo::textMuted()});
    toolkit::ButtonStyle warn;
    warn.foregroundColor = toolkit::WidgetStateProperty<toolkit::Color>(Talvo::warn());
    warn.side =
        toolkit::WidgetStateProperty<toolkit::BorderSide>(toolkit::BorderSide{.color = Talvo::warn(), .width = 1});
    // onRestore takes no entry, so the owner has to know which version is under review when it is
    // called.
    toolkit::WidgetPtr buttons = toolkit::Row::make(
        {.mainAxisSize = toolkit::MainAxisSize::min,
         .children = {toolkit::OutlinedButton::make({.key = toolkit::makeKey("history-restore"),
                                                     .onPressed = a.onRestore,
                                                     .style = warn,
                                                     .label = "Go back to this"}),
                      kitGap(8),
                      toolkit::FilledButton::make(
                          {.key = toolkit::makeKey("history-done"), .onPressed = a.onDone, .label = "Back to now"})}});
    // The title gets the spare width and ends in an ellipsis, while the buttons shrink to fit
    // their share, so a long message cannot push them out of the bar.
    toolkit::WidgetPtr bar = toolkit::Container::make(
        {.padding = toolkit::EdgeInsets::symmetric(8, 12),
         .color = Talvo::accent().withOpacity(0.10),
         .child = toolkit::Row::make(
             {.children = {
                  talvoIcon("visibility", 16, Talvo::accentSoft()), kitGap(8),
                  toolkit::Expanded::make({.child = toolkit::Text::make({.key = toolkit::makeKey("review-title"),
                                                                         .span = std::move(title),
                                                                         .overflow = toolkit::TextOverflow::ellipsis,
                                                                         .maxLines = 1})}),
                  kitGap(8),
                  toolkit::Flexible::make(
                      {.child = toolkit::FittedBox::make({.fit = toolkit::BoxFit::scaleDown,
                                                          .alignment = toolkit::Alignment::centerRight(),
                                                          .child = buttons})})}})});
    // Missing lines and an empty list are different cases: the spinner stands for missing lines,
    // while an empty list counts as loaded and goes to the diff view.
    toolkit::WidgetPtr body = a.lines ? Redline::make({.key = toolkit::makeKey("review-redline"),
                                                       .lines = *a.lines,
                                                       .scrollPadding = toolkit::EdgeInsets::all(12)})
                                      : toolkit::Center::make({.child = toolkit::CircularProgressIndicator::make({})});
    // The clip cuts the bar's tinted, square corners to the frame's radius of 8; without it they
    // would show outside the rounded border. The body is expanded to take the height left under
    // the bar.
    return ScreenMark::mark(
        Screen::review,
        toolkit::Container::make(
            {.key = a.key,
             .decoration =
                 toolkit::BoxDecoration{.border = toolkit::Border::all(Talvo::accentSoft().withOpacity(0.55), 1),
                                        .borderRadius = toolkit::BorderRadius::circular(8),
                                        .boxShadow = {toolkit::BoxShadow{.color = Talvo::accentSoft().withOpacity(0.16),
                                                                         .blurRadius = 14}}},
             .clipBehavior = toolkit::Clip::antiAlias,
             .child = toolkit::Column::make({.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                                             .children = {bar, toolkit::Expanded::make({.child = body})}})}));
}

} // namespace corvane
