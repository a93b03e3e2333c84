/*
 * Exercises the particle simulation without drawing anything. The first tests turn attribute maps
 * into configs and check defaults, presets, fallbacks, warnings and errors, and one feeds fixed
 * draws to the spawn areas. The rest build a system from such a config, step it by hand and read
 * its particle slots, sub-emitters, random state and budget. Bursts are queued and take effect at
 * the next step, so a burst is usually followed by a step of zero seconds. The governor tests pass
 * in step and raster times directly instead of measuring them.
 */
#include "talvoapps/src/particles/system/particle_system.h"

#include "base/clock.h"
#include "talvoapps/src/particles/system/emitter_config.h"
#include "talvoapps/src/particles/system/spawn_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

// Stands in for the colour lookup the parser asks for. "#FF8000" loses its "#", is read as
// hexadecimal and gets a full alpha byte, giving 0xFFFF8000. An empty result makes the parser
// report that the text is not a colour.
std::optional<std::uint32_t> configColors(std::string_view text) {
    if (text == "white") return 0xFFFFFFFFu;
    if (text == "red") return 0xFFFF0000u;
    if (text[0] == '#' && text.size() == 7)
        return 0xFF000000u | std::uint32_t(std::stoul(std::string(text.substr(1)), nullptr, 16));
    return std::nullopt;
}

EmitterElement element(std::map<std::string, std::string, std::less<>> attributes,
                       std::vector<EmitterElement> children = {}) {
    return EmitterElement{std::move(attributes), std::move(children)};
}

// Keeps the warnings beside the result, because a parse may succeed and still warn, as an unknown
// preset does.
struct Parse {
    std::vector<std::string> warnings;
    Parsed<EmitterConfig> result;
};

// The warning callback fills a local list by reference; the list is moved into the returned struct
// only after parsing has finished.
Parse parse(const EmitterElement& e) {
    std::vector<std::string> warnings;
    auto result = EmitterConfig::parse(
        e, configColors, [](std::string_view) { return std::size_t(0); },
        [&](std::string text) { warnings.push_back(std::move(text)); });
    return Parse{std::move(warnings), std::move(result)};
}

// For elements that are expected to parse. Warnings are dropped, so tests that care about them
// call parse instead.
EmitterConfig config(const EmitterElement& e) {
    Parse p = parse(e);
    EXPECT_TRUE(p.result.ok()) << (p.result.ok() ? "" : p.result.error().message);
    return std::move(p.result).value();
}

TEST(EmitterConfig, DefaultsWithoutAttributes) {
    Parse p = parse(element({}));
    ASSERT_TRUE(p.result.ok());
    const EmitterConfig& c = p.result.value();
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(c.count, 50);
    EXPECT_EQ(c.spawn.kind(), SpawnArea::Kind::box);
    EXPECT_EQ(c.size.constValue(), 4);
    EXPECT_EQ(c.opacity.constValue(), 1);
    EXPECT_EQ(c.color->fixed(), 0xFFFFFFFFu);
    EXPECT_EQ(c.edge, ParticleEdge::kill);
    EXPECT_EQ(c.shape, "circle");
    EXPECT_EQ(c.blend, "normal");
    EXPECT_EQ(c.bounce, 0.6);
    EXPECT_EQ(c.burst, 0);
    EXPECT_EQ(c.chance, 1);
    // Left unset rather than zero: these fields are optional, and an empty one means the element
    // gave no such formula or number.
    EXPECT_FALSE(c.x || c.y || c.vx || c.vy || c.ax || c.ay || c.drag || c.rotation || c.lifetime || c.rate);
    EXPECT_FALSE(c.readsN);
}

