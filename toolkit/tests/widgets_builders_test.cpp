/*
 * Checks the widgets that build their children from something else: layout constraints,
 * listenables, local state and values inherited from above. Each test mounts a small tree in a
 * HeadlessHost, pumps a frame, changes one input and pumps again. Builders record what they saw or
 * how often they ran in locals captured by reference, and the assertions compare those records
 * with the expected ones. Where a change should have no effect, the test also asks the scheduler
 * whether a frame was requested, which catches needless work before any rebuild happens.
 */
#include "toolkit/host/headless_host.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/widgets.h"

#include <gtest/gtest.h>

namespace toolkit {
namespace {

// Each row wraps the same LayoutBuilder differently inside a 300 by 200 host. The root passes
// tight constraints, Center loosens them to 0..300 by 0..200, SizedBox tightens them to its own
// size, and a padding of 10 takes 20 off each axis, giving 280 by 180.
TEST(LayoutBuilder, BuildsWithTheConstraintsItIsLaidOutWith) {
    struct Row {
        const char* name;
        std::function<WidgetPtr(WidgetPtr)> wrap;
        BoxConstraints expected;
    };
    std::vector<Row> rows = {
        {"root", [](WidgetPtr w) { return w; }, BoxConstraints::tight({300, 200})},
        {"center", [](WidgetPtr w) { return Center::make({.child = w}); }, BoxConstraints(0, 300, 0, 200)},
        {"sized",
         [](WidgetPtr w) { return Center::make({.child = SizedBox::make({.width = 120, .height = 80, .child = w})}); },
         BoxConstraints::tight({120, 80})},
        {"padded", [](WidgetPtr w) { return Padding::make({.padding = EdgeInsets::all(10), .child = w}); },
         BoxConstraints::tight({280, 180})},
    };
    for (const auto& row : rows) {
        // A new host per row, so the count in seen starts from nothing and no earlier tree affects
        // it.
        HeadlessHost host({300, 200});
        std::vector<BoxConstraints> seen;
        host.setRoot(row.wrap(LayoutBuilder::make({.builder = [&](BuildContext&, const BoxConstraints& c) -> WidgetPtr {
            seen.push_back(c);
            return SizedBox::make({.width = c.maxWidth / 2, .height = 10});
        }})));
        host.pumpFrame();
        ASSERT_EQ(seen.size(), 1u) << row.name;
        EXPECT_EQ(seen[0], row.expected) << row.name << ": " << seen[0].toString();
        // Nothing changed since the last frame, so this one must leave the builder alone and the
        // count at 1.
        host.pumpFrame();
        EXPECT_EQ(seen.size(), 1u) << row.name << ": same constraints, no rebuild";
    }
}

// The builder must run again when only the host's size changes, although no widget was replaced.
// Center matters here: it loosens the constraints, so the returned box can really be half the
// maximum width, 100 / 2 = 50, instead of being stretched to the host's size.
TEST(LayoutBuilder, RebuildsWhenTheConstraintsChange) {
    HeadlessHost host({300, 200});
    std::vector<double> widths;
    host.setRoot(Center::make(
        {.child = LayoutBuilder::make({.builder = [&](BuildContext&, const BoxConstraints& c) -> WidgetPtr {
             widths.push_back(c.maxWidth);
             return SizedBox::make({.width = c.maxWidth / 2, .height = 10});
         }})}));
    host.pumpFrame();
    host.setSize({100, 50});
    host.pump();
    EXPECT_EQ(widths, (std::vector<double>{300, 100}));
    auto boxes = find::byType<SizedBox>(host);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rect.width(), 50);
}

TEST(ValueListenableBuilder, RebuildsOnAChangeButNotOnAnEqualWrite) {
    HeadlessHost host({100, 100});
    base::ValueNotifier<std::string> label("a");
    int builds = 0;
    host.setRoot(ValueListenableBuilder<std::string>::make(
        {.valueListenable = &label, .builder = [&](BuildContext&, const std::string& v, const WidgetPtr&) -> WidgetPtr {
             ++builds;
             return Text::plain(v);
         }}));
    host.pumpFrame();
    EXPECT_EQ(builds, 1);
    // Writing the value already held must not notify: no frame is requested, and pumping anyway
    // leaves the build count at 1.
    label.setValue("a");
    EXPECT_FALSE(host.scheduler().hasScheduledFrame());
    host.pump();
    EXPECT_EQ(builds, 1);
    label.setValue("b");
    host.pump();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(find::text(host, "b").size(), 1u);
}

// Covers two promises: the child given to the widget reaches the builder as the same object on a
// rebuild, and a removed widget no longer reacts to its notifier.
TEST(ListenableBuilder, StopsListeningWhenRemovedAndKeepsItsChild) {
    HeadlessHost host({100, 100});
    base::ChangeNotifier notifier;
    int builds = 0;
    WidgetPtr child = SizedBox::make({.width = 5, .height = 5});
    const Widget* passedChild = nullptr;
    host.setRoot(ListenableBuilder::make({.listenable = &notifier,
                                          .builder = [&](BuildContext&, const WidgetPtr& c) -> WidgetPtr {
                                              ++builds;
                                              passedChild = c.get();
                                              return Center::make({.child = c});
                                          },
                                          .child = child}));
    host.pumpFrame();
    notifier.notifyListeners();
    host.pump();
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(passedChild, child.get());
    // Replacing the root and pumping takes the builder out of the tree, which is when it has to
    // drop its listener.
    host.setRoot(SizedBox::shrink());
    host.pump();
    // No frame may be pending before the last notification; otherwise the check after it could not
    // tell who had asked for one.
    ASSERT_FALSE(host.scheduler().hasScheduledFrame());
    notifier.notifyListeners();
    EXPECT_FALSE(host.scheduler().hasScheduledFrame());
    EXPECT_EQ(builds, 2);
}

TEST(StatefulBuilder, SetStateRebuildsItsBuilder) {
    HeadlessHost host({100, 100});
    int count = 0;
    StateSetter setter;
    host.setRoot(StatefulBuilder::make({.builder = [&](BuildContext&, const StateSetter& setState) -> WidgetPtr {
        // Keeps a copy of the setter so the test can call it between frames, as an event handler
        // would. The call runs the closure, count goes from 0 to 1, and the next pump builds the
        // text "1".
        setter = setState;
        return Text::plain(std::to_string(count));
    }}));
    host.pumpFrame();
    setter([&] { ++count; });
    host.pump();
    EXPECT_EQ(find::text(host, "1").size(), 1u);
}

// Text reads the ambient default style and the text scale.
TEST(Text, MergesTheDefaultTextStyleAndTakesTheMediaQueryTextScale) {
    HeadlessHost host({200, 100});
    host.setTextScaleFactor(1.5);
    // The base style gives size and colour, the own style a colour alone. The merged result should
    // therefore keep size 20 from the base and take its colour from the text itself.
    TextStyle base;
    base.fontSize = 20;
    base.color = Color(0xff112233);
    TextStyle own;
    own.color = Color(0xffaabbcc);
    host.setRoot(DefaultTextStyle::make(
        {.style = base,
         .maxLines = 2,
         .child = Column::make(
             {.children = {Text::plain("styled", own), Text::make({.text = "fixed", .textScaleFactor = 1})}})}));
    host.pumpFrame();
    // The order of the results is relied on: the first paragraph is taken as "styled" and the
    // second as "fixed", as they stand in the column.
    auto paragraphs =
        host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderParagraph*>(&b); });
    ASSERT_EQ(paragraphs.size(), 2u);
    auto& styled = static_cast<RenderParagraph&>(*paragraphs[0]);
    auto& fixed = static_cast<RenderParagraph&>(*paragraphs[1]);
    // Still 20 and not 30: the scale of 1.5 is applied apart from the style, so it shows in the
    // measured height alone.
    EXPECT_EQ(styled.text().style().fontSize, 20.0);
    EXPECT_EQ(styled.text().style().color, Color(0xffaabbcc));
    EXPECT_GT(styled.size().height, fixed.size().height) << "the scaled text is taller";

    // At scale 1 both texts are laid out at size 20 and must be equally tall. The references taken
    // above are read again, so the same render objects have to survive the change of scale.
    host.setTextScaleFactor(1);
    host.pump();
    EXPECT_DOUBLE_EQ(styled.size().height, fixed.size().height);
}

