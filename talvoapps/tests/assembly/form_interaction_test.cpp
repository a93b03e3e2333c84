// The form tags in use: markup shown by the engine in a headless host, driven by synthetic taps,
// keys and drags.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"
#include "talvoapps/src/controls/network/ryx_fetcher.h"
#include "talvoapps/src/tags/builders/form_builders.h"
#include "talvoapps/tests/assembly/markup_screen_test_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/task.h"
#include "toolkit/controls/ink_well.h"
#include "toolkit/controls/slider.h"
#include "toolkit/controls/text_form_field.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/text_input/editable_text.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace toolkit;
using K = LogicalKeyboardKey;

// Drives whole screens of markup: a test shows a page, finds its fields by their place in the tree
// and types into the field that holds the focus. type picks no field itself, so focusField, or a
// key that moves the focus, has to come first.
class FormInteractionTest : public MarkupScreenTest {
protected:
    /// The text fields in tree order.
    std::vector<FoundWidget> fields() { return find::byType<EditableText>(host_); }
    // Reads the text from the field's controller, so a comparison sees what the field holds rather
    // than how it is painted. An index past the last field answers a marker text, which makes the
    // caller's comparison fail with something readable instead of reading beyond the list.
    std::string fieldText(std::size_t index = 0) {
        auto found = fields();
        if (index >= found.size()) return "<no field>";
        return static_cast<const EditableText&>(found[index].widget()).args.controller->text();
    }
    // Tapping the middle of the field gives it the focus, and the pump lets that take effect
    // before any key is sent. The ASSERT leaves only this helper, so after a failure the calling
    // test goes on with the focus where it was.
    void focusField(std::size_t index = 0) {
        auto found = fields();
        ASSERT_GT(found.size(), index);
        host_.tapAt(found[index].rect.center());
        host_.pump();
    }
    // Each byte of the text becomes one key press, so the text has to be ASCII. The pump after
    // every key makes each character an edit of its own, which the tests that count change reports
    // rely on.
    void type(const std::string& text) {
        for (char c : text) {
            KeyEvent down = KeyEvent::down(K::fromCharacter(static_cast<char32_t>(c)));
            // The logical key says which key is pressed, while character carries the text it
            // types. Only the down event gets one, so a press inserts its character once.
            down.character = std::string(1, c);
            host_.sendKeyEvent(down);
            host_.sendKeyEvent(KeyEvent::up(K::fromCharacter(static_cast<char32_t>(c))));
            host_.pump();
        }
        // Settles once after the last key, so that what the edits set off, such as texts bound to
        // a variable, is done before the test reads the screen.
        settleRyxScreen(host_);
    }
};

// With min-length at 2 the two edits fall on either side of the rule: "a" is too short and brings
// up the message, "ab" is long enough and takes it away. Each key gives one change report, so n
// goes from 0 to 1 to 2.
TEST_F(FormInteractionTest, TypingReportsEachEditAndWritesTheNamedVariable) {
    show(R"(<column var-n="0">
      <input name="email" id="em" min-length="2" @on.change="$n++"></input>
      <text @text="v=$email">-</text>
      <text @text="n=$n">-</text>
    </column>)");
    focusField();
    type("a");
    EXPECT_TRUE(shows("v=a")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("n=1"));
    EXPECT_TRUE(shows("Min 2 characters"));
    type("b");
    EXPECT_TRUE(shows("v=ab"));
    EXPECT_TRUE(shows("n=2"));
    EXPECT_FALSE(shows("Min 2 characters"));
}

// Here the value travels from the variable to the field. The field takes up each new text, but its
// change handler stays quiet, so n is still 0 after two assignments; only an edit in the field
// counts as a change to report.
TEST_F(FormInteractionTest, AVariableChangeShowsInTheFieldWithoutAReport) {
    show(R"(<column var-q="start" var-n="0">
      <input name="q" @on.change="$n++"></input>
      <box @click="$q = 'xyz'"><text>set</text></box>
      <box @click="$q = 3"><text>three</text></box>
      <text @text="n=$n">-</text>
    </column>)");
    // The field starts with the value of the variable that bears its name, not empty.
    EXPECT_EQ(fieldText(), "start");
    tap("set");
    EXPECT_EQ(fieldText(), "xyz");
    // A number is shown as its text, so the value 3 fills the field with "3".
    tap("three");
    EXPECT_EQ(fieldText(), "3");
    EXPECT_TRUE(shows("n=0"));
}

