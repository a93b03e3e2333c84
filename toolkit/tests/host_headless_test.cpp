/*
 * Runs whole widget trees through frames without a window and checks what comes out: rebuild
 * order, tree dumps, pixels, hit tests and animation state. A test gives a `HeadlessHost` a root,
 * changes some state from outside, and then pumps frames by hand, so nothing happens between two
 * pumps and time moves only as the test says. Small probe widgets expose their state's setters,
 * build counts or frame callbacks to the test through pointers and closures. The order of calls
 * matters: a change shows up only after the pump that follows it.
 */
#include "toolkit/animation/implicit_animations.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/rendering/proxy_effects.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widget_of.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace toolkit {
namespace {

// A final newline gives no empty last entry: "a\nb\n" becomes two lines. The line counts expected
// of the dumps rely on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A state that counts its builds and can be dirtied from outside, or that tells when it goes.
struct EndOfFrameProbeArgs {
    std::function<void()> onDispose;
    // The pointers lead to locals of the test, which owns them. A null pointer or an empty
    // `onDispose` switches that part of the probe off.
    int* builds = nullptr;
    std::function<void()>* poke = nullptr;
};

class EndOfFrameProbe final : public StatefulWidgetOf<EndOfFrameProbe, EndOfFrameProbeArgs> {
public:
    using StatefulWidgetOf::StatefulWidgetOf;
    std::unique_ptr<State<>> createState() const override;
};

class EndOfFrameProbeState final : public State<EndOfFrameProbe> {
public:
    void initState() override {
        // The stored closure holds a bare pointer to this state, so it may be called only while
        // the state is mounted. Its `setState` changes nothing and just marks the state dirty.
        if (widget().args.poke) *widget().args.poke = [this] { setState([] {}); };
    }
    void dispose() override {
        if (widget().args.onDispose) widget().args.onDispose();
    }
    WidgetPtr build(BuildContext&) override {
        if (widget().args.builds) ++*widget().args.builds;
        return SizedBox::make({.width = 10, .height = 10});
    }
};

// Defined down here because `make_unique` needs the complete state class, which in turn names the
// widget class.
std::unique_ptr<State<>> EndOfFrameProbe::createState() const { return std::make_unique<EndOfFrameProbeState>(); }

// A state dirtied after the frame's build, here by another that goes with its element at the
// frame's end, is built by the next frame, which the frame asks for.
TEST(HeadlessHost, AStateDirtiedAtTheEndOfAFrameIsBuiltByTheNext) {
    HeadlessHost host({100, 100});
    int builds = 0;
    std::function<void()> poke;
    // The counted probe comes first in both trees, so it keeps its place and its state when the
    // second one is dropped. Only the first sets `poke`, so the second, on going, dirties its
    // surviving sibling.
    auto tree = [&](bool withGoing) {
        WidgetList children{EndOfFrameProbe::make({.builds = &builds, .poke = &poke})};
        if (withGoing) children.push_back(EndOfFrameProbe::make({.onDispose = [&] { poke(); }}));
        return Column::make({.children = children});
    };
    host.pumpWidget(tree(true));
    ASSERT_EQ(builds, 1);
    host.pumpWidget(tree(false));
    // The new tree gave the counted probe a new widget, which is its second build. The poke from
    // the other's dispose came too late for that frame, so it may only leave a frame scheduled.
    ASSERT_EQ(builds, 2);
    EXPECT_TRUE(host.binding().hasScheduledFrame());
    host.pump();
    EXPECT_EQ(builds, 3);
}

// A state dirtied again in the frame that already built it shows its new state without its parent
// building: in the next frame (asked for) when an element at its depth or deeper dirtied it, in
// the same frame when a shallower one did.
struct RedirtyProbe {
    // `asked` is what should be shown and `shown` is what the last build showed, with -1 before
    // the first build. The tests set `asked` to 1, and `answer` raises it to 2 in the middle of a
    // frame.
    int asked = 0;
    int shown = -1;
    bool answered = false;
    StateSetter setShown;
    StateSetter setOther;
    // Shows `asked`; its child is made anew at each build, so that it builds too.
    WidgetPtr shower(std::function<WidgetPtr()> child = {}) {
        return StatefulBuilder::make({.builder = [this, child](BuildContext&, const StateSetter& set) -> WidgetPtr {
            setShown = set;
            shown = asked;
            return child ? child() : SizedBox::make({.width = 10, .height = 10});
        }});
    }
    // Answers the first request by asking the shower to show 2.
    WidgetPtr answerer() {
        return StatefulBuilder::make({.builder = [this](BuildContext&, const StateSetter& set) -> WidgetPtr {
            setOther = set;
            // Called during the build on purpose: the shower is dirtied while the frame's build is
            // still under way.
            answer();
            return SizedBox::make({.width = 10, .height = 10});
        }});
    }
    void answer() {
        // Does nothing in the first build, where `asked` is 0, and acts once when it is 1. Without
        // the guard each rebuild of the shower could dirty it again and frames would never stop.
        if (asked != 1 || answered) return;
        answered = true;
        asked = 2;
        setShown([] {});
    }
};

TEST(BuildInAFrame, AnAncestorDirtiedByADescendantsBuildShowsItInTheNextFrame) {
    HeadlessHost host({100, 100});
    RedirtyProbe probe;
    host.pumpWidget(probe.shower([&] {
        return Builder::make([&](BuildContext&) -> WidgetPtr {
            probe.answer();
            return SizedBox::make({.width = 10, .height = 10});
        });
    }));
    ASSERT_EQ(probe.shown, 0);
    probe.asked = 1;
    probe.setShown([] {});
    host.pump();
    // The shower built with 1, then its own child raised `asked` to 2 and dirtied it. The child is
    // deeper, so the 2 has to wait for the frame scheduled here.
    EXPECT_EQ(probe.shown, 1);
    EXPECT_TRUE(host.binding().hasScheduledFrame());
    host.pump();
    EXPECT_EQ(probe.shown, 2);
    EXPECT_FALSE(host.binding().hasScheduledFrame());
}

TEST(BuildInAFrame, AStateDirtiedByALaterOneAtItsDepthShowsItInTheNextFrame) {
    HeadlessHost host({100, 100});
    RedirtyProbe probe;
    host.pumpWidget(Column::make({.children = {probe.shower(), probe.answerer()}}));
    probe.asked = 1;
    probe.setShown([] {});
    // The answerer is a sibling and not a child of the shower, so it must be dirtied itself to
    // build in this frame. It is dirtied second, after the shower.
    probe.setOther([] {});
    host.pump();
    EXPECT_TRUE(host.binding().hasScheduledFrame());
    host.pump();
    EXPECT_EQ(probe.shown, 2);
}

TEST(BuildInAFrame, ADeeperStateDirtiedAgainByAShallowerOneIsBuiltAgainInTheSameFrame) {
    HeadlessHost host({100, 100});
    RedirtyProbe probe;
    bool toldOther = false;
    // The shower's child tells the answerer once it has shown the request: the answerer, listed
    // after the shower was built, is shallower and builds next.
    auto teller = [&] {
        return Builder::make([&](BuildContext&) -> WidgetPtr {
            // This child is built again with each build of the shower, so the flag limits it to
            // telling the answerer once.
            if (probe.asked == 1 && !toldOther) {
                toldOther = true;
                probe.setOther([] {});
            }
            return SizedBox::make({.width = 10, .height = 10});
        });
    };
    // The two nested boxes put the shower deeper than the answerer, which sits directly in the
    // column. In the one pump below the shower shows 1, the answerer builds and asks for 2, and
    // the shower builds again.
    host.pumpWidget(Column::make(
        {.children = {SizedBox::make({.child = SizedBox::make({.child = probe.shower(teller)})}), probe.answerer()}}));
    probe.asked = 1;
    probe.setShown([] {});
    host.pump();
    EXPECT_TRUE(toldOther);
    EXPECT_EQ(probe.shown, 2);
}

TEST(HeadlessHost, DumpsTheRenderTreeOfAColumnWithText) {
    HeadlessHost host({200, 100});
    host.pumpWidget(Column::make(
        {.mainAxisSize = MainAxisSize::min,
         .crossAxisAlignment = CrossAxisAlignment::start,
         .children = {Text::plain("Hello"), SizedBox::make({.width = 50, .height = 20}), Text::plain("World")}}));

    auto hello = find::text(host, "Hello");
    auto world = find::text(host, "World");
    ASSERT_EQ(hello.size(), 1u);
    ASSERT_EQ(world.size(), 1u);
    // The line height depends on the font, so it is measured here and the other offsets are
    // checked against it instead of against fixed numbers.
    double h = hello[0].rect.height();
    ASSERT_GT(h, 0);
    EXPECT_DOUBLE_EQ(world[0].rect.top, h + 20) << "the column stacks its children";

    auto dump = lines(host.dumpRenderTree());
    ASSERT_EQ(dump.size(), 5u) << host.dumpRenderTree();
    EXPECT_EQ(dump[0], "View 0,0 200x100");
    // `rfind` with position 0 tests for a prefix. The rest of the line is left open because the
    // sizes follow the font.
    EXPECT_EQ(dump[1].rfind("  Flex 0,0 ", 0), 0u) << dump[1];
    EXPECT_EQ(dump[2].rfind("    Paragraph 0,0 ", 0), 0u) << dump[2];
    EXPECT_NE(dump[2].find("\"Hello\""), std::string::npos);
    // "    ConstrainedBox 0,<h> 50x20", the offset to one decimal.
    const std::string prefix = "    ConstrainedBox 0,", suffix = " 50x20";
    ASSERT_EQ(dump[3].rfind(prefix, 0), 0u) << dump[3];
    ASSERT_GT(dump[3].size(), prefix.size() + suffix.size());
    EXPECT_EQ(dump[3].substr(dump[3].size() - suffix.size()), suffix);
    // `stod` stops at the space before the size. Rounding to one decimal can be off by 0.05, as
    // when 18.75 is printed as 18.8, and the extra 0.001 absorbs floating point error.
    EXPECT_NEAR(std::stod(dump[3].substr(prefix.size())), h, 0.051);
    EXPECT_NE(dump[4].find("\"World\""), std::string::npos);

    auto widgets = lines(host.dumpWidgetTree());
    // The seven lines are the MediaQuery around the root, the Column, the SizedBox, and two for
    // each of the two texts, since a Text builds a RichText.
    ASSERT_EQ(widgets.size(), 7u) << host.dumpWidgetTree();
    EXPECT_EQ(widgets[0], "MediaQuery");
    EXPECT_EQ(widgets[1], "  Column");
    EXPECT_EQ(widgets[2], "    Text");
    EXPECT_EQ(widgets[3], "      RichText");
}

/// Asks for `frames` more frames through transient callbacks (negative: forever).
class Ticking final : public StatefulWidget {
public:
    explicit Ticking(int frames) : frames(frames) {}
    std::unique_ptr<State<>> createState() const override;
    int frames;
};

class TickingState final : public State<Ticking> {
public:
    void initState() override {
        left_ = widget().frames;
        schedule();
    }
    void dispose() override {
        // A pending callback holds a pointer to this state, so it has to be cancelled before the
        // state goes. An id of 0 means none is pending.
        if (id_) SchedulerBinding::instance()->cancelFrameCallback(id_);
    }
    WidgetPtr build(BuildContext&) override { return SizedBox::make({.width = 10, .height = 10}); }

private:
    void schedule() {
        // A frame callback fires once, so it registers itself again each time. With 5 frames, five
        // calls count down to 0 and rebuild, and a sixth finds 0 and stops. A negative count never
        // reaches 0, so it goes on for good.
        id_ = SchedulerBinding::instance()->scheduleFrameCallback([this](Duration) {
            id_ = 0;
            if (left_ == 0) return;
            if (left_ > 0) --left_;
            setState();
            schedule();
        });
    }
    int left_ = 0;
    int id_ = 0;
};

std::unique_ptr<State<>> Ticking::createState() const { return std::make_unique<TickingState>(); }

TEST(HeadlessHost, PumpAndSettleStopsWhenFramesStopAndFailsAtTheCap) {
    {
        // The inner block ends this host before the next is made, so only one is alive when the
        // state asks for `SchedulerBinding::instance()`.
        HeadlessHost host;
        host.setRoot(std::make_shared<Ticking>(5));
        auto status = host.pumpAndSettle();
        EXPECT_TRUE(status.ok());
        EXPECT_GE(host.clock().now(), 5 * HeadlessHost::kFrameInterval) << "frames advance virtual time";
        EXPECT_FALSE(host.scheduler().hasScheduledFrame());
    }
    HeadlessHost host;
    host.setRoot(std::make_shared<Ticking>(-1));
    auto status = host.pumpAndSettle(20);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message, "The frames did not settle within 20 frames.");
}

