// The control kit: pills, selects, choices, the log panel and the app's icon and monogram.

#include "corvane/ui/kit/talvo_kit.h"

#include "corvane/ui/kit/app_monogram.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/focus/keyboard_key.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/scrolling/scroll_position.h"
#include "toolkit/scrolling/scrollable.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

using toolkit::Color;

// Shows one control at a time under the app's theme. The expected colours come from the dark
// palette, so that one must be current while these tests run.
class Kit : public ::testing::Test {
protected:
    void show(toolkit::WidgetPtr widget) {
        host.pumpWidget(Talvo::themed(widget));
        // The extra frame lets work that the first frame scheduled, such as a change of scroll
        // position, take effect before a test looks.
        host.pump();
    }
    // Menus need a navigator; its home is built once, so this is for one picture only.
    void showWithNavigator(toolkit::WidgetPtr widget) {
        host.pumpWidget(Talvo::themed(toolkit::Navigator::make({.home = widget})));
        host.pump();
    }
    // Finds the first text widget whose whole string matches, or null. The pointer leads into the
    // mounted tree, so use it before the next show replaces that tree.
    const toolkit::Text* text(const std::string& value) {
        for (const auto& found : toolkit::find::byType<toolkit::Text>(host)) {
            const auto& widget = static_cast<const toolkit::Text&>(found.widget());
            if (widget.args.text == value) return &widget;
        }
        return nullptr;
    }
    toolkit::HeadlessHost host{{600, 400}};
};

TEST_F(Kit, APillReadsItsLabelUpperCasedInItsKindsColour) {
    show(toolkit::Center::make({.child = StatusPill::make({.label = "ready", .kind = PillKind::ok})}));
    // The label is given as "ready" and looked up as "READY", so the upper-casing happens in the
    // widget and callers pass ordinary text.
    ASSERT_TRUE(text("READY"));
    EXPECT_EQ(text("READY")->args.style.color, TalvoColors::dark().ok);
    EXPECT_EQ(pillColor(PillKind::neutral), TalvoColors::dark().textMuted);
    EXPECT_EQ(pillColor(PillKind::accent), TalvoColors::dark().accentSoft);
}

TEST_F(Kit, ASelectShowsThePlaceholderFaintWhenNothingMatchesAndIsDisabledWithoutOptions) {
    // The value 7 is not among the options 1 and 2. The select must fall back to the placeholder
    // rather than show an empty field or the first option.
    show(toolkit::Center::make(
        {.child = toolkit::SizedBox::make(
             {.width = 200, .child = TalvoSelect<int>::make({{1, "One"}, {2, "Two"}}, 7, [](const int&) {})})}));
    ASSERT_TRUE(text("Choose…"));
    EXPECT_EQ(text("Choose…")->args.style.color, TalvoColors::dark().textFaint);

    // Enabled is passed as true, yet the select reports itself disabled: an empty list of options
    // overrides the flag. The widget is inspected without being mounted.
    auto empty = TalvoSelect<int>::make(
        {}, std::nullopt, [](const int&) {}, "Choose…", /*enabled=*/true);
    EXPECT_FALSE(static_cast<const SelectBox&>(*empty).isEnabled());
}

TEST_F(Kit, ASelectOffersEveryOptionAndRefusesThoseTheTestRejects) {
    std::vector<std::string> chosen;
    showWithNavigator(toolkit::Center::make(
        {.child =
             toolkit::SizedBox::make({.width = 200,
                                      .child = TalvoSelect<std::string>::make(
                                          {{"ios", "iPhone"}, {"android", "Android"}, {"wear", "Watch"}},
                                          std::string("android"), [&](const std::string& v) { chosen.push_back(v); },
                                          "Choose…", true, [](const std::string& v) { return v != "wear"; })})}));
    ASSERT_TRUE(text("Android"));
    EXPECT_EQ(text("Android")->args.style.color, TalvoColors::dark().text);
    // With the menu closed, "Android" appears only in the field, so the first match is the one to
    // tap.
    host.tapAt(toolkit::find::text(host, "Android")[0].rect.center());
    host.pump(std::chrono::milliseconds(200));
    auto watch = toolkit::find::text(host, "Watch");
    ASSERT_EQ(watch.size(), 1u);
    // The current option's mark sits at the right end of its item, after the label.
    auto mark = toolkit::find::byKey(host, toolkit::makeKey("select-current"));
    ASSERT_EQ(mark.size(), 1u);
    // The open menu repeats the current option, so there are now several matches. The last one is
    // taken as the menu item, and the mark is compared with its row.
    const toolkit::Rect current = toolkit::find::text(host, "Android").back().rect;
    EXPECT_NEAR(mark[0].rect.center().dy, current.center().dy, 1);
    EXPECT_GE(mark[0].rect.left, current.right);
    // The mark must not be a text glyph. It is found by its key above and no text reads "✓".
    EXPECT_TRUE(toolkit::find::text(host, "✓").empty());
    host.tapAt(watch[0].rect.center());
    host.pump(std::chrono::milliseconds(200));
    EXPECT_TRUE(chosen.empty()) << "a refused option cannot be chosen";
    // Finding "iPhone" still on screen shows that the refused tap left the menu open. The next tap
    // can therefore choose an option without opening the menu again.
    auto iphone = toolkit::find::text(host, "iPhone");
    ASSERT_EQ(iphone.size(), 1u);
    host.tapAt(iphone[0].rect.center());
    host.pump(std::chrono::milliseconds(200));
    EXPECT_EQ(chosen, (std::vector<std::string>{"ios"}));
}