TEST(EmitterConfig, PresetsAndTheirOverrides) {
    // Preset names are matched without regard to case or surrounding spaces.
    EmitterConfig snow = config(element({{"preset", " Snow"}}));
    EXPECT_EQ(snow.count, 120);
    EXPECT_EQ(snow.spawn.kind(), SpawnArea::Kind::top);
    EXPECT_EQ(snow.edge, ParticleEdge::wrap);
    // The element's own attribute wins over the preset's 120.
    EXPECT_EQ(config(element({{"preset", "snow"}, {"count", "10"}})).count, 10);

    Parse fog = parse(element({{"preset", "fog"}}));
    ASSERT_TRUE(fog.result.ok());
    ASSERT_EQ(fog.warnings.size(), 1u);
    EXPECT_EQ(fog.warnings[0], "<particles preset=\"fog\">: no such preset (rain, snow, stars, twinkle, confetti, "
                               "sparkles, bubbles, embers)");
    // An unknown preset is not an error; the element falls back to the plain defaults, here a
    // count of 50.
    EXPECT_EQ(fog.result->count, 50);
    EXPECT_TRUE(parse(element({{"preset", ""}})).warnings.empty());

    // Every preset compiles as written.
    for (std::string_view name : EmitterConfig::presetNames()) {
        Parse preset = parse(element({{"preset", std::string(name)}}));
        EXPECT_TRUE(preset.result.ok()) << name << ": " << (preset.result.ok() ? "" : preset.result.error().message);
        EXPECT_TRUE(preset.warnings.empty()) << name;
    }
    EmitterConfig confetti = config(element({{"preset", "confetti"}}));
    // With neither a count nor a burst of its own, this preset stays empty until the caller asks
    // for a burst.
    EXPECT_FALSE(confetti.count);
    EXPECT_EQ(confetti.burst, 0);
    EXPECT_FALSE(config(element({{"preset", "sparkles"}})).count);
}

TEST(EmitterConfig, NumbersFallBack) {
    // An empty count or rate means the config leaves that field unset.
    struct Row {
        std::map<std::string, std::string, std::less<>> attributes;
        std::optional<int> count;
        std::optional<double> rate;
        int burst;
    };
    // A count that is present but unusable, or 0, leaves the count unset rather than restoring 50.
    // An unusable rate or burst is treated as absent, so 50 returns, while a usable one takes the
    // place of that default. 1e400 is too large for a double and so is no usable number;
    // 99999999999 is finite and is capped at the largest int.
    for (const Row& row : {
             Row{{{"count", "0"}}, std::nullopt, std::nullopt, 0},
             Row{{{"count", "abc"}}, std::nullopt, std::nullopt, 0},
             Row{{{"count", "1e400"}}, std::nullopt, std::nullopt, 0},
             Row{{{"count", "nan"}}, std::nullopt, std::nullopt, 0},
             Row{{{"count", "99999999999"}}, 2147483647, std::nullopt, 0},
             Row{{{"rate", "70"}}, std::nullopt, 70.0, 0},
             Row{{{"rate", "1e400"}}, 50, std::nullopt, 0},
             Row{{{"rate", "nan"}}, 50, std::nullopt, 0},
             Row{{{"burst", "5"}}, std::nullopt, std::nullopt, 5},
             Row{{{"burst", "1e400"}}, 50, std::nullopt, 0},
             Row{{{"burst", "nan"}}, 50, std::nullopt, 0},
         }) {
        EmitterConfig c = config(element(row.attributes));
        // There is one attribute per row, so its text is enough to identify the row in a failure.
        EXPECT_EQ(c.count, row.count) << row.attributes.begin()->second;
        EXPECT_EQ(c.rate, row.rate) << row.attributes.begin()->second;
        EXPECT_EQ(c.burst, row.burst) << row.attributes.begin()->second;
    }
    // A number outside 0 to 1 is pulled to the nearer end, while text that is no number gives the
    // default of 0.6.
    EXPECT_EQ(config(element({{"bounce", "2"}})).bounce, 1);
    EXPECT_EQ(config(element({{"bounce", "abc"}})).bounce, 0.6);
    EXPECT_EQ(config(element({{"chance", "-1"}})).chance, 0);
}