TEST(HeadlessHost, PostFrameCallbacksRunAfterLayout) {
    HeadlessHost host({300, 200});
    // A size no layout can give, so a callback that never ran cannot pass for a result.
    Size seen{-1, -1};
    SchedulerPhase phase = SchedulerPhase::idle;
    host.setRoot(Center::make({.child = Builder::make([&](BuildContext& context) -> WidgetPtr {
                                   // The callback runs after the builder has returned, so it keeps
                                   // the context's address. The size is read there and not in the
                                   // build, because layout comes after the build.
                                   SchedulerBinding::instance()->addPostFrameCallback([&, ctx = &context] {
                                       seen = ctx->size();
                                       phase = SchedulerBinding::instance()->schedulerPhase();
                                   });
                                   return SizedBox::make({.width = 40, .height = 30});
                               })}));
    host.pumpFrame();
    EXPECT_EQ(seen, (Size{40, 30}));
    EXPECT_EQ(phase, SchedulerPhase::postFrameCallbacks);
    EXPECT_EQ(host.scheduler().schedulerPhase(), SchedulerPhase::idle);
}

TEST(HeadlessHost, ReusesTheFrameSurfaceUntilTheSizeChanges) {
    HeadlessHost host({120, 80});
    base::ValueNotifier<int> width(10);
    host.setRoot(ValueListenableBuilder<int>::make(
        {.valueListenable = &width, .builder = [](BuildContext&, const int& w, const WidgetPtr&) -> WidgetPtr {
             // Aligning to the top left lets the box keep its own width, so each new value
             // repaints a different area while the frame's size stays the same.
             return Align::make(
                 {.alignment = Alignment::topLeft(),
                  .child = DecoratedBox::make({.decoration = {.color = Color(0xffff0000)},
                                               .child = SizedBox::make({.width = double(w), .height = 10})})});
         }}));
    host.pumpFrame();
    int allocations = host.surfaceAllocations();
    for (int w : {20, 30, 40}) {
        width.setValue(w);
        host.pump();
    }
    EXPECT_EQ(host.surfaceAllocations(), allocations);
    Image image = host.renderToImage();
    ASSERT_FALSE(image.isNull());
    // The last width was 40, so x 35 lies in the red box and x 45 beyond it, where nothing was
    // painted and the frame stays transparent.
    EXPECT_EQ(image.colorAt(35, 5).value, 0xffff0000u);
    EXPECT_EQ(image.colorAt(45, 5).alpha(), 0);

    host.setSize({90, 60}, 2.0);
    host.pump();
    EXPECT_GT(host.surfaceAllocations(), allocations);
    EXPECT_EQ(host.renderToImage().width(), 180) << "device pixels at ratio 2";
}