TEST_F(Kit, TappingTheSelectedSegmentCallsAgain) {
    std::vector<int> changes;
    show(toolkit::Center::make({.child = Choice<int>::make({{1, "Run", ""}, {2, "Ship", ""}}, 1,
                                                           [&](const int& v) { changes.push_back(v); })}));
    host.tapAt(toolkit::find::text(host, "Run")[0].rect.center());
    host.tapAt(toolkit::find::text(host, "Ship")[0].rect.center());
    // The tap on "Run" is reported although 1 is already selected, so callers have to expect
    // repeats of the current value.
    EXPECT_EQ(changes, (std::vector<int>{1, 2}));
    // The callback only records the values and the widget is not shown again with a new one. The
    // choice keeps no selection of its own, so "Run" stays highlighted after the tap on "Ship".
    EXPECT_EQ(text("Run")->args.style.color, TalvoColors::dark().text);
    EXPECT_EQ(text("Ship")->args.style.color, TalvoColors::dark().textMuted);
}

TEST(LogPanelLines, CommandsAndTints) {
    const TalvoColors& c = TalvoColors::dark();
    struct Row {
        std::string line;
        Color tint;
        bool command;
    };
    // Leading spaces are skipped before the first sign is read. A command needs "$" followed by a
    // space, so "$gradle" is plain output in the muted colour, as is an empty line.
    for (const Row& row : std::vector<Row>{{"  ✓ built", c.ok, false},
                                           {"✗ failed", c.danger, false},
                                           {"⚠ slow", c.warn, false},
                                           {"── Android", c.accentSoft, false},
                                           {"• step", c.text, false},
                                           {"$ gradle assemble", c.textFaint, true},
                                           {"   $ adb install", c.textFaint, true},
                                           {"$gradle", c.textMuted, false},
                                           {"Compiling", c.textMuted, false},
                                           {"", c.textMuted, false}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(LogPanel::tint(row.line), row.tint);
        EXPECT_EQ(LogPanel::isCommand(row.line), row.command);
    }
}

TEST_F(Kit, ALogOfOnlyCommandsShowsTheEmptyTextAndTheLastCommandBelow) {
    show(LogPanel::make(
        {.lines = {"$ flutter build", "$ adb install app.apk"}, .title = "Build", .emptyText = "Nothing yet"}));
    // Command lines are kept apart from the output. With nothing else in the log the empty text
    // shows, and only the latest command is visible below it.
    EXPECT_TRUE(text("Nothing yet"));
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("log-last")).size() == 1);
    EXPECT_TRUE(text("$ adb install app.apk"));
    EXPECT_FALSE(text("$ flutter build"));
    auto buttons = toolkit::find::byType<toolkit::IconButton>(host);
    ASSERT_EQ(buttons.size(), 1u);
    // Commands alone are enough to copy, so the button has a handler even while the panel shows
    // its empty text.
    EXPECT_TRUE(static_cast<bool>(static_cast<const toolkit::IconButton&>(buttons[0].widget()).args.onPressed));

    // Opening the commands section brings the earlier command into view and takes the empty text
    // away.
    host.tapAt(toolkit::find::byKey(host, toolkit::makeKey("log-toggle-Commands"))[0].rect.center());
    host.pump();
    EXPECT_FALSE(text("Nothing yet"));
    EXPECT_TRUE(text("$ flutter build"));
}

TEST_F(Kit, AnEmptyLogCannotBeCopied) {
    show(LogPanel::make({.title = "Build", .emptyText = "Nothing yet"}));
    auto buttons = toolkit::find::byType<toolkit::IconButton>(host);
    ASSERT_EQ(buttons.size(), 1u);
    // The copy button stays in place on an empty log but has no handler, which is what disables
    // it.
    EXPECT_FALSE(static_cast<bool>(static_cast<const toolkit::IconButton&>(buttons[0].widget()).args.onPressed));
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("log-last")).empty());
}

