/*
 * Shows the result of a store audit as a modal dialog, so the developer can fill in the store's
 * privacy form by hand. `show` takes over a finished report and opens the dialog, whose builder
 * wraps a `StoreFormsSheet` in a size-limited frame. `build` then turns the report into one
 * scrolling list, with problems first, then numbered answers, then notes, between a fixed heading
 * and a row of buttons. The report is only read here: nothing is audited again or sent to the
 * store, and the open button merely leads to the console page. Whichever way the dialog ends, its
 * result is ignored and the caller's `closed` callback runs.
 */
#include "corvane/ui/store/store_forms_sheet.h"

#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/kit/screen_mark.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_icons.h"
#include "corvane/ui/kit/talvo_kit.h"
#include "talvo_core/src/store/audit/disclosure_scanner.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/list_view.h"
#include "toolkit/text_input/selectable_text.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/clip.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/media_query.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <algorithm>

namespace corvane {

using talvo_core::AuditVerdict;
using toolkit::WidgetPtr;

namespace {} // namespace

StoreFormsSheet::~StoreFormsSheet() = default;

// Builds the sheet in two steps: it first fills `list` with the scrolling content, then places
// that list in the fixed frame returned at the end. A section with no content leaves out its
// heading or gap, except the answers section, which always has its heading and says so when there
// is nothing to declare. The widget keys are fixed strings or end in a row index, so they stay the
// same when the same report is built again.
WidgetPtr StoreFormsSheet::build(toolkit::BuildContext& context) const {
    const talvo_core::StoreAuditReport& report = args.report;
    // This one flag picks every store-specific text and the console address below. The choice is
    // two-way: any platform other than `ios` gets the Google Play wording, so a further platform
    // would need its own case at each use of `apple`.
    const bool apple = report.platform() == talvo_core::StorePlatform::ios;
    const std::string store = apple ? "App Store" : "Google Play";
    toolkit::WidgetList list;
    // Problems are gathered apart from `list` because their heading must come before them, yet is
    // wanted only if the loop finds at least one.
    toolkit::WidgetList fixes;
    for (const talvo_core::AuditItem& item : report.items()) {
        // Only these two verdicts count as something to fix. Items with any other verdict are left
        // out of the list altogether, so a new verdict that should hold up a submission has to be
        // added here.
        if (item.verdict != AuditVerdict::usedUndeclared && item.verdict != AuditVerdict::refused) continue;
        // The line reads mark, name, label, then the note in brackets if there is one. An item
        // named "Location" with the note "used by the map" gives the mark, then "Location: ", the
        // label and " (used by the map)". The explicit `std::string` conversions let the pieces be
        // joined with `+`.
        std::string line = std::string(talvo_core::auditVerdictMark(item.verdict)) + " " + item.name + ": " +
                           std::string(talvo_core::auditVerdictLabel(item.verdict));
        if (!item.note.empty()) line += " (" + item.note + ")";
        fixes.push_back(toolkit::Padding::make(
            {.padding = toolkit::EdgeInsets::only(0, 3), .child = kitText(std::move(line), Talvo::danger(), 13)}));
    }
    if (!fixes.empty()) {
        list.push_back(
            SectionLabel::make({.key = toolkit::makeKey("store-forms-fix"), .text = "Fix before you submit"}));
        // The widgets are moved, not copied, into the list, which leaves `fixes` with emptied
        // entries; it must not be read after this loop.
        for (WidgetPtr& fix : fixes) list.push_back(std::move(fix));
        list.push_back(kitGap(0, 16));
    }
    // The conditional yields a plain C string, so it is made a `std::string` before the suffix can
    // be added with `+`.
    list.push_back(SectionLabel::make({.text = std::string(apple ? "App Privacy" : "Data safety") + ": your answers"}));
    list.push_back(kitText(apple ? "App Store Connect → your app → App Privacy"
                                 : "Play Console → your app → Policy → App content → Data safety",
                           Talvo::textMuted(), 12));
    list.push_back(kitGap(0, 8));
    // No `else` is needed, since the loop below runs zero times when there are no answers. This
    // message depends on the answers alone, so it can appear beneath a list of problems.
    if (report.answers().empty())
        list.push_back(kitText("Nothing to declare: the app collects no data the store asks about.", Talvo::text(), 13,
                               toolkit::makeKey("store-forms-nothing")));
    for (std::size_t i = 0; i < report.answers().size(); ++i) {
        // A copy, because the copy button's callback captures it by value and runs long after this
        // loop has ended. The clipboard therefore gets the bare answer, without the row number
        // shown beside it.
        const std::string answer = report.answers()[i];
        // The number sits in a fixed 28-wide box so that the answers line up whether it has one
        // digit or two, and the row aligns at the start so that it stays beside the first line of
        // an answer that wraps. Shown numbers count from 1 but keys from 0: the first answer shows
        // "1." and has the keys `store-forms-answer-0` and `store-forms-copy-0`.
        list.push_back(toolkit::Padding::make({
            .padding = toolkit::EdgeInsets::symmetric(3, 0),
            .child = toolkit::Row::make({
                .crossAxisAlignment = toolkit::CrossAxisAlignment::start,
                .children = {toolkit::SizedBox::make(
                                 {.width = 28, .child = kitText(std::to_string(i + 1) + ".", Talvo::textMuted(), 13)}),
                             toolkit::Expanded::make(
                                 {.child = toolkit::SelectableText::make(
                                      {.key = toolkit::makeKey("store-forms-answer-" + std::to_string(i)),
                                       .text = answer,
                                       .style = {.color = Talvo::text(), .fontSize = 13}})}),
                             toolkit::IconButton::make(
                                 {.key = toolkit::makeKey("store-forms-copy-" + std::to_string(i)),
                                  .icon = talvoIcon("content_copy", 14, Talvo::textMuted()),
                                  .onPressed = [answer] { toolkit::Clipboard::instance().setText(answer); },
                                  .tooltip = "Copy"})},
            }),
        }));
    }
    if (!report.notes().empty()) {
        list.push_back(kitGap(0, 12));
        for (const std::string& note : report.notes()) list.push_back(kitText("· " + note, Talvo::textMuted(), 12));
    }
    // Held as a string of its own so that the open button's callback can capture it by value; the
    // callback runs after `build` has returned.
    const std::string console = apple ? kAppStoreConsole : kPlayConsole;
    const toolkit::TextTheme text = Talvo::theme().data.textTheme;
    // The list is the column's only expanded child, so it takes the height left over by the
    // heading and the buttons. A long report scrolls inside it while the summary, Close and the
    // open button stay in view.
    return toolkit::Container::make(
        {
            .key = toolkit::makeKey("store-forms"),
            .padding = toolkit::EdgeInsets::all(20),
            .color = Talvo::surface(),
            .child =
                toolkit::Column::make(
                    {
                        .crossAxisAlignment = toolkit::CrossAxisAlignment::stretch,
                        .children = {toolkit::Text::make({.text = "Store forms · " + store, .style = text.titleLarge}),
                                     kitGap(0, 6),
                                     kitText("From what this build really uses. Answer them on the store's "
                                             "page; the store checks them "
                                             "against the app.",
                                             Talvo::textMuted(), 12.5),
                                     kitGap(0, 12),
                                     toolkit::Expanded::make(
                                         {.child = toolkit::ListView::make({.children = std::move(list)})}),
                                     kitGap(0, 12),
                                     toolkit::Row::
                                         make({.children =
                                                   {
                                                       toolkit::Expanded::make(
                                                           {.child = kitText(report.summary(), Talvo::textMuted(), 12, toolkit::makeKey("store-forms-summary"))}),
                                                       toolkit::TextButton::make({.key = toolkit::makeKey("st"
                                                                                                          "or"
                                                                                                          "e-"
                                                                                                          "fo"
                                                                                                          "rm"
                                                                                                          "s-"
                                                                                                          "cl"
                                                                                                          "os"
                                                                                                          "e"),
                                                                                  .onPressed =
                                                                                      [at = &context] {
                                                                                          // The navigator is looked up at the press, through
                                                                                          // the context that built this sheet, so the captured
                                                                                          // pointer is good only while the sheet is still
                                                                                          // mounted. If no navigator is found, the press does
                                                                                          // nothing. The pop passes no value, which suits
                                                                                          // `show`, as it ignores the result.
                                                                                          if (auto* navigator =
                                                                                                  toolkit::Navigator::
                                                                                                      of(*at))
                                                                                              navigator->pop();
                                                                                      },
                                                                                  .label = "Close"}),
                                                       kitGap(8),
                                                       toolkit::FilledButton::make({.key = toolkit::makeKey(
                                                                                        "store-forms-open"),
                                                                                    .onPressed =
                                                                                        [console] {
                                                                                            // The service is fetched at the press and not during
                                                                                            // `build`, so the opener in force at that moment is
                                                                                            // used. The sheet stays open behind the page,
                                                                                            // letting the user go back and forth to copy
                                                                                            // answers.
                                                                                            ChromeServices::openUrl()(
                                                                                                console,
                                                                                                UrlSource::program);
                                                                                        },
                                                                                    .label = std::string("Open ") +
                                                                                             (apple ? "A"
                                                                                                      "p"
                                                                                                      "p"
                                                                                                      " "
                                                                                                      "S"
                                                                                                      "t"
                                                                                                      "o"
                                                                                                      "r"
                                                                                                      "e"
                                                                                                      " "
                                                                                                      "C"
                                                                                                      "o"
                                                                                                      "n"
                                                                                                      "n"
                                                                                                      "e"
                                                                                                      "c"
                                                                                                      "t"
                                                                                                    : "P"
                                                                                                      "l"
                                                                                                      "a"
                                                                                                      "y"
                                                                                                      " "
                                                                                                      "C"
                                                                                                      "o"
                                                                                                      "n"
                                                                                                      "s"
                                                                                                      "o"
                                                                                                      "l"
                                                                                                      "e"),
                                                                                    .icon =
                                                                                        talvoIcon("open_in_new", 16,
                                                                                                  Talvo::surface())}),
                                                   }})},
                    }),
        });
}

// Takes the report by value and moves it into the dialog's builder, so the dialog owns its data
// and the caller may drop its own copy at once. What is shown is a snapshot: a later audit doesn't
// change an open sheet. `closed` may be empty if the caller has no need to know.
void StoreFormsSheet::show(toolkit::BuildContext& context, talvo_core::StoreAuditReport report,
                           std::function<void()> closed) {
    toolkit::showDialog<bool>(
        context,
        {.builder =
             [report = std::move(report)](toolkit::BuildContext& dialog) {
                 // Read inside the builder, so each run of it sizes the sheet from the screen as
                 // it is then. The sheet is at most 720 by 760 and otherwise leaves 64 free in
                 // each direction: a 1000 by 700 screen gives min(720, 936) = 720 wide and
                 // min(760, 636) = 636 high. The report is copied into the widget and not moved,
                 // because the builder can run more than once and needs it again.
                 const toolkit::Size screen = toolkit::MediaQuery::of(dialog).size;
                 return ScreenMark::mark(
                     Screen::storeForms,
                     toolkit::Center::make({.child = toolkit::ClipRRect::make({
                                                .borderRadius = toolkit::BorderRadius::circular(10),
                                                .child = toolkit::SizedBox::make({
                                                    .width = std::min(720.0, screen.width - 64),
                                                    .height = std::min(760.0, screen.height - 64),
                                                    .child = StoreFormsSheet::make({.report = report}),
                                                }),
                                            })}));
             },
         .settings = {.name = "store-forms"}},
        [closed = std::move(closed)](std::optional<bool>) {
            // The check is needed because calling an empty `std::function` throws
            // `std::bad_function_call`.
            if (closed) closed();
        });
}

} // namespace corvane
