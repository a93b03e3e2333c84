#include "talvoapps/src/particles/element/particles_effect.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

std::optional<std::uint32_t> noColors(std::string_view) { return std::nullopt; }

struct Made {
    std::vector<std::string> warnings;
    std::unique_ptr<ParticlesEffect> effect;
};

Made make(Attributes attributes, std::vector<EmitterElement> children = {}) {
    Made made;
    made.effect =
        std::make_unique<ParticlesEffect>(EmitterElement{std::move(attributes), std::move(children)}, noColors,
                                          [&made](std::string text) { made.warnings.push_back(text); });
    if (ParticleSystem* system = made.effect->system()) system->setBox(300, 200);
    return made;
}

std::vector<std::string> fired(ParticlesEffect& effect, double dt, double nowMs, double shown = 1) {
    std::vector<std::string> names;
    effect.tick(dt, shown, nowMs, [&names](const std::string& name) { names.push_back(name); });
    return names;
}

TEST(ParticlesEffect, MaxIsAnIntegerOfAtMost5000) {
    struct Case {
        std::string max;
        int cap;
        std::vector<std::string> warnings;
    };
    const std::vector<Case> cases = {
        {"9000", 5000, {"<particles max=\"9000\">: at most 5000"}},
        {"abc", 1000, {}},
        {"", 1000, {}},
        {"5000", 5000, {}},
        {"-3", 0, {}},
    };
    for (const Case& c : cases) {
        Made made = make({{"max", c.max}, {"rate", "10"}});
        ASSERT_NE(made.effect->system(), nullptr) << c.max;
        EXPECT_EQ(made.effect->system()->budget().max, c.cap) << c.max;
        EXPECT_EQ(made.warnings, c.warnings) << c.max;
    }
}

TEST(ParticlesEffect, ACountAboveTheCapWarnsAtCompileAndOnceWhenTheCapFirstRefuses) {
    Made made = make({{"count", "2000"}});
    EXPECT_EQ(made.warnings, std::vector<std::string>{"<particles count=\"2000\">: capped at 1000 (max=)"});
    for (int i = 0; i < 5; ++i) fired(*made.effect, 1.0 / 60, i * 16.0);
    EXPECT_EQ(made.effect->readings().alive, 1000);
    EXPECT_EQ(made.warnings, (std::vector<std::string>{"<particles count=\"2000\">: capped at 1000 (max=)",
                                                       "<particles>: the 1000-particle cap clipped some (max=)"}));
}

TEST(ParticlesEffect, AFailedCompileShowsNothingAndWarnsWithTheSource) {
    Made made = make({{"vx", "(1 + 2"}, {"preset", "fog"}});
    EXPECT_EQ(made.effect->system(), nullptr);
    ASSERT_TRUE(made.effect->error());
    ASSERT_FALSE(made.warnings.empty());
    EXPECT_EQ(made.warnings.front(), "<particles>: Missing ) in \"(1 + 2\"");
    EXPECT_EQ(made.effect->command("burst", std::nullopt, false), ParticlesEffect::After::nothing);
    EXPECT_TRUE(made.effect->idle(false));
    EXPECT_FALSE(made.effect->tick(1.0 / 60, 1, 0, {}));
}

TEST(ParticlesEffect, BurstTakesItsArgumentOrTheConfiguredBurstOr60) {
    struct Case {
        Attributes attributes;
        std::optional<std::string> argument;
        std::int64_t pending;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, 60},   {{}, "25", 25}, {{}, "many", 60}, {{{"burst", "12"}}, std::nullopt, 12},
        {{}, "2000000000", 1000},
    };
    for (const Case& c : cases) {
        Attributes attributes = c.attributes;
        attributes.emplace("lifetime", "1");
        attributes.emplace("count", "0");
        Made made = make(attributes);
        made.effect->system()->budget().holdBursts = true;
        made.effect->system()->step(0); // releases a configured burst into pending only
        std::int64_t before = made.effect->readings().pending;
        EXPECT_EQ(made.effect->command("burst", c.argument, false), ParticlesEffect::After::wake);
        EXPECT_EQ(made.effect->readings().pending - before, c.pending - (c.attributes.empty() ? 0 : before))
            << c.argument.value_or("none");
    }
}