TEST(EmitterConfig, EdgesAndErrors) {
    // The default edge depends on the position formulas: with both x and y given it is none, with
    // just one it stays kill.
    EXPECT_EQ(config(element({{"x", "w/2"}})).edge, ParticleEdge::kill);
    EXPECT_EQ(config(element({{"x", "w/2"}, {"y", "h/2"}})).edge, ParticleEdge::none);
    EXPECT_EQ(config(element({{"edge", "Wrap "}})).edge, ParticleEdge::wrap);
    // The source is the offending text itself, empty when the attribute is missing altogether, as
    // for a nested element without "on".
    struct Row {
        EmitterElement e;
        std::string message;
        std::string source;
    };
    // The last row shows that "2t" is not read as a product: the formula ends after the 2 and the
    // t is left over.
    for (const Row& row : {
             Row{element({{"edge", "stop"}}), "edge=\"stop\": kill, wrap, bounce or none", "stop"},
             Row{element({{"color", "nope"}}), "color=\"nope\" is not a colour", "nope"},
             Row{element({}, {element({{"count", "3"}})}), "A nested <particles> needs on=\"death|birth|trail|edge\"",
                 ""},
             Row{element({}, {element({{"on", "click"}})}), "A nested <particles> needs on=\"death|birth|trail|edge\"",
                 "click"},
             Row{element({{"spawn", "circle"}}),
                 "spawn=\"circle\": box, top, bottom, left, right, center, touch, parent, point(x, y), line(x1, y1, "
                 "x2, "
                 "y2) or rect(x, y, w, h)",
                 "circle"},
             Row{element({{"spawn", "point(1)"}}), "spawn=\"point(\u2026)\" takes 2 values", "point(1)"},
             Row{element({{"spawn", "line(1, 2, 3)"}}), "spawn=\"line(\u2026)\" takes 4 values", "line(1, 2, 3)"},
             Row{element({{"vy", "2t"}}), "Unexpected \"t\"", "2t"},
         }) {
        Parse p = parse(row.e);
        // Stops here on an unexpected success, since there would be no error to read below.
        ASSERT_FALSE(p.result.ok()) << row.message;
        EXPECT_EQ(p.result.error().message, row.message);
        EXPECT_EQ(p.result.error().source, row.source);
    }
    std::string edge;
    // The trigger is stored trimmed and in lower case, so later comparisons can use the plain
    // word.
    EXPECT_EQ(config(element({}, {element({{"on", " Death"}})})).children[0].on, "death");
}

TEST(EmitterConfig, DragWarnings) {
    // A drag outside 0 to 1 only draws a warning; it quotes the trimmed text, so " 1.5" appears as
    // "1.5".
    const std::string head = "<particles drag=\"";
    EXPECT_EQ(parse(element({{"drag", " 1.5"}})).warnings,
              std::vector<std::string>{head + "1.5\">: drag is the share of speed lost per second, 0\u20131; above 1 "
                                              "every particle stops at once"});
    EXPECT_EQ(parse(element({{"drag", "-0.2"}})).warnings,
              std::vector<std::string>{head + "-0.2\">: drag is the share of speed lost per second, 0\u20131; below 0 "
                                              "it is no drag at all"});
    EXPECT_TRUE(parse(element({{"drag", "0.6"}})).warnings.empty());
    // A variable is not a plain number, so parsing has nothing to compare with the range and stays
    // silent.
    EXPECT_TRUE(parse(element({{"drag", "$d"}})).warnings.empty());
}

TEST(EmitterConfig, SubEmittersNestThreeDeep) {
    // The top element counts as the first level, which makes this one the third and deepest
    // allowed. Both of its children are dropped, each with a warning of its own, hence two equal
    // texts below.
    auto level3 = element({{"on", "death"}}, {element({{"on", "death"}}), element({{"on", "edge"}})});
    auto level2 = element({{"on", "death"}}, {level3});
    Parse p = parse(element({}, {level2}));
    ASSERT_TRUE(p.result.ok());
    ASSERT_EQ(p.result->children.size(), 1u);
    ASSERT_EQ(p.result->children[0].children.size(), 1u);
    EXPECT_TRUE(p.result->children[0].children[0].children.empty());
    EXPECT_EQ(p.warnings,
              std::vector<std::string>(2, "<particles>: sub-emitters nest at most 3 deep; the deeper one is ignored"));

    EmitterConfig parent = config(element(
        {}, {element({{"on", "death"}, {"count", "12"}}), element({{"on", "trail"}}), element({{"on", "edge"}})}));
    // For a nested emitter fired by an event, count sets the size of the burst: 12 here, and 30
    // for the edge emitter that gives none. A trail emits over time and has no burst.
    EXPECT_EQ(parent.children[0].burst, 12);
    EXPECT_EQ(parent.children[1].burst, 0);
    EXPECT_EQ(parent.children[2].burst, 30);
    // An unset colour differs from the top element, where the default is white; the spawn area
    // likewise defaults to the parent instead of the box.
    EXPECT_FALSE(parent.children[0].color);
    EXPECT_EQ(parent.children[0].spawn.kind(), SpawnArea::Kind::parent);
}

TEST(EmitterConfig, ReadsN) {
    // Needs both a formula using n and a count to supply it, so the same formula with a rate gives
    // false.
    EXPECT_TRUE(config(element({{"x", "w * i / n"}, {"count", "20"}})).readsN);
    EXPECT_FALSE(config(element({{"x", "w * i / n"}, {"rate", "5"}})).readsN);
    // A variable named $n, the letter inside "sin" and a call such as n(1) are all different from
    // the bare name n.
    EXPECT_FALSE(config(element({{"x", "$n"}, {"count", "20"}})).readsN);
    EXPECT_FALSE(config(element({{"x", "sin(t)"}, {"count", "20"}})).readsN);
    EXPECT_FALSE(EmitterConfig::readsNIn("noise(x) + n(1)"));
    EXPECT_TRUE(EmitterConfig::readsNIn("n"));
}