TEST(Scopes, OfFindsTheNearestAndFallsBackWithoutOne) {
    HeadlessHost host({100, 100});
    // Theme and direction start as the opposite of what is expected, so a builder that never ran
    // would fail the checks.
    Brightness seenTheme = Brightness::light;
    Size seenSize;
    TextDirection seenDirection = TextDirection::ltr;
    host.setRoot(
        Theme::make({.data = ThemeData::dark(),
                     .child = Directionality::make({.textDirection = TextDirection::rtl,
                                                    .child = Builder::make([&](BuildContext& context) -> WidgetPtr {
                                                        seenTheme = Theme::of(context).brightness;
                                                        seenSize = MediaQuery::sizeOf(context);
                                                        seenDirection = Directionality::of(context);
                                                        return SizedBox::shrink();
                                                    })})}));
    host.pumpFrame();
    EXPECT_EQ(seenTheme, Brightness::dark);
    EXPECT_EQ(seenSize, (Size{100, 100}));
    EXPECT_EQ(seenDirection, TextDirection::rtl);

    // Without scopes above: the light theme, no media data, left to right.
    HeadlessHost bare({50, 50});
    bool hadMedia = true;
    // The variables still hold dark and right-to-left from the first host, so the light and
    // left-to-right results can only come from this builder having run.
    bare.setRoot(Builder::make([&](BuildContext& context) -> WidgetPtr {
        seenTheme = Theme::of(context).brightness;
        seenDirection = Directionality::of(context);
        hadMedia = MediaQuery::maybeOf(context) != nullptr;
        return SizedBox::shrink();
    }));
    bare.pumpFrame();
    EXPECT_EQ(seenTheme, Brightness::light);
    EXPECT_EQ(seenDirection, TextDirection::ltr);
    EXPECT_TRUE(hadMedia) << "the host provides the view's media data";
}

