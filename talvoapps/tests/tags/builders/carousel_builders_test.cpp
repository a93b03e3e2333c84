#include "talvoapps/src/tags/builders/carousel_builders.h"

#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "toolkit/focus/focus_widgets.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <map>

namespace talvoapps {
namespace {

using namespace toolkit;

class CarouselBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine as the program installs it, so readings reach the run time's hooks.
        ElementRunHooks::setHooks({
            .fireEvent = [this](BuildContext&, const std::string& event,
                                const TagAttributes&) { events.push_back(event); },
            .publishReading = [this](const std::string& id, const std::string& name, const base::Value& value,
                                     const void*) { readings[id + "." + name] = value; },
            .unpublishReadings =
                [this](const std::string& id, const std::vector<std::string>& names, const void*) {
                    for (const std::string& name : names) readings.erase(id + "." + name);
                },
        });
    }
    void TearDown() override { ElementRunHooks::resetHooks(); }

    void show(TagAttributes attributes, WidgetList pages) {
        auto record = TagData::element("carousel", std::move(attributes));
        host.pumpWidget(Theme::make({
            .data = ThemeData::light(),
            .child = Align::make(
                {.alignment = Alignment::topLeft(),
                 .child = SizedBox::make(
                     {.width = 300, .child = LayoutBuilders::buildCarousel(record, 0, 1, {})(std::move(pages))})}),
        }));
        host.pump();
    }
    static WidgetList textPages(int count) {
        WidgetList pages;
        for (int i = 0; i < count; ++i)
            pages.push_back(Center::make({.child = Text::plain("page " + std::to_string(i))}));
        return pages;
    }
    /// The page whose text lies inside the 300-wide viewport.
    int shownPage(int count) {
        for (int i = 0; i < count; ++i) {
            auto found = find::text(host, "page " + std::to_string(i));
            if (!found.empty() && found.front().rect.left >= 0 && found.front().rect.right <= 300) return i;
        }
        return -1;
    }
    std::vector<Rect> dots() {
        std::vector<Rect> rects;
        for (const FoundWidget& found : find::byType<Container>(host))
            if (static_cast<const Container&>(found.widget()).args.decoration) rects.push_back(found.rect);
        return rects;
    }
    bool ringShown() {
        for (const FoundWidget& found : find::byType<Container>(host)) {
            const auto& ring = static_cast<const Container&>(found.widget()).args.foregroundDecoration;
            if (ring && ring->borderRadius == BorderRadius::circular(12)) return true;
        }
        return false;
    }
    bool press(LogicalKeyboardKey key) {
        bool handled = host.sendKeyEvent(KeyEvent::down(key));
        host.sendKeyEvent(KeyEvent::up(key));
        return handled;
    }
    std::optional<std::int64_t> reading(const std::string& key) {
        auto it = readings.find(key);
        if (it == readings.end() || !it->second.isInt()) return std::nullopt;
        return it->second.asInt();
    }

    HeadlessHost host{{400, 400}};
    std::vector<std::string> events;
    std::map<std::string, base::Value> readings;
};

TEST_F(CarouselBuilders, NoChildrenIsAnEmptyBoxOfTheHeight) {
    show({{"id", "c"}}, {});
    EXPECT_TRUE(readings.empty());
    auto boxes = find::byType<SizedBox>(host);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().rect.height(), 200);
}

TEST_F(CarouselBuilders, DotsFollowPageCountAndOnlyFalseHidesThem) {
    struct Row {
        TagAttributes attributes;
        int pages;
        std::size_t dots;
    };
    std::vector<Row> rows = {
        {{}, 1, 0},
        {{{"show-indicators", "true"}}, 1, 0},
        {{}, 3, 3},
        {{{"show-indicators", "no"}}, 3, 3},
        {{{"show-indicators", "false"}}, 3, 0},
    };
    for (const Row& row : rows) {
        show(row.attributes, textPages(row.pages));
        EXPECT_EQ(dots().size(), row.dots) << row.pages;
    }
    show({{"height", "120"}}, textPages(3));
    std::vector<Rect> rects = dots();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[0].height(), 10);
    EXPECT_EQ(rects[1].height(), 8);
    EXPECT_EQ(rects[0].top, 130);
}