TEST(SpawnArea, Rules) {
    PCtx ctx;
    ctx.w = 300;
    ctx.h = 200;
    // Replaces the random source with a fixed list that starts over at its end. The lambda is
    // mutable because it keeps its own position in the list.
    auto draws = [](std::vector<double> values) {
        return [values, k = std::size_t(0)]() mutable { return values[k++ % values.size()]; };
    };
    auto line = SpawnArea::parse("line(0, 0, 100, 40)", {}, false);
    ASSERT_TRUE(line.ok());
    // A line uses a single draw for both axes: 0.25 of the way from (0, 0) to (100, 40) is (25,
    // 10).
    auto at = line->spawnPoint(ctx, draws({0.25}), 0, 0, 0);
    EXPECT_EQ(at.x, 25);
    EXPECT_EQ(at.y, 10);
    auto top = SpawnArea::parse(" TOP ", {}, false);
    ASSERT_TRUE(top.ok());
    EXPECT_TRUE(top->atEdge());
    // The draw places the particle at half of the width 300, and the size of 4 lifts it just above
    // the top edge.
    at = top->spawnPoint(ctx, draws({0.5}), 4, 0, 0);
    EXPECT_EQ(at.x, 150);
    EXPECT_EQ(at.y, -4);
    auto rect = SpawnArea::parse("rect(0, 0, w, h/2)", {}, false);
    // The first draw goes to x and the second to y: 0.5 × 300 = 150 and 0.99 × 100 = 99.
    at = rect->spawnPoint(ctx, draws({0.5, 0.99}), 0, 0, 0);
    EXPECT_EQ(at.x, 150);
    EXPECT_LT(at.y, 100);
    auto point = SpawnArea::parse("point(w/2, h)", {}, false);
    EXPECT_EQ(point->args().size(), 2u);
    at = point->spawnPoint(ctx, draws({0.1}), 0, 0, 0);
    EXPECT_EQ(at.x, 150);
    EXPECT_EQ(at.y, 200);
    // The last argument selects the default for a missing spawn: true gives the parent's position,
    // false the box.
    EXPECT_EQ(SpawnArea::parse(std::nullopt, {}, true)->kind(), SpawnArea::Kind::parent);
    EXPECT_EQ(SpawnArea::parse("", {}, false)->kind(), SpawnArea::Kind::box);
    // The comma inside max(1, 2) does not separate arguments, so the point still has two.
    EXPECT_EQ(SpawnArea::parse("point(max(1, 2), 3)", {}, false)->args().size(), 2u);
    // The trailing comma counts as a second, empty argument; the formula parser reports it rather
    // than the check on the number of values.
    EXPECT_EQ(SpawnArea::parse("point(1,)", {}, false).error().message, "Unexpected end");
}

// The system tests run on a fake clock: steps take no time, so the governor stays out of the way
// unless a test drives it.
class ParticleSystemTest : public ::testing::Test {
protected:
    // Comes before the override so that it is built first and destroyed last.
    base::FakeClock clock_;
    base::ClockOverride override_{clock_};
};

// Lists x and y in slot order, so comparing two runs also compares the order and number of their
// particles.
std::vector<float> positions(ParticleSystem& system) {
    std::vector<float> out;
    for (int s = 0; s < system.root().count(); ++s) {
        out.push_back(system.root().x(s));
        out.push_back(system.root().y(s));
    }
    return out;
}

TEST_F(ParticleSystemTest, TheSameSeedGivesTheSameParticles) {
    EXPECT_EQ(ParticleRng(0).state(), 0x2545F491u);
    // This seed and 0 share the same lower 32 bits, so the differing states show that the upper
    // half of the seed is used too.
    EXPECT_EQ(ParticleRng(std::uint64_t(1) << 32).state(), 0x9E3779B9u);
    // A new system for each run; nothing but the seed differs between calls. Thirty steps cover
    // half a second, enough for motion and replacements to use the random source.
    auto run = [](std::uint64_t seed) {
        ParticleSystem system(config(element({{"preset", "snow"}})), 1000, seed);
        system.setBox(393, 852);
        for (int k = 0; k < 30; ++k) system.step(1.0 / 60);
        return positions(system);
    };
    EXPECT_EQ(run(0), run(0));
    EXPECT_EQ(run(42), run(42));
    EXPECT_NE(run(42), run(43));
}