// The narrow column forces the typed text onto further lines. Although the field then grows like a
// text area, Return still submits and must not type a line break.
TEST_F(FormInteractionTest, ReturnSubmitsAnInputThatWrapsLongText) {
    show(R"(<column var-s="0" style="w-200">
      <input name="q" @on.submit="$s++"></input>
      <text @text="s=$s">-</text>
    </column>)");
    // Measured while the field is empty, so this is the height of a single line, against which the
    // wrapped text is compared.
    const double oneLine = fields().front().rect.height();
    focusField();
    type("a rather long line of text that cannot fit");
    EXPECT_GT(fields().front().rect.height(), oneLine);
    press(K::enter);
    EXPECT_TRUE(shows("s=1"));
    // The text has to be the same as before the key: a line break at its end would mean that
    // Return had typed as well as submitted.
    EXPECT_EQ(fieldText(), "a rather long line of text that cannot fit");
}

/// A fetcher that counts requests and answers each with a text.
class CountingFetcher final : public RyxFetcher {
public:
    // The request itself is ignored, since the test only asks whether one was made. The reply is
    // returned without waiting on anything, so the test has nothing to release.
    base::Task<std::string> fetch(RyxFetchRequest) override {
        ++requests;
        co_return std::string("<text>sent</text>");
    }
    // The test reads this through its own shared_ptr, which points to the same object the hook
    // hands to the engine.
    int requests = 0;
};

// The same button is tapped twice. While the required field is empty the form stops the request
// and shows the message; once the field holds a valid address, exactly one request goes out and
// its reply lands in the target.
TEST_F(FormInteractionTest, AnInvalidFieldStopsTheFormsRequestAndShowsItsMessage) {
    auto fetcher = std::make_shared<CountingFetcher>();
    // Starts from the hooks in force and changes only the fetcher, so whatever else they hold
    // stays as it was.
    auto hooks = TalvoRunHooks::hook().get();
    // The lambda shares ownership and hands out the same fetcher at every call. A new one per call
    // would leave the test looking at a count that never rises.
    hooks.networkFetcher = [fetcher] { return std::static_pointer_cast<RyxFetcher>(fetcher); };
    // The override holds as long as this local lives, so it has to stay in scope until the last
    // tap has been handled.
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    show(R"(<form>
      <input name="email" type="email" required label="Email"></input>
      <button action="/send" target="#done" swap="inner">Send</button>
      <column id="done"><text>waiting</text></column>
    </form>)");
    tap("Send");
    EXPECT_EQ(fetcher->requests, 0);
    EXPECT_TRUE(shows("Required")) << host_.dumpRenderTree();
    focusField();
    type("a@b.co");
    tap("Send");
    EXPECT_EQ(fetcher->requests, 1);
    EXPECT_TRUE(shows("sent"));
}

/// A fetcher that keeps the address of every request.
class UrlFetcher final : public RyxFetcher {
public:
    // The values of the fields travel in the address here, so keeping the address is enough to
    // check what was sent.
    base::Task<std::string> fetch(RyxFetchRequest request) override {
        urls.push_back(request.url);
        co_return std::string("<text>sent</text>");
    }
    std::vector<std::string> urls;
};