TEST(ParticlesEffect, BurstsWaitWhileLessThanAThirdIsShownUnlessOffscreenPlays) {
    Made waiting = make({{"lifetime", "1"}, {"count", "0"}});
    waiting.effect->command("burst", "40", false);
    fired(*waiting.effect, 1.0 / 60, 0, 0.2);
    EXPECT_EQ(waiting.effect->readings().pending, 40);
    EXPECT_EQ(waiting.effect->readings().alive, 0);
    fired(*waiting.effect, 1.0 / 60, 16, 0.5);
    EXPECT_EQ(waiting.effect->readings().pending, 0);
    EXPECT_EQ(waiting.effect->readings().alive, 40);

    Made hidden = make({{"lifetime", "1"}, {"count", "0"}});
    hidden.effect->command("burst", "40", false);
    EXPECT_FALSE(hidden.effect->tick(1.0 / 60, 0, 0, {}));
    EXPECT_EQ(hidden.effect->readings().pending, 40);

    Made playing = make({{"lifetime", "1"}, {"count", "0"}, {"offscreen", " PLAY "}});
    playing.effect->command("burst", "40", false);
    EXPECT_TRUE(playing.effect->tick(1.0 / 60, 0, 0, {}));
    EXPECT_EQ(playing.effect->readings().alive, 40);
}

TEST(ParticlesEffect, AutostartFalseWaitsForStartAndStopLetsParticlesFinish) {
    Made made = make({{"rate", "60"}, {"lifetime", "0.1"}, {"autostart", "false"}});
    fired(*made.effect, 1.0 / 60, 0);
    EXPECT_EQ(made.effect->readings().alive, 0);
    EXPECT_TRUE(made.effect->idle(false));
    EXPECT_EQ(made.effect->command("start", std::nullopt, false), ParticlesEffect::After::wake);
    for (int i = 0; i < 10; ++i) fired(*made.effect, 1.0 / 60, i * 16.0);
    EXPECT_GT(made.effect->readings().alive, 0);
    EXPECT_FALSE(made.effect->idle(false));
    made.effect->command("stop", std::nullopt, false);
    EXPECT_FALSE(made.effect->idle(false));
    for (int i = 0; i < 20; ++i) fired(*made.effect, 1.0 / 60, 200 + i * 16.0);
    EXPECT_EQ(made.effect->readings().alive, 0);
    EXPECT_TRUE(made.effect->idle(false));
}

TEST(ParticlesEffect, ClearEmptiesAtOnceAndAKeptCountRefills) {
    Made made = make({{"count", "30"}});
    fired(*made.effect, 1.0 / 60, 0);
    EXPECT_EQ(made.effect->readings().alive, 30);
    EXPECT_EQ(made.effect->command("clear", std::nullopt, false), ParticlesEffect::After::repaint);
    EXPECT_EQ(made.effect->readings().alive, 0);
    EXPECT_FALSE(made.effect->idle(false));
    fired(*made.effect, 1.0 / 60, 16);
    EXPECT_EQ(made.effect->readings().alive, 30);
    EXPECT_EQ(made.effect->command("jump", std::nullopt, false), ParticlesEffect::After::nothing);
}