TEST_F(ParticleSystemTest, AnEdgeEffectStartsSpreadOverTheBox) {
    ParticleSystem system(config(element({{"count", "200"}, {"spawn", "top"}, {"vy", "10"}})), 1000, 7);
    system.setBox(300, 600);
    system.step(0);
    // Without the initial spreading all particles would sit above the box at this point. Spread
    // evenly, about 100 of 200 would lie in the lower half, and the bound of 50 leaves room for
    // chance.
    int below = 0;
    for (int s = 0; s < system.root().count(); ++s) below += system.root().y(s) > 300;
    EXPECT_GT(below, 50);
    // A later replacement is born at the top edge, just outside by its size.
    int before = system.root().count();
    ASSERT_EQ(before, 200);
    system.root().spawn();
    // New particles are appended, so the one just born is in slot 200. The default size of 4 puts
    // it at -4.
    EXPECT_EQ(system.root().y(200), -4);
}

TEST_F(ParticleSystemTest, BurstsScaleAndSaturate) {
    ParticleSystem system(config(element({{"preset", "confetti"}})), 1000, 1);
    system.setBox(400, 800);
    // The scale thins bursts as well: half of 100 gives 50.
    system.budget().scale = 0.5;
    system.root().burst(100);
    system.step(0);
    EXPECT_EQ(system.root().count(), 50);

    system.budget().scale = 0.2;
    int before = system.root().count();
    system.root().burst(1);
    system.step(0);
    // A fifth of one particle must not round down to none, or small bursts would vanish under
    // load.
    EXPECT_EQ(system.root().count(), before + 1);

    // A burst without bound saturates at the capacity instead of overflowing.
    system.budget().scale = 1;
    // The pending number is capped at the capacity, so a second huge request adds nothing. With 51
    // particles already alive, just 949 of the 1000 pending find room, and clipped records that
    // some were turned away.
    EXPECT_EQ(system.root().burst(2000000000), 1000);
    EXPECT_EQ(system.root().burst(2000000000), 1000);
    EXPECT_EQ(system.pending(), 1000);
    system.step(0);
    EXPECT_EQ(system.root().count(), 1000);
    EXPECT_EQ(system.pending(), 0);
    EXPECT_TRUE(system.budget().clipped);
    EXPECT_TRUE(system.oneShotBusy());
}

TEST_F(ParticleSystemTest, ANegativeMaxHoldsNothing) {
    ParticleSystem system(config(element({{"count", "20"}})), -5, 1);
    system.setBox(100, 100);
    system.root().burst(10);
    system.step(0.016);
    EXPECT_EQ(system.root().count(), 0);
    // The limit is raised to 0 instead of being kept negative, so comparisons with the number of
    // live particles still work.
    EXPECT_EQ(system.budget().max, 0);
}

TEST_F(ParticleSystemTest, StepsAreClampedAndWarmStepsByAThirtieth) {
    ParticleSystem system(config(element({{"count", "1"}, {"edge", "none"}})), 10, 1);
    system.setBox(100, 100);
    // A step is cut to 0.05 s, so a long pause between frames does not throw particles far in one
    // go.
    system.step(0.2);
    EXPECT_DOUBLE_EQ(system.ctx().t, 0.05);
    EXPECT_FLOAT_EQ(system.root().age(0), 0.05f);
    // A step that is not a number leaves the time unchanged; if added, it would spoil the clock
    // for good.
    system.step(std::nan(""));
    EXPECT_DOUBLE_EQ(system.ctx().t, 0.05);
    // Warming covers the full 1.5 s as 45 steps of 1/30 s instead of being cut to 0.05. The age is
    // a float summed over these steps, hence the wider tolerance below.
    system.warm(1.5);
    EXPECT_NEAR(system.ctx().t, 0.05 + 1.5, 1e-9);
    EXPECT_NEAR(system.root().age(0), 0.05 + 45.0 / 30, 1e-4);
    system.warm(1e300); // bounded
    EXPECT_LT(system.ctx().t, 100);
}

