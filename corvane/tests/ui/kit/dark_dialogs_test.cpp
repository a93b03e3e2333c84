// The dialogs and sheets of the IDE in both appearances: drawn on the palette's surface, their
// titles and texts read at a contrast of at least 4.5 to 1, measured from the painted pixels. The
// dialogs take their look from the theme the kit builds, whoever opens them.

#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/history/history_pane.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/dialogs.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace corvane {
namespace {

constexpr double kReadable = 4.5;

// One case of the table. The title and body are the texts searched for on the painted window, so
// they must match what the opener shows; the body may be just its beginning, as "Your files
// become" is.
struct Opened {
    std::string title;
    std::string body;
    std::function<void(toolkit::BuildContext&)> open;
};

TEST(DarkDialogs, EveryDialogAndSheetReadsInBothAppearances) {
    // The table is built once, before a palette is chosen. The openers run later, inside the loop,
    // so the colours they ask for are those of the appearance under test.
    const Opened dialogs[] = {
        {"Go back to this version?", "Your files become",
         [](toolkit::BuildContext& context) {
             // The answer is ignored, since only the look of the question matters here.
             askGoBack(context, "Your files become what they were.", "Keep this version", [](bool) {});
         }},
        // A dialog that names no colours of its own, as the toolkit draws it.
        {"Plain title", "Plain words",
         [](toolkit::BuildContext& context) {
             toolkit::showDialog<bool>(context, {.builder = [](toolkit::BuildContext&) {
                                           return toolkit::AlertDialog::make(
                                               {.title = toolkit::Text::make({.text = "Plain title"}),
                                                .content = toolkit::Text::make({.text = "Plain words"})});
                                       }});
         }},
        {"Sheet title", "Sheet words",
         [](toolkit::BuildContext& context) {
             toolkit::showModalBottomSheet<bool>(
                 context, {.builder = [](toolkit::BuildContext&) {
                     return toolkit::Column::make(
                         {.mainAxisSize = toolkit::MainAxisSize::min,
                          .children = {
                              toolkit::Text::make({.text = "Sheet title", .style = Talvo::theme().dialogTitle}),
                              toolkit::Text::make({.text = "Sheet words", .style = {.color = Talvo::text()}})}});
                 }});
         }},
    };
    for (const bool dark : {true, false}) {
        // The palette is shared state, so it is set before the host builds its themed widgets.
        Talvo::setColors(dark ? TalvoColors::dark() : TalvoColors::light());
        for (const Opened& dialog : dialogs) {
            SCOPED_TRACE(std::string(dark ? "dark: " : "light: ") + dialog.title);
            // A new host for each dialog keeps an earlier one from lying behind or over the one
            // being measured.
            toolkit::HeadlessHost host({1280, 720});
            toolkit::BuildContext* context = nullptr;
            host.pumpWidget(Talvo::themed(
                toolkit::Navigator::make({.home = toolkit::Builder::make({.builder = [&](toolkit::BuildContext& c) {
                                              // Dialogs are opened from a context below the
                                              // Navigator, so the builder hands its own out. It is
                                              // good only while this host keeps the widget
                                              // mounted.
                                              context = &c;
                                              return toolkit::SizedBox::expand();
                                          }})})));
            ASSERT_NE(context, nullptr);
            dialog.open(*context);
            // Lets time pass for an opening transition, then draws once more, so the contrast is
            // measured on settled colours and not on a half-faded dialog.
            host.pump(std::chrono::milliseconds(400));
            host.pump();
            EXPECT_GE(testing::textContrast(host, dialog.title), kReadable);
            EXPECT_GE(testing::textContrast(host, dialog.body), kReadable);
        }
    }
    // The loop ends on the light palette; dark is put back because later tests in the same process
    // share it.
    Talvo::setColors(TalvoColors::dark());
}

} // namespace
} // namespace corvane