TEST(HeadlessHost, WritesTheFrameAsPng) {
    HeadlessHost host({30, 20}, 2);
    host.setRoot(Container::make({.color = Color(0xff00aa00)}));
    // A writable array, since `mkdtemp` replaces the six X's in place.
    char folder[] = "/tmp/host-png-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/frame.png";
    ASSERT_TRUE(host.writePng(path).ok());
    auto decoded = Image::loadFile(path);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->width(), 60);
    // The 30 by 20 host at ratio 2 gives 60 by 40 pixels, so this is the middle of the picture.
    EXPECT_EQ(decoded->colorAt(30, 20).value, 0xff00aa00u);
    EXPECT_FALSE(host.writePng(std::string(folder) + "/missing/frame.png").ok());
    // The file goes first because `rmdir` removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

TEST(HeadlessHost, HitTestsAndFindsByKeyAndType) {
    HeadlessHost host({100, 100});
    auto key = makeKey("box");
    host.setRoot(Padding::make(
        {.padding = EdgeInsets::all(10),
         .child = Align::make({.alignment = Alignment::topLeft(),
                               .child = DecoratedBox::make({.key = key,
                                                            .decoration = {.color = Color(0xff00ff00)},
                                                            .child = SizedBox::make({.width = 30, .height = 20})})})}));
    host.pumpFrame();
    auto found = find::byKey(host, key);
    ASSERT_EQ(found.size(), 1u);
    // The padding shifts the box to 10,10 and its child gives it 30 by 20, so it covers x 10 to 40
    // and y 10 to 30. The point 15,15 below is inside that and 80,80 is outside.
    EXPECT_EQ(found[0].rect, Rect::fromLTWH(10, 10, 30, 20));
    EXPECT_EQ(find::byType<SizedBox>(host).size(), 1u);
    EXPECT_EQ(find::byType<Center>(host).size(), 0u);

    HitTestResult inside = host.hitTest({15, 15});
    bool hitBox = false;
    for (const auto& entry : inside.path()) hitBox |= entry.target == found[0].box;
    EXPECT_TRUE(hitBox);
    HitTestResult outside = host.hitTest({80, 80});
    // Other render objects may still be hit out there; only the box itself is ruled out.
    for (const auto& entry : outside.path()) EXPECT_NE(entry.target, found[0].box);
}