TEST_F(ParticleSystemTest, LifetimeAndSizeAtBirth) {
    // Without lifetime a particle never dies of age; a lifetime of 0 or less lives 0.01 s.
    ParticleSystem forever(config(element({{"count", "3"}, {"edge", "none"}})), 10, 1);
    forever.setBox(100, 100);
    forever.warm(5);
    EXPECT_EQ(forever.root().count(), 3);
    // -1 marks a particle without a lifetime.
    EXPECT_EQ(forever.root().lifetime(0), -1);

    ParticleSystem brief(config(element({{"burst", "1"}, {"lifetime", "-3"}, {"edge", "none"}})), 10, 1);
    brief.root().burst(1);
    // Born at age 0 with the smallest lifetime of 0.01 s; the next step of 0.02 s exceeds it.
    brief.step(0);
    EXPECT_FLOAT_EQ(brief.root().lifetime(0), 0.01f);
    brief.step(0.02);
    EXPECT_EQ(brief.root().count(), 0);

    // A formula evaluated at birth reads size 0, not the slot's last occupant's.
    ParticleSystem sized(config(element({{"burst", "1"}, {"size", "40"}, {"lifetime", "size + 1"}, {"edge", "none"}})),
                         1, 1);
    // The capacity of 1 forces the second particle into the slot of the first, whose size was 40.
    // Were that old size read at birth, the lifetime would come out as 41 instead of 1.
    sized.root().burst(1);
    sized.step(0);
    EXPECT_EQ(sized.root().lifetime(0), 1);
    EXPECT_EQ(sized.root().size(0), 40);
    sized.warm(1.1);
    EXPECT_EQ(sized.root().count(), 0);
    sized.root().burst(1);
    sized.step(0);
    EXPECT_EQ(sized.root().lifetime(0), 1);
}

TEST_F(ParticleSystemTest, ValuesThatAreNotFiniteNeverReachTheDrawing) {
    // Opacities of -inf, inf and NaN, rotations of NaN and inf, and a size of 0 in slot 0.
    ParticleSystem system(config(element({{"count", "4"},
                                          {"x", "10 + 0 * i"},
                                          {"y", "10"},
                                          {"size", "i"},
                                          {"opacity", "1e400 * (i - 2)"},
                                          {"rotation", "1e400 * i"}})),
                          100, 1);
    system.setBox(100, 100);
    system.step(0.016);
    ASSERT_EQ(system.root().count(), 4);
    for (int s = 0; s < 4; ++s) {
        // Four floats per particle lie side by side, so slot 2 starts at index 8.
        const float* t = system.root().transforms() + 4 * s;
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(t[k])) << s;
        // Slots need not follow birth order, so the expected alpha is picked by serial. Only +inf
        // clamps to full opacity; -inf and NaN become invisible.
        int serial = int(system.root().serial(s));
        std::uint32_t alpha = system.root().colors()[s] >> 24;
        EXPECT_EQ(alpha, serial == 3 ? 255u : 0u) << serial;
    }

    // A particle whose position turns infinite goes without death events.
    ParticleSystem flying(config(element({{"burst", "3"}, {"vx", "1e38 * 1e38"}, {"edge", "none"}},
                                         {element({{"on", "death"}, {"burst", "5"}})})),
                          100, 1);
    flying.setBox(100, 100);
    flying.root().burst(3);
    flying.step(0.016);
    EXPECT_EQ(flying.root().count(), 0);
    // These three were born and are gone, yet none counts as died, so born minus died is not the
    // number alive. The budget must still release them, or they would use up room for good.
    EXPECT_EQ(flying.root().born(), 3);
    EXPECT_EQ(flying.root().died(), 0);
    EXPECT_EQ(flying.root().subs()[0]->count(), 0);
    EXPECT_EQ(flying.budget().live, 0);
}