// `<main>` scopes the fields inside it, and so does any element with an id: a request from a
// button outside the field's own scope still sends what the field holds now.
TEST_F(FormInteractionTest, ARequestSendsEachFieldsCurrentValue) {
    auto fetcher = std::make_shared<UrlFetcher>();
    auto hooks = TalvoRunHooks::hook().get();
    hooks.networkFetcher = [fetcher] { return std::static_pointer_cast<RyxFetcher>(fetcher); };
    auto scoped = TalvoRunHooks::hook().scoped(hooks);
    // Both screens use the same names and labels, so one loop body can drive either; they differ
    // only in whether the fields sit in a scope of their own.
    const char* screens[] = {
        R"(<main>
          <checkbox name="agree" label="Agree"></checkbox>
          <input name="email"></input>
          <button action="/send" target="#done" swap="inner">Send</button>
          <column id="done"><text>waiting</text></column>
        </main>)",
        R"(<main>
          <column id="card"><checkbox name="agree" label="Agree"></checkbox><input name="email"></input></column>
          <button action="/send" target="#done" swap="inner">Send</button>
          <column id="done"><text>waiting</text></column>
        </main>)",
    };
    for (const char* screen : screens) {
        // The fetcher outlives each screen. Without this the second screen would begin with the
        // first one's address in the list, and the count of 1 below would fail.
        fetcher->urls.clear();
        show(screen);
        tap("Agree");
        focusField();
        type("ada");
        tap("Send");
        // This has to stop the test on a wrong count, because the next lines read urls[0].
        ASSERT_EQ(fetcher->urls.size(), 1u) << screen;
        // Looking for each pair by itself leaves the order of the parameters open.
        EXPECT_NE(fetcher->urls[0].find("agree=true"), std::string::npos) << fetcher->urls[0];
        EXPECT_NE(fetcher->urls[0].find("email=ada"), std::string::npos) << fetcher->urls[0];
    }
}

// Complete fires each time the last box is filled, not at every key pressed on a full code. The
// numeric field drops the letter of "12a3", so three boxes are filled and done stays 0 until the 4
// arrives.
TEST_F(FormInteractionTest, TheCodeInputFiresCompleteOnceWhenItsLastBoxFills) {
    show(R"(<column var-done="0" var-code="">
      <input type="code" name="code" length="4" inputmode="numeric" @on.complete="$done++"></input>
      <text @text="done=$done">-</text>
      <text @text="code=$code">-</text>
    </column>)");
    focusField();
    type("12a3");
    EXPECT_TRUE(shows("code=123"));
    EXPECT_TRUE(shows("done=0"));
    type("4");
    EXPECT_TRUE(shows("done=1")) << host_.dumpRenderTree();
    EXPECT_TRUE(shows("4"));
    host_.pump(std::chrono::seconds(1)); // not a double tap: that would select the code
    focusField();
    // All four boxes are full, so the 5 is not taken: done stays at 1, and the last digit is still
    // the 4.
    type("5");
    EXPECT_TRUE(shows("done=1"));
    // Backspace empties the last box, turning 1234 into 123. The 9 then fills it anew, which gives
    // 1239 and a second complete.
    press(K::backspace);
    type("9");
    EXPECT_TRUE(shows("code=1239"));
    EXPECT_TRUE(shows("done=2"));
}

// Choosing one chip clears whichever other chip was chosen. Tapping the chosen chip clears that
// one too, so a group can end up with nothing selected.
TEST_F(FormInteractionTest, AChosenChoiceChipDeselectsTheRestOfItsGroup) {
    show(R"(<column>
      <row><chip variant="choice" id="a">A</chip><chip variant="choice" id="b">B</chip>
           <chip variant="choice" id="c" selected="true">C</chip></row>
      <text @text="$a.selected $b.selected $c.selected">-</text>
    </column>)");
    EXPECT_TRUE(shows("false false true"));
    tap("A");
    EXPECT_TRUE(shows("true false false")) << host_.dumpRenderTree();
    tap("B");
    EXPECT_TRUE(shows("false true false"));
    tap("B");
    EXPECT_TRUE(shows("false false false"));
    tap("A");
    EXPECT_TRUE(shows("true false false"));
    // A chip that goes away hands its reading back at the value it first published.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    // C was deselected by the first tap on A, yet its reading is true again, as its selected
    // attribute first published it. A is the opposite case: it was selected when the screen went,
    // and its reading falls back to the false it started with.
    RyxVariablePtr c = MediaStateRegistry::get("c.selected");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value(), base::Value(true));
    RyxVariablePtr a = MediaStateRegistry::get("a.selected");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value(), base::Value(false));
}

