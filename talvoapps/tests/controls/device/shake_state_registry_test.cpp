// Shake-sensor readings: the path grammar, the statistics over the samples in a window, the
// rounding, and the page variables the registry's hooks make of resolved readings.

#include "talvoapps/src/controls/device/shake_state_registry.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/element/hypermedia_controls.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"

#include "base/task.h"
#include "toolkit/host/headless_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvoapps {
namespace {

TEST(ShakeStateRegistryTest, PathsNeedAModeOrAWindowAndOneTokenOfEachKind) {
    struct Row {
        const char* path;
        bool valid;
    };
    const Row rows[] = {
        {"max", true},      {"x.avg", true}, {"2s", true},        {"x.avg.500ms", true}, {"500ms.avg.x", true},
        {"value.2s", true}, {"x", false},    {"", false},         {"x.y.max", false},    {"max.avg", false},
        {"2s.3s", false},   {"1.5s", false}, {"max.fast", false}, {"max.", false},       {"max.2m", false},
    };
    for (const Row& row : rows) EXPECT_EQ(ShakeSensorState::validPath(row.path), row.valid) << row.path;
    EXPECT_EQ(ShakeSensorState::parseWindow("500ms"), std::chrono::milliseconds(500));
    EXPECT_EQ(ShakeSensorState::parseWindow("2s"), std::chrono::seconds(2));
    EXPECT_EQ(ShakeSensorState::parseWindow("90s"), std::chrono::seconds(60));
    EXPECT_EQ(ShakeSensorState::parseWindow("2"), std::nullopt);
    EXPECT_EQ(ShakeSensorState::parseWindow("0.25s"), std::chrono::milliseconds(250));
    for (const char* bad : {"1.s", ".5s", "ms", "s", "-1s", "1e3ms", "1.2.3s"})
        EXPECT_EQ(ShakeSensorState::parseWindow(bad), std::nullopt) << bad;
    // Read without recursion, however long: a backtracking pattern overflowed the stack here.
    EXPECT_EQ(ShakeSensorState::parseWindow(std::string(200'000, '7') + "s"), std::chrono::seconds(60));
}

TEST(ShakeStateRegistryTest, ReadingsAreStatisticsOverTheSamplesInTheWindow) {
    ShakeSensorState state("s");
    EXPECT_EQ(state.compute("max"), 0);
    EXPECT_EQ(state.compute("max.2s"), 0);
    // Magnitudes 5, 10 and 2, half a second apart; the first is 3 seconds before the last.
    state.addSample({.timeMs = 1000, .x = 3, .y = 4});
    state.addSample({.timeMs = 3500, .x = 6, .y = -8});
    state.addSample({.timeMs = 4000, .z = -2});
    struct Row {
        const char* path;
        double value;
    };
    const Row rows[] = {
        {"value", 2},         {"max", 2},
        {"x.value", 0},       {"2s", 6},
        {"value.2s", 6},      {"avg.2s", 6},
        {"max.2s", 10},       {"max.5s", 10},
        {"avg.5s", 17.0 / 3}, {"x.max.2s", 6},
        {"y.avg.2s", 4},      {"total.2s", 1},
        {"total.100ms", 0},   {"total.5s", 5 * 0 + 10 * 2.5 + 2 * 0.5},
    };
    for (const Row& row : rows) EXPECT_NEAR(state.compute(row.path), row.value, 0.0005) << row.path;

    state.precision = 0;
    EXPECT_EQ(state.compute("avg.5s"), 6);
    state.precision = 12; // ten decimals at most
    EXPECT_DOUBLE_EQ(state.compute("avg.5s"), 5.6666666667);
    state.precision = -1;
    EXPECT_EQ(state.compute("avg.5s"), 6);

    // Samples more than a minute behind the newest are forgotten.
    state.addSample({.timeMs = 62000, .x = 1});
    EXPECT_EQ(state.samples.size(), 3u);
}

TEST(ShakeStateRegistryTest, ResolvedReadingsArePageVariablesUntilTheirSensorGoes) {
    TalvoWidgetVars::wireMediaState();
    const std::int64_t created = TalvoWidgetVars::variablesCreated()->value();
    std::shared_ptr<ShakeSensorState> sensor = ShakeStateRegistry::registerSensor("Shake");
    EXPECT_EQ(ShakeStateRegistry::registerSensor("shake"), sensor) << "ids ignore letter case";
    sensor->addSample({.timeMs = 1000, .x = 3, .y = 4});

    EXPECT_EQ(ShakeStateRegistry::materialize("shake.x"), nullptr) << "an axis alone is no reading";
    EXPECT_EQ(ShakeStateRegistry::materialize("other.max"), nullptr);
    EXPECT_EQ(ShakeStateRegistry::materialize(".max"), nullptr);
    RyxVariablePtr max = ShakeStateRegistry::materialize("shake.max.2s");
    ASSERT_NE(max, nullptr);
    EXPECT_EQ(max->value(), base::Value(5.0));
    EXPECT_EQ(RyxPageVariables::find("shake.max.2s"), max);
    EXPECT_EQ(TalvoWidgetVars::variablesCreated()->value(), created) << "a reading is no new variable";

    // An element binding finds a reading it names through its own lookup.
    toolkit::HeadlessHost host({300, 200});
    host.pumpWidget(base::runTask(AppsProcessor::processContent("<text @text=\"$Shake.avg.2s\">-</text>")));
    host.pump();
    EXPECT_EQ(toolkit::find::text(host, "5.0").size(), 1u) << host.dumpRenderTree();
    ASSERT_NE(RyxPageVariables::find("shake.avg.2s"), nullptr);

    sensor->addSample({.timeMs = 1500, .x = 6, .y = 8});
    sensor->refresh();
    EXPECT_EQ(max->value(), base::Value(10.0));

    ShakeStateRegistry::unregisterSensor("SHAKE");
    EXPECT_EQ(RyxPageVariables::find("shake.max.2s"), nullptr);
    EXPECT_EQ(RyxPageVariables::find("shake.avg.2s"), nullptr);
    EXPECT_EQ(ShakeStateRegistry::materialize("shake.max.2s"), nullptr);
}

} // namespace
} // namespace talvoapps