TEST_F(ParticleSystemTest, Edges) {
    // Kill: one edge hit and one death, edge sub-emitters before death sub-emitters.
    ParticleSystem killed(config(element({{"burst", "1"}, {"spawn", "point(95, 50)"}, {"vx", "200"}, {"size", "2"}},
                                         {element({{"on", "edge"}, {"burst", "2"}, {"edge", "none"}}),
                                          element({{"on", "death"}, {"burst", "3"}, {"edge", "none"}})})),
                          100, 1);
    killed.setBox(100, 100);
    killed.root().burst(1);
    killed.step(0);
    // Moves 200 × 0.05 = 10 to x = 105, past the width of 100 by more than the size of 2. The
    // children have no edge rule, so they survive out there and can be counted.
    killed.step(0.05);
    EXPECT_EQ(killed.root().count(), 0);
    EXPECT_EQ(killed.root().edges(), 1);
    EXPECT_EQ(killed.root().died(), 1);
    EXPECT_EQ(killed.root().subs()[0]->count(), 2);
    EXPECT_EQ(killed.root().subs()[1]->count(), 3);
    // Both sub-emitters fire from the same spot, where the parent left the box.
    EXPECT_EQ(killed.root().subs()[0]->x(0), killed.root().subs()[1]->x(0));

    // Wrap: out on the right by more than the size comes back on the left.
    ParticleSystem wrapped(
        config(element({{"burst", "1"}, {"spawn", "point(99, 50)"}, {"vx", "200"}, {"size", "2"}, {"edge", "wrap"}})),
        10, 1);
    wrapped.setBox(100, 100);
    wrapped.root().burst(1);
    wrapped.step(0);
    // Travels from 99 to 109, beyond 102, and reappears near the left side without being counted
    // as a new particle.
    wrapped.step(0.05);
    EXPECT_LT(wrapped.root().x(0), 10);
    EXPECT_EQ(wrapped.root().count(), 1);

    // Bounce 0 stops at the wall; a corner counts one hit.
    ParticleSystem bounced(config(element({{"burst", "1"},
                                           {"spawn", "point(99, 99)"},
                                           {"vx", "100"},
                                           {"vy", "100"},
                                           {"edge", "bounce"},
                                           {"bounce", "0"}})),
                           10, 1);
    bounced.setBox(100, 100);
    bounced.root().burst(1);
    bounced.step(0);
    // Both axes would reach 104 and are set back to the wall at 100. Unlike the kill and wrap
    // cases, the size plays no part in where the wall lies.
    bounced.step(0.05);
    EXPECT_EQ(bounced.root().x(0), 100);
    EXPECT_EQ(bounced.root().y(0), 100);
    EXPECT_EQ(bounced.root().vx(0), 0);
    EXPECT_EQ(bounced.root().edges(), 1);
}

TEST_F(ParticleSystemTest, ParametricParticlesReportTheirVelocity) {
    ParticleSystem system(config(element({{"count", "1"}, {"x", "t * 100"}, {"y", "50"}})), 10, 1);
    system.setBox(1000, 100);
    system.step(0.05);
    system.step(0.05);
    // With x given by a formula, velocity follows from the change in position: 5 units in 0.05 s
    // make 100 per second.
    EXPECT_NEAR(system.root().vx(0), 100, 1e-3);
    EXPECT_EQ(system.root().vy(0), 0);
    // No time passes, so no new velocity can be worked out; the previous one must be kept rather
    // than dividing by zero.
    system.step(0);
    EXPECT_NEAR(system.root().vx(0), 100, 1e-3);
}

TEST_F(ParticleSystemTest, SubEmittersAndOneShots) {
    // chance 0 never fires; chance 1 draws nothing.
    ParticleSystem never(config(element({{"burst", "2"}, {"lifetime", "0.01"}, {"edge", "none"}},
                                        {element({{"on", "death"}, {"chance", "0"}})})),
                         100, 1);
    never.root().burst(2);
    never.step(0);
    never.step(0.05);
    EXPECT_EQ(never.root().subs()[0]->count(), 0);

    // Returns the random state, which tells how many draws were made. The seed is the same for
    // both calls, so a difference can come only from the chance check.
    auto always = [](const char* chance) {
        ParticleSystem system(config(element({{"burst", "1"}, {"lifetime", "0.01"}, {"edge", "none"}},
                                             {element({{"on", "death"}, {"chance", chance}, {"burst", "1"}})})),
                              100, 5);
        system.root().burst(1);
        system.step(0);
        system.step(0.05);
        return system.rng().state();
    };
    // One child particle's three draws either way; chance 0.999 adds the firing draw.
    EXPECT_NE(always("1"), always("0.999"));

    // A top element with an on attribute never spawns by count or rate.
    ParticleSystem top(config(element({{"on", "death"}, {"count", "10"}, {"rate", "100"}})), 100, 1);
    top.step(0.05);
    // With an "on" attribute, count and rate are ignored even at the top; only an explicit burst
    // produces particles.
    EXPECT_EQ(top.root().count(), 0);
    top.root().burst(3);
    top.step(0);
    EXPECT_EQ(top.root().count(), 3);

    // Trails: a parent emits 20 per second by default.
    ParticleSystem trail(config(element({{"burst", "1"}, {"edge", "none"}, {"vx", "10"}},
                                        {element({{"on", "trail"}, {"lifetime", "5"}})})),
                         100, 1);
    trail.setBox(1000, 1000);
    trail.root().burst(1);
    trail.step(0);
    // Twenty steps of 0.05 s add up to one second. The children live for 5 s, so none has gone
    // before they are counted.
    for (int k = 0; k < 20; ++k) trail.step(0.05);
    EXPECT_EQ(trail.root().subs()[0]->count(), 20);
    EXPECT_TRUE(trail.oneShotBusy());
}

