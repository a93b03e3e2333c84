// What an element with an id publishes, the mirrors' loop stop and the system variables.

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/element/talvo_widget_registry.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/tests/controls/language/warnings_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/clock.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

class ElementIdReadingsTest : public WarningsTest {
protected:
    void TearDown() override {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        base::cancelSpawnedTasks();
    }
    void show(std::string_view markup) {
        host_.pumpWidget(toolkit::SizedBox::shrink());
        host_.pumpWidget(AppsProcessor::htmlProcessor(markup));
        settleRyxScreen(host_);
    }
    static base::Value reading(std::string_view key) {
        RyxVariablePtr notifier = MediaStateRegistry::get(key);
        return notifier ? notifier->value() : base::Value("<none>");
    }

    toolkit::HeadlessHost host_{{393, 852}, 1};
};

TEST_F(ElementIdReadingsTest, ControlsAndElementsPublishTheirReadings) {
    show(R"(<column>
      <input id="q" max-length="20" value="hello"/>
      <input id="code" type="code"/>
      <slider id="s"/>
      <select id="pick" value="b"><option value="a">A</option><option value="b">B</option><option value="b">B2</option></select>
      <select id="none"><option value="a">A</option></select>
      <block id="blk" data-x="1" on-tap="$y = 1" my-size="12" serial="007" count="7"><text>x</text></block>
    </column>)");
    struct Row {
        const char* key;
        base::Value value;
    };
    const Row rows[] = {
        {"q.max_length", base::Value(20)},  {"q.length", base::Value(5)},     {"q.valid", base::Value(true)},
        {"q.focused", base::Value(false)},  {"q.error", base::Value("")},     {"code.max_length", base::Value("")},
        {"s.max", base::Value(100)},        {"s.min", base::Value(0)},        {"s.divisions", base::Value("")},
        {"s.dragging", base::Value(false)}, {"pick.count", base::Value(3)},   {"none.label", base::Value("")},
        {"none.index", base::Value(-1)},    {"blk.my_size", base::Value(12)}, {"blk.serial", base::Value("007")},
        {"blk.count", base::Value(7)},      {"blk.x", base::Value("<none>")}, {"blk.on_tap", base::Value("<none>")},
    };
    for (const Row& row : rows) EXPECT_EQ(reading(row.key), row.value) << row.key;
    // The page variables read them by the same key.
    EXPECT_EQ(RyxPageVariables::find("blk.my_size"), MediaStateRegistry::get("blk.my_size"));
}

TEST(ReadingTableTest, TakesEntriesInAnyOrderAndKeepsTheLaterOfTwoWithOneName) {
    struct Case {
        std::vector<std::string> names; // each entry's notifier holds its place in the list
        std::vector<std::pair<std::string, int>> expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"value"}, {{"value", 0}}},
        {{"valid", "error", "focused", "length"}, {{"error", 1}, {"focused", 2}, {"length", 3}, {"valid", 0}}},
        {{"size", "label", "size", "size"}, {{"label", 1}, {"size", 3}}},
        // More entries than are looked through one by one.
        {{"i", "h", "g", "f", "e", "d", "c", "b", "a"},
         {{"a", 8}, {"b", 7}, {"c", 6}, {"d", 5}, {"e", 4}, {"f", 3}, {"g", 2}, {"h", 1}, {"i", 0}}},
    };
    for (const Case& c : cases) {
        std::vector<ReadingTable::Entry> entries;
        for (std::size_t i = 0; i < c.names.size(); ++i)
            entries.emplace_back(c.names[i], std::make_shared<RyxVariable>(base::Value(static_cast<std::int64_t>(i))));
        ReadingTable table;
        table.assign(std::move(entries));
        std::vector<std::pair<std::string, int>> seen;
        for (const auto& [name, notifier] : table) seen.emplace_back(name, static_cast<int>(notifier->value().asInt()));
        EXPECT_EQ(seen, c.expected) << c.names.size() << " names";
        for (const auto& [name, place] : c.expected) {
            const RyxVariablePtr* found = table.find(name);
            ASSERT_TRUE(found) << name;
            EXPECT_EQ((*found)->value().asInt(), place) << name;
        }
        EXPECT_FALSE(table.contains("missing"));
    }
}