TEST(ParticlesEffect, EventsFireOnlyWithAnActionAndAtMostOncePer150Ms) {
    Made made = make({{"lifetime", "0.01"}, {"count", "0"}, {"action-death", "x"}});
    made.effect->command("burst", "1", false);
    EXPECT_EQ(fired(*made.effect, 1.0 / 60, 0), std::vector<std::string>{"death"});
    EXPECT_EQ(fired(*made.effect, 1.0 / 60, 16), std::vector<std::string>{});
    made.effect->command("burst", "1", false);
    EXPECT_EQ(fired(*made.effect, 1.0 / 60, 100), std::vector<std::string>{}); // 100 ms after the first
    made.effect->command("burst", "1", false);
    EXPECT_EQ(fired(*made.effect, 1.0 / 60, 160), std::vector<std::string>{"death"});

    Made silent = make({{"lifetime", "0.01"}, {"count", "0"}, {"action-birth", "x"}});
    silent.effect->command("burst", "1", false);
    EXPECT_EQ(fired(*silent.effect, 1.0 / 60, 0), std::vector<std::string>{"birth"});
}

TEST(ParticlesEffect, IdleFollowsWhatIsLeftToSimulate) {
    EXPECT_TRUE(make({{"count", "0"}}).effect->idle(false));
    EXPECT_FALSE(make({}).effect->idle(false)); // keeps 50 by default
    EXPECT_FALSE(make({{"count", "3"}}).effect->idle(false));
    EXPECT_FALSE(make({{"rate", "3"}}).effect->idle(false));
    Made touch = make({{"rate", "30"}, {"spawn", "touch"}});
    EXPECT_TRUE(touch.effect->idle(false));
    EXPECT_FALSE(touch.effect->idle(true));
}

TEST(ParticlesEffect, TouchRunsATouchEffectOnlyWhilePressed) {
    Made made = make({{"rate", "60"}, {"spawn", "touch"}, {"lifetime", "0.05"}});
    fired(*made.effect, 1.0 / 60, 0);
    EXPECT_EQ(made.effect->readings().alive, 0);
    made.effect->touch(40, 50, true);
    for (int i = 0; i < 3; ++i) fired(*made.effect, 1.0 / 60, i * 16.0);
    ASSERT_GT(made.effect->readings().alive, 0);
    EXPECT_NEAR(made.effect->system()->root().x(0), 40, 1e-3);
    made.effect->touch(40, 50, false);
    for (int i = 0; i < 10; ++i) fired(*made.effect, 1.0 / 60, 100 + i * 16.0);
    EXPECT_EQ(made.effect->readings().alive, 0);
    EXPECT_TRUE(made.effect->idle(false));
}

TEST(ParticlesEffect, VariablesGetSlotsInOrderAndReadTheirValues) {
    Made made = make({{"count", "1"}, {"x", "$wind + $App.Level"}, {"y", "$wind"}});
    ASSERT_NE(made.effect->system(), nullptr);
    EXPECT_EQ(made.effect->varSlots(),
              (std::map<std::string, std::size_t, std::less<>>{{"wind", 0}, {"app.level", 1}}));
    made.effect->setVar(0, 10);
    made.effect->setVar(1, 5);
    made.effect->setVar(7, 99);
    fired(*made.effect, 1.0 / 60, 0);
    EXPECT_NEAR(made.effect->system()->root().y(0), 10, 1e-3);
}

TEST(ParticlesEffect, StillFramesUnderReducedMotion) {
    Made steady = make({{"rate", "20"}, {"lifetime", "10"}});
    steady.effect->stillFrame();
    EXPECT_NEAR(steady.effect->system()->ctx().t, 1.5, 1e-6);
    EXPECT_GT(steady.effect->readings().alive, 20);

    Made burst = make({{"lifetime", "0.5"}, {"count", "0"}});
    EXPECT_EQ(burst.effect->command("burst", "10", true), ParticlesEffect::After::stillBurst);
    double remaining = burst.effect->stillBurst();
    EXPECT_EQ(burst.effect->readings().alive, 10);
    EXPECT_LE(burst.effect->system()->ctx().t, 8.0 / 30 + 1e-6);
    EXPECT_GT(remaining, 0.2);
    EXPECT_LT(remaining, 0.5);
    burst.effect->finishStill(remaining);
    EXPECT_EQ(burst.effect->readings().alive, 0);
}

} // namespace
} // namespace talvoapps