// Every control starts in the state its label has to change: the switch goes from off to on, the
// checkbox from checked to unchecked, and the group from l to s.
TEST_F(FormInteractionTest, TappingALabelTogglesItsControl) {
    show(R"(<column>
      <switch name="wifi" label="Wi-Fi"></switch>
      <checkbox name="agree" label="Agree" checked="true"></checkbox>
      <radio-group name="size">
        <radio value="s" label="Small"></radio>
        <radio value="l" label="Large" selected="true"></radio>
      </radio-group>
      <text @text="[$wifi $agree $size]">-</text>
    </column>)");
    tap("Wi-Fi");
    tap("Agree");
    tap("Small");
    EXPECT_TRUE(shows("[true false s]")) << host_.dumpRenderTree();
    tap("Small"); // the chosen radio's label changes nothing
    // The switch turns back to false, while the group still holds s after the repeated tap on
    // Small: a radio cannot be switched off by its own label.
    tap("Wi-Fi");
    EXPECT_TRUE(shows("[false false s]"));
}

// A hidden field builds nothing, and neither its default margin nor a style takes room.
TEST_F(FormInteractionTest, AHiddenFieldTakesNoRoom) {
    // The second hidden field asks for a margin and a height of its own, and either would push the
    // lower text down if it were applied.
    show(R"(<column>
      <text>Above</text>
      <input type="hidden" name="token" value="t-1"/>
      <input type="hidden" style="m-8 h-40"/>
      <text>Below</text>
    </column>)");
    const std::vector<FoundWidget> above = find::text(host_, "Above");
    const std::vector<FoundWidget> below = find::text(host_, "Below");
    ASSERT_EQ(above.size(), 1u);
    ASSERT_EQ(below.size(), 1u);
    // The lower text has to begin exactly where the upper one ends, so even a small leftover
    // margin fails here.
    EXPECT_DOUBLE_EQ(below.front().rect.top, above.front().rect.bottom) << host_.dumpRenderTree();
}

