#include "talvoapps/src/tags/builders/particle_builders.h"

#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/element/talvo_widget_vars.h"
#include "talvoapps/src/controls/language/element_readings.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/tags/builders/element_run_hooks.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/media_query.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvoapps {
namespace {

using namespace toolkit;

class ParticleBuildersTest : public ::testing::Test {
protected:
    void SetUp() override {
        MediaStateRegistry::reset();
        MediaCommandRegistry::reset();
        ElementRunHooks::setHooks({
            .fireEvent = [this](BuildContext&, const std::string& event,
                                const TagAttributes&) { fired.push_back(event); },
        });
    }
    void TearDown() override {
        host.pumpWidget(Align::make({}));
        ElementRunHooks::resetHooks();
        MediaStateRegistry::reset();
        MediaCommandRegistry::reset();
    }

    void show(TagAttributes attributes) {
        auto record = TagData::element("particles", std::move(attributes));
        host.pumpWidget(Align::make(
            {.alignment = Alignment::topLeft(), .child = ParticleBuilders::buildParticles(record, 0, 1, {})({})}));
    }
    static base::Value reading(std::string_view key) {
        RyxVariablePtr variable = MediaStateRegistry::get(key);
        return variable ? variable->value() : base::Value();
    }

    HeadlessHost host{{400, 300}};
    std::vector<std::string> fired;
};

TEST_F(ParticleBuildersTest, NestedParticlesAreSubEmittersAndOtherChildrenAreLeftOut) {
    auto record = TagData::element(
        "particles", {{"Rate", "5"}},
        {TagData::element("particles", {{"on", "death"}}), TagData::plainText("hi"), TagData::element("box")});
    EmitterElement element = ParticleBuilders::emitterElement(*record);
    EXPECT_EQ(element.attributes.at("rate"), "5");
    ASSERT_EQ(element.children.size(), 1u);
    EXPECT_EQ(element.children[0].attributes.at("on"), "death");
}

TEST_F(ParticleBuildersTest, AnIdGivesReadingsCommandsAndEngineNames) {
    show({{"id", "fx"}, {"count", "0"}, {"lifetime", "0.05"}, {"action-birth", "go"}});
    EXPECT_EQ(reading("fx.alive").asDouble(), 0);
    EXPECT_EQ(reading("fx.density").asDouble(), 1.0);
    EXPECT_TRUE(TalvoWidgetVars::engineStates().contains("fx.pending"));
    ASSERT_TRUE(MediaCommandRegistry::dispatch("fx", "burst", std::nullopt));
    EXPECT_EQ(reading("fx.pending").asDouble(), 60);
    host.pump(std::chrono::milliseconds(16));
    host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.pending").asDouble(), 0);
    EXPECT_EQ(reading("fx.alive").asDouble(), 60);
    EXPECT_EQ(fired, std::vector<std::string>{"birth"});
    for (int i = 0; i < 10; ++i) host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.alive").asDouble(), 0);

    host.pumpWidget(Align::make({}));
    EXPECT_FALSE(TalvoWidgetVars::engineStates().contains("fx.pending"));
    EXPECT_FALSE(MediaCommandRegistry::hasTarget("fx"));
}

TEST_F(ParticleBuildersTest, AFailedCompileIsAnEmptyBox) {
    show({{"id", "bad"}, {"edge", "stop"}});
    EXPECT_TRUE(MediaCommandRegistry::dispatch("bad", "burst", "5"));
    host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("bad.alive").asDouble(), 0);
}

// A previewed phone stands away from the window's origin: the effect counts as shown by where it
// lies on that screen, not in the window.
TEST_F(ParticleBuildersTest, AnEffectOnAScreenAwayFromTheWindowsOriginIsShown) {
    HeadlessHost wide{{1200, 400}};
    MediaQueryData phone;
    phone.size = Size{393, 400};
    auto record = TagData::element("particles", TagAttributes{{"id", "fx"}, {"count", "40"}, {"height", "300"}});
    wide.pumpWidget(Padding::make(
        {.padding = EdgeInsets::only(800),
         .child = MediaQuery::make(
             {.data = phone,
              .child = Align::make({.alignment = Alignment::topLeft(),
                                    .child = ParticleBuilders::buildParticles(record, 0, 1, {})({})})})}));
    for (int i = 0; i < 5; ++i) wide.pump(std::chrono::milliseconds(16));
    EXPECT_GT(reading("fx.alive").asDouble(), 0) << "particles are born where the screen shows them";
    wide.pumpWidget(Align::make({}));
}

// Confetti bursts upward as coloured, turning pieces: the painted frame holds them.
TEST_F(ParticleBuildersTest, ABurstOfConfettiPaintsColouredPieces) {
    show({{"id", "party"}, {"preset", "confetti"}, {"height", "300"}});
    ASSERT_TRUE(MediaCommandRegistry::dispatch("party", "burst", std::string("200")));
    for (int i = 0; i < 20; ++i) host.pump(std::chrono::milliseconds(16));
    ASSERT_GT(reading("party.alive").asDouble(), 0);
    const Image frame = host.renderToImage();
    int coloured = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const std::uint32_t p = frame.pixel(x, y);
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            if (std::max({r, g, b}) - std::min({r, g, b}) > 90) ++coloured;
        }
    EXPECT_GT(coloured, 200);
}

TEST_F(ParticleBuildersTest, SlowRastersWhileMovingThinTheEffect) {
    show({{"id", "fx"}, {"count", "50"}});
    host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.density").asDouble(), 1.0);
    // Ten frames whose raster took 30 ms.
    for (int i = 0; i < 10; ++i)
        host.binding().scheduler().reportFrameTiming(
            {.rasterStart = std::chrono::microseconds(0), .rasterFinish = std::chrono::microseconds(30000)});
    host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.density").asDouble(), 0.8);
    host.pumpWidget(Align::make({}));
    // Gone with the element: later reports reach nothing.
    host.binding().scheduler().reportFrameTiming(
        {.rasterStart = std::chrono::microseconds(0), .rasterFinish = std::chrono::microseconds(30000)});
}

TEST_F(ParticleBuildersTest, UnderReducedMotionTheEffectIsAStillFrame) {
    ReducedMotion::source().set({.read = [] { return true; }, .observe = {}});
    show({{"id", "fx"}, {"preset", "snow"}});
    host.pump(std::chrono::milliseconds(16));
    const double alive = reading("fx.alive").asDouble();
    EXPECT_GT(alive, 0) << "the still frame shows the effect as it is 1.5 s in";
    for (int i = 0; i < 30; ++i) host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.alive").asDouble(), alive) << "and nothing moves";
    for (int i = 0; i < 10; ++i)
        host.binding().scheduler().reportFrameTiming(
            {.rasterStart = std::chrono::microseconds(0), .rasterFinish = std::chrono::microseconds(30000)});
    host.pump(std::chrono::milliseconds(16));
    EXPECT_EQ(reading("fx.density").asDouble(), 1.0) << "a still effect is not governed";
    host.pumpWidget(Align::make({}));
    ReducedMotion::source().reset();
    ReducedMotion::reading();
}

} // namespace
} // namespace talvoapps