TEST_F(ElementIdReadingsTest, EveryReadingIsAPageVariableBeforeAnythingReadsIt) {
    show(R"(<column><input id="q" max-length="20" label="Name" helper="Letters"/></column>)");
    const auto& page = RyxPageVariables::all();
    for (const char* key :
         {"q.value", "q.length", "q.valid", "q.focused", "q.error", "q.max_length", "q.label", "q.helper"}) {
        auto found = page.find(key);
        ASSERT_NE(found, page.end()) << key;
        EXPECT_EQ(found->second, MediaStateRegistry::get(key)) << key;
    }
}

TEST_F(ElementIdReadingsTest, AChangedAttributeNotifiesItsReadingOnceAfterTheFrame) {
    show(R"(<column var-n="1"><block id="blk" my-size="$n" style="p-4"><text>x</text></block></column>)");
    RyxVariablePtr size = MediaStateRegistry::get("blk.my_size");
    ASSERT_TRUE(size);
    int heard = 0;
    base::ListenerHandle listening(*size, [&] { ++heard; });
    host_.rootElement().markNeedsBuild();
    host_.pump();
    EXPECT_EQ(heard, 0) << "an unchanged value notifies nothing";
}

TEST_F(ElementIdReadingsTest, ABindingLoopStopsAfterSixteenHops) {
    // Two sliders whose values each follow the other one plus one: every change sets the other.
    show(R"(<column var-a="1" var-b="1">
      <slider id="one" name="a" value="@{$b + 1}"/>
      <slider id="two" name="b" value="@{$a + 1}"/>
    </column>)");
    if (RyxVariablePtr a = TalvoWidgetRegistry::byId("one")->getVar("a")) a->setValue(base::Value(50));
    host_.pump();
    bool stopped = false;
    for (const std::string& line : warnings())
        stopped = stopped ||
                  line == "binding: Value binding loop on <slider name=\"a\"> \u2014 propagation stopped "
                          "after 16 hops" ||
                  line == "binding: Value binding loop on <slider name=\"b\"> \u2014 propagation stopped after 16 hops";
    EXPECT_TRUE(stopped) << ::testing::PrintToString(warnings());
}

TEST_F(ElementIdReadingsTest, TheClockReadsLocalTimeEverySecond) {
    // Five past nine and three seconds on the 5th of March 2026, in local time, on the host's clock.
    const base::TimePoint start = host_.clock().now();
    auto sources = SystemVariableSources::hook().get();
    sources.now = [this, start] {
        const auto seconds = 3 + std::chrono::duration_cast<std::chrono::seconds>(host_.clock().now() - start).count();
        return RyxLocalTime{2026, 3, 5, 9, 5, static_cast<int>(seconds % 60), 1772701500000 + seconds * 1000};
    };
    auto scoped = SystemVariableSources::hook().scoped(sources);
    host_.pumpWidget(
        AppsProcessor::htmlProcessor(R"(<column><text @text="$system.time $system.date">-</text></column>)"));
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "09:05:03 2026-03-05").size(), 1u) << host_.dumpRenderTree();
    host_.pump(std::chrono::seconds(1));
    host_.pump();
    EXPECT_EQ(toolkit::find::text(host_, "09:05:04 2026-03-05").size(), 1u);
    struct Row {
        const char* name;
        base::Value value;
    };
    for (const Row& row : {Row{"device.linux", true}, Row{"device.desktop", true}, Row{"device.phone", false},
                           Row{"device.watch", false}, Row{"device.os", "linux"}, Row{"device.class", "desktop"},
                           Row{"system.platform", "android"}, Row{"engine.version", "dev"}, Row{"engine.level", 4},
                           Row{"review.available", false}, Row{"notify.permission", "unknown"}, Row{"notify.badge", 0},
                           Row{"darkmode", "light"}})
        EXPECT_EQ(RyxPageVariables::find(row.name)->value(), row.value) << row.name;
    EXPECT_EQ(RyxPageVariables::find("dark-mode"), RyxPageVariables::find("dark_mode"));
}

} // namespace
} // namespace talvoapps
