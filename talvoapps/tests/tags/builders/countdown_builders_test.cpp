#include "talvoapps/src/tags/builders/countdown_builders.h"

#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

/// A show gate for the tests: its dependents rebuild when `hidden` changes.
class TestGate final : public InheritedWidget {
public:
    TestGate(bool hidden, WidgetPtr child) : InheritedWidget(nullptr, std::move(child)), hidden(hidden) {}
    ~TestGate() override;
    bool updateShouldNotify(const InheritedWidget& old) const override {
        return static_cast<const TestGate&>(old).hidden != hidden;
    }
    const bool hidden;
};
TestGate::~TestGate() = default;

struct Fired {
    std::string event;
    std::string actionDone;
};

class CountdownBuilders : public ::testing::Test {
protected:
    void SetUp() override {
        ElementRunHooks::setHooks({
            .hiddenIn =
                [](BuildContext& context) {
                    const auto* gate = context.dependOnInheritedWidgetOfExactType<TestGate>();
                    return gate && gate->hidden;
                },
            .fireEvent =
                [this](BuildContext&, const std::string& event, const TagAttributes& attributes) {
                    const std::string* action = attributes.find("action-done");
                    fired.push_back({event, action ? *action : ""});
                },
        });
    }
    void TearDown() override { ElementRunHooks::resetHooks(); }

    void show(TagAttributes attributes, bool hidden = false) {
        auto record = TagData::element("countdown", std::move(attributes));
        host.pumpWidget(std::make_shared<const TestGate>(
            hidden, Align::make({.alignment = Alignment::topLeft(),
                                 .child = LayoutBuilders::buildCountdown(record, 0, 1, {})({})})));
    }
    std::string shown() {
        auto texts = find::byType<Text>(host);
        return texts.size() == 1 ? static_cast<const Text&>(texts.front().widget()).args.text : "<none>";
    }
    void seconds(int n) { host.pump(std::chrono::seconds(n)); }

    HeadlessHost host{{400, 300}};
    std::vector<Fired> fired;
};

TEST(CountdownFormat, FormatsAndClampsNegativeTimes) {
    struct Row {
        long long remaining;
        std::string format;
        std::string expected;
    };
    std::vector<Row> rows = {
        {3725, "hh:mm:ss", "01:02:05"},  {360000, "hh:mm:ss", "100:00:00"},
        {3725, "mm:ss", "62:05"},        {65, "mm:ss", "01:05"},
        {65, "other", "01:05"},          {9, "ss", "9"},
        {-5, "mm:ss", "00:00"},          {-5, "ss", "0"},
        {-3725, "hh:mm:ss", "00:00:00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LayoutBuilders::formatCountdown(row.remaining, row.format), row.expected)
            << row.remaining << " " << row.format;
}

TEST_F(CountdownBuilders, CountsDownInLargeTabularFiguresAndFiresDoneOnce) {
    show({});
    EXPECT_EQ(shown(), "01:00");
    const Text& text = static_cast<const Text&>(find::byType<Text>(host).front().widget());
    EXPECT_EQ(text.args.style.fontSize, 32);
    EXPECT_EQ(text.args.style.fontWeight, FontWeight::bold);
    ASSERT_TRUE(text.args.style.fontFeatures.has_value());
    EXPECT_EQ(*text.args.style.fontFeatures, (std::vector<FontFeature>{{"tnum", 1}}));
    seconds(1);
    EXPECT_EQ(shown(), "00:59");
    seconds(58);
    EXPECT_TRUE(fired.empty());
    seconds(1);
    EXPECT_EQ(shown(), "00:00");
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].event, "done");
    seconds(5);
    EXPECT_EQ(shown(), "00:00");
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(CountdownBuilders, ZeroOrNegativeSecondsShowZeroAndFireAfterTheFirstFrame) {
    for (const char* value : {"0", "-7"}) {
        fired.clear();
        host.pumpWidget(SizedBox::make({}));
        show({{"seconds", value}});
        EXPECT_EQ(shown(), "00:00") << value;
        ASSERT_EQ(fired.size(), 1u) << value;
        seconds(3);
        EXPECT_EQ(fired.size(), 1u) << value;
    }
}

TEST_F(CountdownBuilders, SecondsFormatCountsWithoutPadding) {
    show({{"seconds", "10"}, {"format", "ss"}});
    EXPECT_EQ(shown(), "10");
    seconds(1);
    EXPECT_EQ(shown(), "9");
    seconds(9);
    EXPECT_EQ(shown(), "0");
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(CountdownBuilders, BadSecondsFallBackToSixty) {
    show({{"seconds", "1.5"}});
    EXPECT_EQ(shown(), "01:00");
}

TEST_F(CountdownBuilders, OnDoneCopiesOnlyWhenNoActionDone) {
    show({{"seconds", "1"}, {"on-done", "a"}, {"action-done", "b"}});
    seconds(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].actionDone, "b");
    host.pumpWidget(SizedBox::make({}));
    show({{"seconds", "1"}, {"on-done", "a"}});
    seconds(1);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1].actionDone, "a");
}

TEST_F(CountdownBuilders, StyleSizeAndWeightKeepTheAmbientText) {
    show({{"style", "text-2xl dark:bold"}});
    const Text& text = static_cast<const Text&>(find::byType<Text>(host).front().widget());
    EXPECT_EQ(text.args.style.fontSize, 14);
    EXPECT_EQ(text.args.style.fontWeight, FontWeight::normal);
}

TEST_F(CountdownBuilders, HiddenGateResetsAndShowingStartsOver) {
    show({{"seconds", "5"}});
    seconds(3);
    EXPECT_EQ(shown(), "00:02");
    show({{"seconds", "5"}}, true);
    seconds(10);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(shown(), "00:05");
    show({{"seconds", "5"}}, false);
    EXPECT_EQ(shown(), "00:05");
    seconds(5);
    EXPECT_EQ(shown(), "00:00");
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(CountdownBuilders, RemovedCountdownStopsTicking) {
    show({{"seconds", "2"}});
    host.pumpWidget(SizedBox::make({}));
    seconds(5);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(host.clock().pendingCount(), 0u);
}

} // namespace
} // namespace talvoapps