// A width token sizes the painted button, not only the room it is tapped in.
TEST_F(FormInteractionTest, AWidthTokenWidensThePaintedButton) {
    struct Case {
        const char* style;
        double width; // logical pixels; 0: the label's own width, less than the screen's
    };
    // w-full has to give the whole 393 pixels and w-1/2 half of them, 196.5.
    for (const Case& c : {Case{"w-full", 393}, Case{"w-1/2", 196.5}, Case{"", 0}}) {
        show(std::string(R"(<column><button style=")") + c.style + R"(" action="/save">Save</button></column>)");
        const std::vector<FoundWidget> painted = find::byType<Ink>(host_);
        // Exactly one Ink has to be on the screen, or front() might measure something other than
        // the button.
        ASSERT_EQ(painted.size(), 1u) << c.style;
        if (c.width > 0) EXPECT_DOUBLE_EQ(painted.front().rect.width(), c.width) << c.style;
        else EXPECT_LT(painted.front().rect.width(), 150) << c.style;
        EXPECT_GE(painted.front().rect.height(), 40) << c.style;
        EXPECT_LT(painted.front().rect.height(), 48) << c.style; // the tap room's extra height is not painted
    }
}

// The arrows across an upright slider change its value, and those along it move the focus. Right
// takes 50 to 55; Down then leaves the slider without stepping it, so the x that follows is typed
// into a field and the value stays 55.
TEST_F(FormInteractionTest, AnUprightSliderStepsByArrowsAcrossAndLeavesByArrowsAlong) {
    show(R"(<column var-vol="50">
      <input name="above"></input>
      <slider name="vol" orientation="vertical" style="h-200"></slider>
      <input name="below"></input>
      <text @text="v=$vol">-</text>
    </column>)");
    focusField(0);
    press(K::tab); // to the slider's thumb
    press(K::arrowRight);
    EXPECT_TRUE(shows("v=55")) << host_.dumpRenderTree();
    press(K::arrowDown); // along the upright track, yet it leaves for the field below
    type("x");
    // Index 1 is the field below the slider. Had the focus gone back up, the x would be in index
    // 0.
    EXPECT_EQ(fieldText(1), "x");
    EXPECT_EQ(fieldText(0), "");
    EXPECT_TRUE(shows("v=55"));
}

TEST_F(FormInteractionTest, AFixedHeightCentresTheTextOfAOneLineField) {
    struct Case {
        const char* markup;
        TextAlignVertical expected;
    };
    // The text is centred when a plain fixed height meets a field of one line, which includes a
    // text area with one row. No height, h-full, a height behind the md: prefix and a text area of
    // three rows all leave the text at the top.
    const Case cases[] = {
        {R"(<input placeholder="Name" style="h-64"></input>)", TextAlignVertical::center},
        {R"(<input placeholder="Name" helper="Help" style="p-2 h-80"></input>)", TextAlignVertical::center},
        {R"(<input placeholder="Name"></input>)", TextAlignVertical::top},
        {R"(<input placeholder="Name" style="h-full"></input>)", TextAlignVertical::top},
        {R"(<input placeholder="Name" style="md:h-64"></input>)", TextAlignVertical::top},
        {R"(<textarea placeholder="Name" rows="1" style="h-64"></textarea>)", TextAlignVertical::center},
        {R"(<textarea placeholder="Name" rows="3" style="h-120"></textarea>)", TextAlignVertical::top},
    };
    for (const Case& c : cases) {
        show(std::string("<column>") + c.markup + "</column>");
        auto fields = find::byType<TextFormField>(host_);
        ASSERT_EQ(fields.size(), 1u) << c.markup;
        // Checks the alignment handed to the field; where the text really ends up is measured
        // once, after the loop.
        const auto& field = static_cast<const TextFormField&>(fields.front().widget());
        EXPECT_EQ(field.args.textAlignVertical, c.expected) << c.markup;
    }
    // The text line sits half way down the 64 pixels.
    show(R"(<column><input placeholder="Name" style="h-64"></input></column>)");
    const Rect frame = find::byType<TextFormField>(host_).front().rect;
    EXPECT_NEAR(frame.height(), 64, 0.5);
    EXPECT_NEAR(find::byType<EditableText>(host_).front().rect.center().dy, frame.center().dy, 1);
}

// ---- Reports and readings, through a change scope of the test's own -------------------------------

struct Report {
    // The callback gets its value as a string_view, which need not outlive the call, so the report
    // keeps a copy.
    std::string value;
    base::Value previous;
    // Carries named parts of the value where a control gives them, such as the min and max of a
    // range slider.
    base::Value extra;
};

// Shows one built control under a change scope whose two callbacks belong to the test, so a test
// sees just what the control reports and publishes. reports keeps every change in order, while
// readings keeps the latest value of each key.
class ScopedControl : public ::testing::Test {
protected:
    // Takes the control away while the fixture is still whole: its callbacks capture this, and a
    // control may still publish something as it goes.
    void TearDown() override { host_.pumpWidget(SizedBox::shrink()); }
    void show(const TagDataPtr& record, BuiltBuilder builder) {
        auto onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(
            [this](std::string_view value, const base::Value& previous, const base::Value& extra) {
                reports.push_back({std::string(value), previous, extra});
            });
        auto setReading = std::make_shared<const TalvoChangeScope::ReadingPublisher>(
            [this](std::string_view key, const base::Value& value) { readings[std::string(key)] = value; });
        // The Align loosens the tight size of the screen, so the box below it can really be 300
        // wide while the height stays open up to the screen's 852.
        host_.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make({.alignment = Alignment::topLeft(),
                                  .child = SizedBox::make({.width = 300,
                                                           .child = TalvoChangeScope::make({
                                                               .onChange = onChange,
                                                               .setReading = setReading,
                                                               .child = builder({}),
                                                           })})}),
        }));
        host_.pump();
    }
    // Looks the widget up afresh at each call, because a pump can replace it together with its
    // callbacks. One widget of the type has to be on the screen, since front() is read whatever
    // the count.
    template <typename T>
    const T& control() {
        auto found = find::byType<T>(host_);
        EXPECT_EQ(found.size(), 1u);
        return static_cast<const T&>(found.front().widget());
    }

    std::vector<Report> reports;
    std::map<std::string, base::Value> readings;
    // Declared last and so destroyed first: a widget that calls back while the host goes still
    // finds reports and readings.
    HeadlessHost host_{{393, 852}, 1};
};