TEST(HeadlessHost, AHiddenHostHoldsItsTickersUntilShownAgain) {
    using namespace std::chrono_literals;
    HeadlessHost host({100, 100});
    auto tree = [](double opacity) {
        return AnimatedOpacity::make({.opacity = opacity,
                                      .animation = {.duration = 100ms},
                                      .child = SizedBox::make({.width = 10, .height = 10})});
    };
    auto opacity = [&] {
        auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderOpacity*>(&b); });
        // -1 stands for no opacity object found, so a missing one fails both the check for 1 and
        // the check for 0.
        return found.empty() ? -1.0 : static_cast<RenderOpacity*>(found.front())->opacity();
    };
    host.pumpWidget(tree(1));
    host.setVisible(false);
    host.setRoot(tree(0));
    // Twice the animation's 100ms: had the ticker been running, the opacity would already be 0.
    host.pump(200ms);
    EXPECT_EQ(opacity(), 1) << "muted while hidden";
    host.setVisible(true);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opacity(), 0);
}

TEST(HeadlessHost, AHiddenHostHoldsTheTickersOfItsPagesToo) {
    using namespace std::chrono_literals;
    HeadlessHost host({100, 100});
    base::ValueNotifier<double> target(1);
    auto opacity = [&] { // the page's own, below the route's
        auto found = host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderOpacity*>(&b); });
        return found.empty() ? -1.0 : static_cast<RenderOpacity*>(found.back())->opacity();
    };
    host.pumpWidget(Navigator::make(
        {.home = ValueListenableBuilder<double>::make(
             {.valueListenable = &target, .builder = [](BuildContext&, const double& value, const WidgetPtr&) {
                  return AnimatedOpacity::make({.opacity = value,
                                                .animation = {.duration = 100ms},
                                                .child = SizedBox::make({.width = 10, .height = 10})});
              }})}));
    // Lets the route's own transition finish first, so what is measured afterwards is only the
    // page's animation.
    ASSERT_TRUE(host.pumpAndSettle().ok());
    host.setVisible(false);
    host.pump();
    // The notifier rebuilds the page's builder alone, so the animation starts below the navigator
    // without a new root.
    target.setValue(0);
    host.pump(200ms);
    EXPECT_EQ(opacity(), 1) << "the page's tickers are muted while the window is hidden";
    host.setVisible(true);
    ASSERT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(opacity(), 0);
}