TEST_F(ParticleSystemTest, ThinningFadesTheNewestWithoutDeathEvents) {
    ParticleSystem system(
        config(element({{"count", "100"}, {"edge", "none"}}, {element({{"on", "death"}, {"burst", "1"}})})), 1000, 1);
    system.setBox(100, 100);
    system.step(0.016);
    ASSERT_EQ(system.root().count(), 100);
    system.budget().scale = 0.5;
    // Half a second is enough for the surplus to fade out.
    for (int k = 0; k < 10; ++k) system.step(0.05);
    EXPECT_EQ(system.root().count(), 50);
    EXPECT_EQ(system.root().subs()[0]->count(), 0);
    // Serials are given in order of birth, so those below 50 are the oldest half and the newer
    // ones were removed.
    for (int s = 0; s < 50; ++s) EXPECT_LT(system.root().serial(s), 50);
}

TEST_F(ParticleSystemTest, GovernorStepTimes) {
    ParticleSystem system(config(element({})), 10, 1);
    // Five samples do not yet change the scale, however slow they are, although overBudget already
    // reports them.
    for (int k = 0; k < 5; ++k) system.govern(50);
    EXPECT_EQ(system.budget().scale, 1.0);
    EXPECT_TRUE(system.overBudget());
    // A steady 4 ms step: × 0.7 per step down to 0.05.
    ParticleSystem steady(config(element({})), 10, 1);
    for (int k = 0; k < 5; ++k) steady.govern(4);
    // Follows 0.7, 0.49, 0.343 and so on; the ninth cut would give about 0.04 and is held at 0.05.
    double expected = 1;
    for (int k = 0; k < 20; ++k) {
        steady.govern(4);
        expected = std::max(0.05, expected * 0.7);
        EXPECT_NEAR(steady.budget().scale, expected, 1e-12) << k;
    }
    EXPECT_EQ(steady.budget().scale, 0.05);
    // Back to 1 in 114 cheap steps (the smoothed time first falls below 1.2 ms).
    int steps = 0;
    while (steady.budget().scale < 1 && steps < 1000) {
        steady.govern(0);
        ++steps;
    }
    EXPECT_EQ(steady.budget().scale, 1.0);
    EXPECT_GE(steps, 114);
    EXPECT_LE(steps, 114 + 4);
}

TEST_F(ParticleSystemTest, GovernorRasterTimes) {
    ParticleSystem system(config(element({})), 10, 1);
    // Nine slow frames and then a quicker one change nothing; the cut to 0.8 comes after ten slow
    // frames in a row.
    for (int k = 0; k < 9; ++k) system.rasterSample(20);
    system.rasterSample(14);
    EXPECT_EQ(system.budget().scale, 1.0);
    for (int k = 0; k < 10; ++k) system.rasterSample(20);
    EXPECT_DOUBLE_EQ(system.budget().scale, 0.8);
    // The cut also opens a probe, which keeps a frame time to judge later whether fewer particles
    // helped.
    ASSERT_TRUE(system.probeMs());
    // Halve the particles while the frames stay slow: the scale goes back and samples are ignored.
    system.budget().scale = 0.4;
    // Samples that are not numbers do not count as an improvement either. The probe closes, the
    // scale returns to 1 and a cooldown of 600 samples begins.
    for (int k = 0; k < 10; ++k) system.rasterSample(std::nan(""));
    EXPECT_DOUBLE_EQ(system.budget().scale, 1.0);
    EXPECT_EQ(system.cooldown(), 600);
    EXPECT_FALSE(system.probeMs());
    // These samples use up the cooldown without a cut, however slow they are; the next ten slow
    // ones cut again.
    for (int k = 0; k < 600; ++k) system.rasterSample(50);
    EXPECT_DOUBLE_EQ(system.budget().scale, 1.0);
    for (int k = 0; k < 10; ++k) system.rasterSample(50);
    EXPECT_DOUBLE_EQ(system.budget().scale, 0.8);

    // While a probe is open, cheap steps do not raise the scale.
    for (int k = 0; k < 60; ++k) system.govern(0);
    EXPECT_DOUBLE_EQ(system.budget().scale, 0.8);
    // One fast frame ends the probe, after which six cheap steps again raise the scale by 0.05,
    // from 0.8 to 0.85.
    system.rasterSample(5);
    for (int k = 0; k < 6; ++k) system.govern(0);
    EXPECT_DOUBLE_EQ(system.budget().scale, 0.85);
}

} // namespace
} // namespace talvoapps