// Only the builder that looked up the scope may run again when the notifier fires. The lookup is
// by exact type, so it has to name the same template instance as the widget mounted below.
TEST(InheritedNotifier, RebuildsDependentsWhenTheNotifierFires) {
    HeadlessHost host({100, 100});
    base::ValueNotifier<int> counter(0);
    int dependentBuilds = 0, otherBuilds = 0, seen = -1;
    using Scope = InheritedNotifier<base::ValueNotifier<int>>;
    WidgetPtr body =
        Column::make({.children = {Builder::make([&](BuildContext& context) -> WidgetPtr {
                                       ++dependentBuilds;
                                       // This lookup also registers the dependency; the second
                                       // builder makes none, which is why its count stays at 1.
                                       seen = context.dependOnInheritedWidgetOfExactType<Scope>()->notifier->value();
                                       return SizedBox::shrink();
                                   }),
                                   Builder::make([&](BuildContext&) -> WidgetPtr {
                                       ++otherBuilds;
                                       return SizedBox::shrink();
                                   })}});
    host.setRoot(std::make_shared<Scope>(nullptr, &counter, body));
    host.pumpFrame();
    counter.setValue(3);
    host.pump();
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(dependentBuilds, 2);
    EXPECT_EQ(otherBuilds, 1);
    // With the scope gone, the write of 4 is a real change of value, yet it must not request a
    // frame.
    host.setRoot(SizedBox::shrink());
    host.pump();
    counter.setValue(4);
    EXPECT_FALSE(host.scheduler().hasScheduledFrame()) << "an unmounted scope stops listening";
}

TEST(SafeArea, PadsByTheViewPaddingOnChosenSidesAndUsesItUp) {
    HeadlessHost host({200, 100});
    // Starts from the host's own data and changes just the padding, so the remaining fields, such
    // as the size, stay valid.
    MediaQueryData data = host.mediaQueryData();
    data.padding = EdgeInsets{0, 24, 0, 10};
    host.binding().setMediaQueryData(data);
    // Values no real inset would have, so the 0 checked for the top must have been written by the
    // builder.
    EdgeInsets inner{-1, -1, -1, -1};
    auto key = makeKey("content");
    // Each padded side takes the larger of the view's inset and the minimum: left max(0, 8) = 8
    // and top max(24, 0) = 24. The bottom is switched off, so the content runs down to 100 despite
    // the inset of 10. The expanding box fills what is left, which makes its rectangle show the
    // padding.
    host.setRoot(SafeArea::make({.bottom = false,
                                 .minimum = EdgeInsets::only(8),
                                 .child = Builder::make([&](BuildContext& context) -> WidgetPtr {
                                     inner = MediaQuery::of(context).padding;
                                     return SizedBox::expand(nullptr, key);
                                 })}));
    host.pumpFrame();
    EXPECT_EQ(find::byKey(host, key)[0].rect, Rect::fromLTRB(8, 24, 200, 100));
    // The top inset has been applied, so descendants see 0 and a nested SafeArea would not add it
    // twice.
    EXPECT_EQ(inner.top, 0);
    EXPECT_EQ(inner.bottom, 10) << "an unpadded side keeps its inset";
}

} // namespace
} // namespace toolkit