TEST(HeadlessHost, RegisteringAFontLaysOutTextInItOnTheNextFrame) {
    // A family nobody has registered yet (named after the registration count, so it is new on
    // every run in one process): the text falls back until the alias exists.
    const std::string family = "Host Relayout Probe Mono " + std::to_string(FontRegistry::generation());
    ASSERT_FALSE(FontRegistry::hasFamily(family));
    HeadlessHost host({400, 100});
    TextStyle style{.fontSize = 16, .fontFamily = family};
    host.pumpWidget(
        Align::make({.alignment = Alignment::topLeft(), .child = Text::make({.text = "iiiiiiii", .style = style})}));
    auto width = [&] { return find::text(host, "iiiiiiii").at(0).rect.width(); };
    double before = width();
    ASSERT_GT(before, 0);
    ASSERT_TRUE(FontRegistry::addFamilyAlias("JetBrains Mono", family).ok());
    // Nothing in the widget tree changed, so a wider text here can only come from the registration
    // itself having caused a new layout.
    host.pumpFrame();
    EXPECT_GT(width(), before * 1.5) << "monospaced i's are much wider than proportional ones";
    // Measured widths follow the new font too.
    auto* box = find::text(host, "iiiiiiii").at(0).box;
    // For text on a single line the widest intrinsic width is its laid out width, so a measurement
    // kept from the fallback font would show up as a large difference.
    EXPECT_NEAR(box->getMaxIntrinsicWidth(kInfinity), width(), 1);
}

} // namespace
} // namespace toolkit