TEST_F(Kit, AGrowingLogFollowsItsEnd) {
    std::vector<std::string> lines;
    // Eighty lines are more than the 400 high host can show, so there is a distance to scroll.
    for (int i = 0; i < 80; ++i) lines.push_back("• step " + std::to_string(i));
    auto panel = [&] { return LogPanel::make({.lines = lines, .title = "Build", .emptyText = "-"}); };
    show(panel());
    // The position is looked up on each call through the mounted scrollable's state, so it belongs
    // to the tree as it is after the latest show.
    auto position = [&]() -> toolkit::ScrollPosition& {
        auto found = toolkit::find::byType<toolkit::Scrollable>(host);
        return *static_cast<toolkit::ScrollableState*>(
                    static_cast<toolkit::StatefulElement*>(found.at(0).element)->state())
                    ->position();
    };
    // A log that is already long when first shown starts at its top. It is growth that moves it to
    // the end.
    EXPECT_EQ(position().pixels(), 0);
    lines.push_back("✓ done");
    show(panel());
    EXPECT_GT(position().pixels(), 0);
    EXPECT_DOUBLE_EQ(position().pixels(), position().maxScrollExtent());

    // The view is moved away from the end and the last line replaced, leaving the count at 81.
    // Following is tied to a change in the number of lines, not to their text.
    position().jumpTo(100);
    lines.back() = "✓ done again";
    show(panel());
    EXPECT_DOUBLE_EQ(position().pixels(), 100) << "the same number of lines keeps the place";
}

TEST(AppMonogram, HueLetterAndBlankNames) {
    // The hue is a running value, multiplied by 31 before each character code is added, then taken
    // modulo 360. "A" gives 65, and "AB" gives 65 * 31 + 66 = 2081, which leaves 281.
    EXPECT_EQ(AppMonogram::hueOf("A"), 65);
    EXPECT_EQ(AppMonogram::hueOf(""), 0);
    EXPECT_EQ(AppMonogram::hueOf("AB"), (65 * 31 + 66) % 360);
    EXPECT_EQ(AppMonogram::letterOf("weather"), "W");
    // Leading spaces are skipped when the letter is picked, and a name with nothing else in it
    // gives "?".
    EXPECT_EQ(AppMonogram::letterOf("  notes"), "N");
    EXPECT_EQ(AppMonogram::letterOf("   "), "?");
    EXPECT_EQ(AppMonogram::letterOf(""), "?");
    // The first letter takes two bytes in UTF-8, so it has to be read and upper-cased as a whole
    // character rather than as one byte.
    EXPECT_EQ(AppMonogram::letterOf("élan"), "É");
    EXPECT_TRUE(AppMonogram::hueFor("A").isOpaque());
}

TEST_F(Kit, ACommandLinesTextIsSelectedWithThePointerAndCopied) {
    toolkit::InMemoryClipboard clipboard;
    // The clipboard is reached through a global instance, so this one has to be installed before
    // the copy for the test to read the result.
    toolkit::Clipboard::setInstance(&clipboard);
    show(toolkit::Center::make({.child = toolkit::SizedBox::make(
                                    {.width = 400, .child = CommandLine::make({.command = "git push origin"})})}));
    const toolkit::Rect line = toolkit::find::byKey(host, toolkit::makeKey("command-text")).at(0).rect;
    // The drag starts one pixel inside the left edge and ends one pixel short of the right edge,
    // so it stays on the text and covers the whole command.
    host.dragFrom({line.left + 1, line.center().dy}, {line.width() - 2, 0});
    host.pump();
    host.sendKeyEvent(toolkit::KeyEvent::down(toolkit::LogicalKeyboardKey::keyC, toolkit::KeyModifiers::control));
    host.sendKeyEvent(toolkit::KeyEvent::up(toolkit::LogicalKeyboardKey::keyC, toolkit::KeyModifiers::control));
    host.pump();
    EXPECT_EQ(clipboard.text(), "git push origin");
}

TEST_F(Kit, AnAppWhoseIconFileIsGoneShowsItsMonogram) {
    talvo_core::testing::TempFolder temp;
    const std::string folder = temp.path();
    // The bytes are not an image on purpose: fileOf and fileIn go by whether the file exists and
    // do not look at its content.
    temp.write("icon.png", "not really a picture");
    RyxApp notes;
    notes.name = "Notes";
    notes.dir = folder;
    EXPECT_FALSE(AppIcon::fileOf(notes)) << "no icon path";
    notes.icon = "icon.png";
    // The icon path is relative and is joined to the app's folder.
    EXPECT_EQ(AppIcon::fileOf(notes), folder + "/icon.png");
    EXPECT_EQ(AppIcon::fileIn(notes, "icon.png"), folder + "/icon.png");
    // An empty name joined to the folder would point at the folder itself, which exists, so it has
    // to be refused separately.
    EXPECT_FALSE(AppIcon::fileIn(notes, ""));
    EXPECT_FALSE(AppIcon::fileIn(notes, "missing.png"));
    show(toolkit::Center::make({.child = AppIcon::make({.app = notes, .size = 40})}));
    EXPECT_EQ(toolkit::find::byKey(host, toolkit::makeKey("app-icon-image")).size(), 1u);

    // The app record is unchanged and still names an icon. Only the file has gone, so showing the
    // app again must notice that and fall back to the letter from "Notes".
    std::filesystem::remove_all(folder);
    show(toolkit::Center::make({.child = AppIcon::make({.app = notes, .size = 40})}));
    EXPECT_TRUE(toolkit::find::byKey(host, toolkit::makeKey("app-icon-image")).empty());
    EXPECT_TRUE(text("N"));
}

} // namespace
} // namespace corvane