TEST_F(CarouselBuilders, SwipePublishesIndexAndFiresPage) {
    show({{"id", "c"}}, textPages(3));
    EXPECT_EQ(reading("c.index"), 0);
    EXPECT_EQ(shownPage(3), 0);
    host.dragFrom({250, 100}, {-200, 0});
    host.pump(std::chrono::seconds(1));
    EXPECT_EQ(shownPage(3), 1);
    EXPECT_EQ(reading("c.index"), 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "page");
    std::vector<Rect> rects = dots();
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_EQ(rects[1].height(), 10);

    host.pumpWidget(SizedBox::make({}));
    EXPECT_FALSE(reading("c.index"));
}

TEST_F(CarouselBuilders, InitialPageIsClampedToThePagesThatExist) {
    struct Row {
        std::string initial;
        int shown;
        std::int64_t published;
    };
    std::vector<Row> rows = {{"2", 2, 2}, {"9", 2, 9}, {"-3", 0, -3}, {"x", 0, 0}};
    for (const Row& row : rows) {
        host.pumpWidget(SizedBox::make({}));
        show({{"id", "c"}, {"initial-page", row.initial}}, textPages(3));
        EXPECT_EQ(shownPage(3), row.shown) << row.initial;
        EXPECT_EQ(reading("c.index"), row.published) << row.initial;
        std::vector<Rect> rects = dots();
        ASSERT_EQ(rects.size(), 3u);
        EXPECT_EQ(rects[row.shown].height(), 10) << row.initial;
    }
}

TEST_F(CarouselBuilders, PlainPagesTakeTheFocusAndPageWithArrows) {
    show({}, textPages(2));
    host.pump();
    press(LogicalKeyboardKey::tab);
    host.pump();
    EXPECT_TRUE(ringShown());
    EXPECT_TRUE(press(LogicalKeyboardKey::arrowRight));
    host.pump(std::chrono::milliseconds(310));
    EXPECT_EQ(shownPage(2), 1);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(press(LogicalKeyboardKey::arrowRight), false);
    EXPECT_EQ(press(LogicalKeyboardKey::arrowLeft), true);
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(shownPage(2), 0);
}

TEST_F(CarouselBuilders, PagesWithFocusableControlsLeaveTheArrowsAlone) {
    WidgetList pages = textPages(2);
    pages[0] = Focus::make({.child = Text::plain("page 0")});
    show({}, std::move(pages));
    host.pump();
    press(LogicalKeyboardKey::tab);
    host.pump();
    EXPECT_EQ(press(LogicalKeyboardKey::arrowRight), false);
    host.pump(std::chrono::milliseconds(400));
    EXPECT_EQ(shownPage(2), 0);
    EXPECT_FALSE(ringShown());
}

TEST_F(CarouselBuilders, NestedCarouselsLeaveTheFocusToTheInnermost) {
    // Each carousel's first page holds the next one; only the innermost has plain pages, so it
    // alone takes the focus, and the arrows page it and no other.
    constexpr int kLevels = 40;
    WidgetPtr nested = Text::plain("innermost");
    for (int level = 0; level < kLevels; ++level) {
        auto record = TagData::element("carousel", {{"id", "c" + std::to_string(level)}, {"show-indicators", "false"}});
        nested =
            LayoutBuilders::buildCarousel(record, 0, 1, {})({nested, Text::plain("beside " + std::to_string(level))});
    }
    host.pumpWidget(Theme::make({.data = ThemeData::light(),
                                 .child = Align::make({.alignment = Alignment::topLeft(),
                                                       .child = SizedBox::make({.width = 300, .child = nested})})}));
    EXPECT_TRUE(host.pumpAndSettle().ok());
    press(LogicalKeyboardKey::tab);
    host.pump();
    EXPECT_TRUE(ringShown());
    EXPECT_TRUE(press(LogicalKeyboardKey::arrowRight));
    EXPECT_TRUE(host.pumpAndSettle().ok());
    EXPECT_EQ(reading("c0.index"), 1);
    for (int level = 1; level < kLevels; ++level)
        EXPECT_EQ(reading("c" + std::to_string(level) + ".index"), 0) << level;
}

} // namespace
} // namespace talvoapps