// With no attributes the slider starts at 50. The reported value is shortened to three decimals
// and loses trailing zeros, so 33.3333 becomes "33.333" and 20.00001 becomes "20", while the
// previous value keeps its full digits, as in "33.3333" and "50.0".
TEST_F(ScopedControl, ASliderReportsThePlainNewValueAndTheExactPreviousOne) {
    auto record = TagData::element("slider");
    show(record, FormBuilders::buildSlider(record, 0, 1, {}));
    // Calling the callback directly gives an exact value, which a drag across pixels could not.
    control<Slider>().args.onChanged(33.3333);
    host_.pump();
    control<Slider>().args.onChanged(20.00001);
    host_.pump();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].value, "33.333");
    EXPECT_EQ(reports[0].previous, base::Value("50.0"));
    EXPECT_EQ(reports[1].value, "20");
    EXPECT_EQ(reports[1].previous, base::Value("33.3333"));
}

TEST_F(ScopedControl, ARangeSliderReportsBothEndsAndTheirExtras) {
    auto record = TagData::element("range-slider", {{"name", "price"}, {"min", "100"}, {"max", "0"}});
    show(record, FormBuilders::buildRangeSlider(record, 0, 1, {}));
    // The reference points into the widget shown now, so it is used only before the next pump.
    const RangeSlider& range = control<RangeSlider>();
    // The attributes give min 100 and max 0; the two are put in order, so the slider runs from 0
    // to 100. The thumbs start at these ends, hence the previous value "0-100".
    EXPECT_EQ(range.args.min, 0);
    EXPECT_EQ(range.args.max, 100);
    range.args.onChanged({10, 90});
    host_.pump();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, "10-90");
    EXPECT_EQ(reports[0].previous, base::Value("0-100"));
    EXPECT_EQ(reports[0].extra.get("min"), base::Value("10"));
    EXPECT_EQ(reports[0].extra.get("max"), base::Value("90"));
}

TEST_F(ScopedControl, DraggingIsTrueOnlyWhileAThumbIsHeld) {
    auto record = TagData::element("slider", {{"id", "vol"}});
    show(record, FormBuilders::buildSlider(record, 0, 1, {}));
    const Offset at = find::byType<Slider>(host_).front().rect.center();
    // All events share one pointer number, so down, move and up form a single gesture. The up
    // event has no button pressed any more.
    auto event = [&](PointerEventKind kind, Offset position) {
        PointerEvent e;
        e.kind = kind;
        e.pointer = 77;
        e.buttons = kind == PointerEventKind::up ? 0 : kPrimaryButton;
        e.position = position;
        e.localPosition = position;
        return e;
    };
    // Before the first touch there is no reading at all, not a false one. contains is needed for
    // this check, as reading with [] would add the key.
    EXPECT_FALSE(readings.contains("dragging"));
    host_.dispatchPointer(event(PointerEventKind::down, at));
    host_.pump(std::chrono::milliseconds(20));
    host_.dispatchPointer(event(PointerEventKind::move, at + Offset{40, 0}));
    host_.pump(std::chrono::milliseconds(20));
    EXPECT_EQ(readings["dragging"], base::Value(true));
    host_.dispatchPointer(event(PointerEventKind::up, at + Offset{40, 0}));
    host_.pump(std::chrono::milliseconds(20));
    EXPECT_EQ(readings["dragging"], base::Value(false));
    ASSERT_FALSE(reports.empty());
}

TEST_F(ScopedControl, AnUprightSliderHasItsMinimumAtTheBottom) {
    auto record = TagData::element("slider", {{"orientation", "vertical"}});
    show(record, FormBuilders::buildSlider(record, 0, 1, {}));
    const Rect box = find::byType<Slider>(host_).front().rect;
    EXPECT_EQ(box.height(), 852); // as long as the height its parent gives
    // The track keeps 20 pixels at each end: it runs from 20 above the bottom to 20 below the top.
    auto yOf = [&](double fraction) { return box.bottom - 20 - fraction * (box.height() - 40); };
    // The track is 852 - 40 = 812 pixels long. A quarter of the way up lies at 852 - 20 - 203 =
    // 629 from the top, and nine tenths at about 101, so the tap nearer the top gives the greater
    // value.
    host_.tapAt({box.center().dx, yOf(0.25)});
    host_.tapAt({box.center().dx, yOf(0.9)});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].value, "25");
    EXPECT_EQ(reports[0].previous, base::Value("50.0"));
    EXPECT_EQ(reports[1].value, "90");
}

TEST_F(ScopedControl, AFieldAsksForTheKeyboardReturnKeyAndCapitalsItsAttributesName) {
    struct Case {
        const char* tag;
        std::vector<TagAttributes::Entry> attributes;
        TextInputConfiguration expected;
    };
    // An empty expectation stands for the defaults, which unknown values such as "later" fall back
    // to. The return key hint is read without regard to case, so "SEND" works, whereas "Words" is
    // not taken for "words".
    const Case cases[] = {
        {"input", {}, {}},
        {"input", {{"type", "email"}}, {.inputType = TextInputType::emailAddress}},
        {"input", {{"type", "number"}}, {.inputType = TextInputType::number}},
        {"input", {{"type", "password"}}, {.obscureText = true}},
        {"input", {{"type", "url"}}, {}},
        {"input", {{"enterkeyhint", "SEND"}}, {.inputAction = TextInputAction::send}},
        {"input", {{"enterkeyhint", "enter"}}, {.inputAction = TextInputAction::newline}},
        {"input", {{"enterkeyhint", "later"}}, {}},
        {"input", {{"autocapitalize", "on"}}, {.textCapitalization = TextCapitalization::sentences}},
        {"input", {{"autocapitalize", "words"}}, {.textCapitalization = TextCapitalization::words}},
        {"input", {{"autocapitalize", "characters"}}, {.textCapitalization = TextCapitalization::characters}},
        {"input", {{"autocapitalize", "Words"}}, {}},
        // A text area of several rows types lines whatever its type and hint say.
        {"textarea",
         {{"type", "email"}, {"enterkeyhint", "send"}},
         {.inputType = TextInputType::multiline, .inputAction = TextInputAction::newline}},
        {"textarea", {{"rows", "1"}, {"enterkeyhint", "go"}}, {.inputAction = TextInputAction::go}},
    };
    for (const Case& c : cases) {
        TagAttributes attributes;
        for (const auto& [name, value] : c.attributes) attributes.set(name, value);
        auto record = TagData::element(c.tag, std::move(attributes));
        show(record, std::string(c.tag) == "input" ? FormBuilders::buildInput(record, 0, 1, {})
                                                   : FormBuilders::buildTextarea(record, 0, 1, {}));
        auto found = find::byType<EditableText>(host_);
        ASSERT_EQ(found.size(), 1u) << c.tag;
        // The configuration belongs to the field's state, so the test reaches it through the
        // element. The cast to a reference throws if the state is of another type.
        auto& state = dynamic_cast<EditableTextState&>(*static_cast<StatefulElement*>(found.front().element)->state());
        // Compares the whole configuration, so an attribute that changes a setting besides its own
        // fails too.
        EXPECT_EQ(state.inputConfiguration(), c.expected)
            << c.tag << " " << (c.attributes.empty() ? "" : c.attributes.front().second);
        // Clears the screen so that the next case starts with a new state instead of updating the
        // one just checked.
        host_.pumpWidget(SizedBox::shrink());
    }
}

// An empty field counts as valid although min-length is 2; the single x is then too short. The
// error attribute replaces the built-in message, both in the reading and on the screen.
TEST_F(ScopedControl, AFieldReportsItsValidityOnStartAndAfterEveryEdit) {
    auto record = TagData::element("input", {{"min-length", "2"}, {"error", "Two at least"}});
    show(record, FormBuilders::buildInput(record, 0, 1, {}));
    EXPECT_EQ(readings["valid"], base::Value(true));
    EXPECT_EQ(readings["error"], base::Value(""));
    host_.tapAt(find::byType<EditableText>(host_).front().rect.center());
    host_.pump();
    EXPECT_EQ(readings["focused"], base::Value(true));
    KeyEvent down = KeyEvent::down(K::fromCharacter('x'));
    down.character = "x";
    host_.sendKeyEvent(down);
    host_.pump();
    EXPECT_EQ(readings["valid"], base::Value(false));
    EXPECT_EQ(readings["error"], base::Value("Two at least"));
    // The tap that gave the focus reported nothing, so the one report is the edit from "" to "x".
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].value, "x");
    EXPECT_EQ(reports[0].previous, base::Value(""));
    EXPECT_FALSE(find::text(host_, "Two at least").empty());
}

} // namespace
} // namespace talvoapps
