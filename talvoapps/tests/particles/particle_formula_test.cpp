/*
 * Tests the small formula language for particles from text to numbers and colours. A text is
 * compiled once, folding what is constant, and the result is evaluated either for one particle
 * through a PCtx or for a whole PBatch of columns. The central rule is that both ways give
 * identical values, so Columns builds varied data and the tests compare the two particle by
 * particle. Other tests pin error messages and positions, the limits on depth and length, the
 * dependency flags that tell whether a value can be kept from spawn, and the sine and noise
 * functions underneath.
 */
#include "talvoapps/src/particles/formula/particle_formula.h"

#include "talvoapps/src/particles/formula/particle_batch.h"
#include "talvoapps/src/particles/formula/particle_color.h"
#include "talvoapps/src/particles/formula/particle_noise.h"
#include "talvoapps/src/particles/formula/particle_trig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

// Hands out slots 0, 1, 2, … in order of first request, as the element does.
struct Slots {
    // std::less<> lets find() take the string_view directly, without building a string for the
    // lookup.
    std::map<std::string, std::size_t, std::less<>> slots;
    // The resolver holds this object's address, so it must not be called after the Slots is gone.
    // Asking again for a known name returns the same slot, which lets several formulas share one
    // variable list.
    VarSlot resolver() {
        return [this](std::string_view name) {
            auto it = slots.find(name);
            if (it != slots.end()) return it->second;
            std::size_t slot = slots.size();
            slots.emplace(std::string(name), slot);
            return slot;
        };
    }
};

// After a failure it returns a NaN constant, so the test goes on and later comparisons fail, as
// NaN equals nothing.
ParticleFormula compileOk(std::string_view text, const VarSlot& slots = {}) {
    auto formula = ParticleFormula::compile(text, slots);
    EXPECT_TRUE(formula.ok()) << text << ": " << (formula.ok() ? "" : formula.error().message);
    if (!formula) return ParticleFormula::constant(std::nan(""));
    return formula.value();
}

struct ValueRow {
    std::string text;
    double value;
};

class ConstantFormulaTest : public ::testing::TestWithParam<ValueRow> {};

TEST_P(ConstantFormulaTest, FoldsToItsValue) {
    const ValueRow& row = GetParam();
    ParticleFormula formula = compileOk(row.text);
    EXPECT_TRUE(formula.isConst()) << row.text;
    EXPECT_EQ(formula.deps(), 0) << row.text;
    EXPECT_DOUBLE_EQ(formula.constValue(), row.value) << row.text;
    // The default context must make no difference, since a constant reads nothing from it.
    EXPECT_DOUBLE_EQ(formula.call(PCtx{}), row.value) << row.text;
}

// A % sign with an operand after it is a remainder, so "50% + 1" is 50 modulo +1 and gives 0; at
// the end or before a bracket it leaves the number as it is. Remainders are not negative: -7 % 3
// and -7 % -3 both give 2. Dividing by zero gives 0, halves round away from zero, and round keeps
// at most 10 decimals. When clamp's bounds are swapped the lower one wins, so clamp(-5, 3, 1) is
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ConstantFormulaTest,
    ::testing::Values(
        ValueRow{"3 + 4 * 2", 11}, ValueRow{"(3 + 4) * 2", 14}, ValueRow{"-2 * 3", -6}, ValueRow{"2 - -3", 5},
        ValueRow{"+5", 5}, ValueRow{"50%", 50}, ValueRow{"50% + 1", 0}, ValueRow{"(50 %)", 50}, ValueRow{"7%3", 1},
        ValueRow{"-7 % 3", 2}, ValueRow{"7 % -3", 1}, ValueRow{"-7 % -3", 2}, ValueRow{"5.5 % 2", 1.5},
        ValueRow{"5 / 0", 0}, ValueRow{"5 / -0", 0}, ValueRow{"5 % 0", 0}, ValueRow{"mod(7, 3)", 1},
        ValueRow{"8 - 3 - 2", 3}, ValueRow{"12 / 3 / 2", 2}, ValueRow{"round(7.46)", 7},
        ValueRow{"round(7.46, 1)", 7.5}, ValueRow{"round(2.5)", 3}, ValueRow{"round(-2.5)", -3},
        ValueRow{"round(1.23456789012345, 20)", 1.2345678901}, ValueRow{"sqrt(81)", 9}, ValueRow{"sqrt(-4)", 0},
        ValueRow{"abs(-3)", 3}, ValueRow{"floor(2.7)", 2}, ValueRow{"pow(2, 10)", 1024}, ValueRow{"pow(0, 0)", 1},
        ValueRow{"clamp(130, 0, 100)", 100}, ValueRow{"clamp(-5, 3, 1)", 3}, ValueRow{"mix(10, 20, 0.5)", 15},
        ValueRow{"lerp(10, 20, 0.25)", 12.5}, ValueRow{"min(240, 72)", 72}, ValueRow{"max(72, 240 - 200)", 72},
        ValueRow{"min(3)", 3}, ValueRow{"min(5, 2, 9, 4)", 2}, ValueRow{".5", 0.5}, ValueRow{"2.50", 2.5},
        ValueRow{"1e3", 1000}, ValueRow{"6.02E+2", 602}, ValueRow{"sin(pi/2)", 1}, ValueRow{"noise(0, 0)", 0.5},
        ValueRow{"SIN(PI / 2)", 1}, ValueRow{"\u00a03\u3000+\u20281", 4}));

TEST(ParticleFormula, ValuesOutsideTheTableFollowFloatingPoint) {
    EXPECT_TRUE(std::isinf(compileOk("1e400").constValue()));
    EXPECT_EQ(compileOk("1e-400").constValue(), 0);
    // sqrt(-1) counts as 0 here, but pow(-1, 0.5) is NaN, and min must pass it on instead of
    // picking the 1. The next line shows that sqrt turns negatives into 0 but leaves NaN alone.
    EXPECT_TRUE(std::isnan(compileOk("min(1, sqrt(-1) + pow(-1, 0.5))").constValue()));
    EXPECT_TRUE(std::isnan(compileOk("sqrt(pow(-1, 0.5))").constValue()));
    EXPECT_EQ(std::signbit(compileOk("abs(-0)").constValue()), false);
}

// The position is an offset into the text. It is empty for errors about a name or a count of
// values, which have no single spot.
struct ErrorRow {
    std::string text;
    std::string message;
    std::optional<std::size_t> position;
};

class FormulaErrorTest : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(FormulaErrorTest, FailsWithTheMessage) {
    const ErrorRow& row = GetParam();
    auto formula = ParticleFormula::compile(row.text, {});
    ASSERT_FALSE(formula.ok()) << row.text;
    EXPECT_EQ(formula.error().message, row.message) << row.text;
    EXPECT_EQ(formula.error().source, row.text);
    EXPECT_EQ(formula.error().position, row.position) << row.text;
}

// Positions point at the first thing that could not be used. In "5." the number ends after 5, so
// the dot at 1 is left over, and "1e" leaves its e in the same way. For a text that stops early
// the position is its length: 6 for "(1 + 2". In "50%%" the second sign, at 3, is the one refused.
INSTANTIATE_TEST_SUITE_P(
    Table, FormulaErrorTest,
    ::testing::Values(ErrorRow{"2t", "Unexpected \"t\"", 1}, ErrorRow{"5.", "Unexpected \".\"", 1},
                      ErrorRow{"", "Unexpected end", 0}, ErrorRow{"   ", "Unexpected end", 3},
                      ErrorRow{"(1 + 2", "Missing )", 6}, ErrorRow{"sin(t", "Missing ) after sin(", 5},
                      ErrorRow{"$", "Bad $variable", 1}, ErrorRow{"$1", "Bad $variable", 1},
                      ErrorRow{"foo", "Unknown name \"foo\"", std::nullopt},
                      ErrorRow{"touch . x", "Unknown name \"touch\"", std::nullopt},
                      ErrorRow{"hsl(1, 2, 3)", "hsl() is for color=", std::nullopt},
                      ErrorRow{"RGB(1, 2, 3)", "rgb() is for color=", std::nullopt},
                      ErrorRow{"hsla(1, 2, 3)", "Unknown function \"hsla\"", std::nullopt},
                      ErrorRow{"min()", "min needs values", std::nullopt},
                      ErrorRow{"sin()", "sin takes 1 values", std::nullopt},
                      ErrorRow{"sin(1, 2)", "sin takes 1 values", std::nullopt},
                      ErrorRow{"clamp(1, 2)", "clamp takes 3 values", std::nullopt},
                      ErrorRow{"pow(1)", "pow takes 2 values", std::nullopt},
                      ErrorRow{"round(1, 2, 3)", "round takes 1\u20132 values", std::nullopt},
                      ErrorRow{"noise(1, 2, 3, 4)", "noise takes 1\u20133 values", std::nullopt},
                      ErrorRow{"50%%", "Unexpected \"%\"", 3}, ErrorRow{"5%%3", "Unexpected \"%\"", 2},
                      ErrorRow{"1 +", "Unexpected end", 3}, ErrorRow{"\u00e9", "Unexpected \"\u00e9\"", 0},
                      ErrorRow{"x \u00e9", "Unexpected \"\u00e9\"", 2}, ErrorRow{"1 2", "Unexpected \"2\"", 2},
                      ErrorRow{"1e", "Unexpected \"e\"", 1}, ErrorRow{"(1,2)", "Missing )", 2}));

TEST(ParticleFormula, DependencySets) {
    // The flags follow where a value comes from and not how it is spelled: parent.age counts as
    // spawn, because it is fixed when the particle starts, while a plain age would not be.
    EXPECT_EQ(compileOk("sin(t)").deps(), PDeps::time);
    EXPECT_EQ(compileOk("x + $wind").deps(), PDeps::motion | PDeps::variable);
    EXPECT_EQ(compileOk("rand * w").deps(), PDeps::spawn | PDeps::canvas);
    EXPECT_EQ(compileOk("life").deps(), PDeps::age);
    EXPECT_EQ(compileOk("touch.down + parent.age").deps(), PDeps::touch | PDeps::spawn);
    // Nothing that reads a name is folded.
    EXPECT_FALSE(compileOk("t - t").isConst());
    // Folding this to 0 would be wrong for an infinite or NaN x, where the product is NaN.
    EXPECT_FALSE(compileOk("0 * x").isConst());
    EXPECT_TRUE(compileOk("2 * t").perSpawn() == false);
    // Constants, spawn values and canvas sizes can be worked out once per particle. Time and
    // motion change afterwards, so a formula that reads them has to be evaluated again.
    EXPECT_TRUE(compileOk("rand - 0.5").perSpawn());
    EXPECT_TRUE(compileOk("rand * w").perSpawn());
    EXPECT_FALSE(compileOk("x + 1").perSpawn());
    EXPECT_TRUE(compileOk("4").perSpawn());
}

TEST(ParticleFormula, NamesAndVariablesReadTheContext) {
    Slots slots;
    PCtx ctx;
    ctx.touchX = 12;
    // Slots are handed out while compiling. Touch.X takes none, so $Score gets slot 0 and $wind
    // slot 1, and the sum is 3 + 4 * 10 = 43. Variable names are stored in lower case, which is
    // why $score reads the same slot.
    ctx.vars = {3, 4};
    EXPECT_EQ(compileOk("Touch.X", slots.resolver()).call(ctx), 12);
    ParticleFormula score = compileOk("$Score + $wind * 10", slots.resolver());
    ParticleFormula again = compileOk("$score", slots.resolver());
    EXPECT_EQ(slots.slots.at("score"), 0u);
    EXPECT_EQ(slots.slots.at("wind"), 1u);
    EXPECT_EQ(score.call(ctx), 43);
    EXPECT_EQ(again.call(ctx), 3);
    // A slot beyond the list reads 0.
    ParticleFormula late = compileOk("$later + 1", slots.resolver());
    EXPECT_EQ(late.call(ctx), 1);
    // The dotted name is one variable with one slot, not a lookup in two steps.
    EXPECT_EQ(compileOk("$app.level", slots.resolver()).call(ctx), 0);
    EXPECT_EQ(slots.slots.count("app.level"), 1u);
}

TEST(ParticleFormula, HostileTextsFailQuicklyWithinTheLimits) {
    // The limit checked at the end is wide on purpose: it catches work that grows with the square
    // of the length, not small differences between machines.
    const auto start = std::chrono::steady_clock::now();
    // The depth limit has to stop the parser early, since a call for each of 100000 brackets could
    // use up the stack. Signs and function calls below count towards the same depth.
    std::string brackets(100000, '(');
    auto deep = ParticleFormula::compile(brackets, {});
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "Nested too deeply (at most 64 levels)");

    std::string signs(100000, '-');
    auto negations = ParticleFormula::compile(signs + "1", {});
    ASSERT_FALSE(negations.ok());
    EXPECT_EQ(negations.error().message, "Nested too deeply (at most 64 levels)");

    std::string calls;
    for (int k = 0; k < 70; ++k) calls += "sin(";
    EXPECT_EQ(ParticleFormula::compile(calls + "t", {}).error().message, "Nested too deeply (at most 64 levels)");

    // A megabyte of "+1" folds as it goes.
    std::string plusOnes;
    // Constant sums are combined during parsing, so half a million additions leave one number and
    // the operation limit is not reached.
    for (int k = 0; k < 500000; ++k) plusOnes += "+1";
    auto sum = ParticleFormula::compile(plusOnes, {});
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum->constValue(), 500000);

    // What cannot fold stops at the operation limit.
    std::string xs = "x";
    for (int k = 0; k < 300000; ++k) xs += "+x";
    auto many = ParticleFormula::compile(xs, {});
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error().message, "Too long (at most 256 operations)");
    // No message is checked, only that a call with 300001 constant values is refused.
    std::string args = "min(1";
    for (int k = 0; k < 300000; ++k) args += ",1";
    EXPECT_FALSE(ParticleFormula::compile(args + ")", {}).ok());

    // Sixty-four levels still compile.
    std::string nested(64, '(');
    nested += "t";
    nested += std::string(64, ')');
    EXPECT_TRUE(ParticleFormula::compile(nested, {}).ok());
    std::string digits(1000000, '9');
    EXPECT_TRUE(std::isinf(compileOk(digits).constValue()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Fills the columns of a batch with varied values and a context.
struct Columns {
    // The batch keeps raw pointers into these vectors and to ctx. Resizing a column or copying the
    // whole struct would leave it pointing at the wrong data.
    std::vector<float> cols[19];
    PCtx ctx;
    PBatch batch;

    explicit Columns(std::size_t n) {
        for (std::size_t c = 0; c < 19; ++c) {
            cols[c].resize(n);
            // The values run from about -110 to 190, with both signs and many fractions. They
            // depend only on k and c, so a failure can be repeated.
            for (std::size_t k = 0; k < n; ++k) cols[c][k] = float(std::sin(double(k * 19 + c) * 0.37) * 150 + 40);
        }
        for (std::size_t k = 0; k < n; ++k) {
            cols[1][k] = k % 7 == 0 ? -1.0f : float(k % 5); // lifetime: none, zero and positive
            // 37 shares no factor with 1000, so a run of 1000 rows takes each value from 0 to
            // 0.999 once, in mixed order.
            cols[3][k] = float((k * 37 % 1000) / 1000.0);
        }
        ctx.t = 2.75;
        ctx.w = 393;
        ctx.h = 852;
        ctx.n = 120;
        ctx.touchX = 50;
        ctx.touchDown = 1;
        ctx.vars = {1.5};
        batch.ctx = &ctx;
        batch.count = n;
        // The batch hands out the addresses of its own column pointers, and the order of that list
        // decides what cols[c] means. Index 6 is x, which a later test relies on.
        auto slots = batch.columns();
        for (std::size_t c = 0; c < PBatch::kColumns; ++c) *slots[c] = cols[c].data();
    }
};

TEST(ParticleFormula, BatchAndScalarAgreeOverFiveThousandParticles) {
    // The list mixes plain motion with awkward cases: vx - vx divides by zero, y * 1e6 gives sine
    // and cosine large arguments, and the parent and touch names read further inputs. Only $v is a
    // variable, so it gets slot 0, the single entry of ctx.vars.
    const char* formulas[] = {
        "w/2 + cos(t + i) * 80",
        "100 - age",
        "life",
        "n + 1",
        "2 * t",
        "rand - 0.5",
        "x % 7 + y / (vx - vx) + size",
        "sin(x * 1000) + cos(y * 1e6) + sin(1/0 * x)",
        "noise(x * 0.01)",
        "noise(x * 0.01, t * 0.4, rand)",
        "clamp((1 - life) * 4, 0, 1)",
        "min(x, y, 3, vx) + max(vy, size)",
        "round(x, 2) + round(y) + floor(vx) + abs(vy) + sqrt(size) + tan(rand)",
        "-sin(age * 3 + rand * 6.28) * 25 + pow(rand2, 3)",
        "mix(parent.x, parent.y, parent.rand) + parent.vx + parent.vy + parent.size + parent.i + parent.age",
        "$v * x + touch.x * touch.down + mod(i, 3)",
        "(rand - 0.5) * 900",
        "-(40 + rand*60)",
        "lerp(x, 1, 2) + 0 * x",
        "sin(t*0.8 + rand*6.28) * 18",
        "0.25 + 0.75*abs(sin(t*(0.4 + rand*1.6) + rand2*6.28))",
    };
    Columns columns(5000);
    Slots slots;
    for (const char* text : formulas) {
        ParticleFormula formula = compileOk(text, slots.resolver());
        const double* batch = formula.batch(columns.batch);
        for (std::size_t k = 0; k < columns.batch.count; ++k) {
            // A fresh copy for each particle keeps values of the one before out of the comparison;
            // loadParticle then fills in row k.
            PCtx ctx = columns.ctx;
            loadParticle(ctx, columns.batch, k);
            double scalar = formula.call(ctx);
            // NaN is not equal to itself, so it needs its own check.
            if (std::isnan(scalar)) {
                ASSERT_TRUE(std::isnan(batch[k])) << text << " at " << k;
            } else {
                // Equality is exact and has no tolerance. Both ways must therefore do the same
                // operations in the same order and use the same sine, or last-digit differences
                // would show up here.
                ASSERT_EQ(batch[k], scalar) << text << " at " << k;
            }
        }
    }
}

TEST(ParticleFormula, SineAndCosineFollowTheStandardOnes) {
    double worst = 0;
    // The step is no simple fraction of pi, so about a million points fall at ever different
    // places within the period.
    for (double x = -7000; x < 7000; x += 0.0137) {
        worst = std::max(worst, std::fabs(particle_trig::sin(x) - std::sin(x)));
        worst = std::max(worst, std::fabs(particle_trig::cos(x) - std::cos(x)));
    }
    // Neighbouring doubles just below 1 are about 1.1e-16 apart, so this allows an error of less
    // than four such steps.
    EXPECT_LT(worst, 4e-16);
    // These add both zeros, a tiny value, points near pi and its half, the two sides of 2 to the
    // power 18, and very large arguments.
    for (double x : {0.0, -0.0, 1e-300, 3.141592653589793, 1.5707963267948966, 262143.9, 262144.0, 1e10, -1e300}) {
        EXPECT_NEAR(particle_trig::sin(x), std::sin(x), 1e-15) << x;
        EXPECT_NEAR(particle_trig::cos(x), std::cos(x), 1e-15) << x;
    }
    // An infinite angle has no sine, so the result is NaN, as in the standard library.
    for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        EXPECT_TRUE(std::isnan(particle_trig::sin(x)));
        EXPECT_TRUE(std::isnan(particle_trig::cos(x)));
    }
    EXPECT_EQ(compileOk("sin(0)").constValue(), 0);
    EXPECT_EQ(compileOk("cos(0)").constValue(), 1);
}

TEST(ParticleFormula, BatchNodeKinds) {
    struct Row {
        const char* text;
        std::string_view kind;
    };
    // The kinds show which shortcuts apply. "2 * t" is the same for the whole batch and becomes
    // one uniform, while "n + 1" stays an addition although n alone is uniform. Noise uses the
    // node for three operands even when one is written.
    for (auto [text, kind] :
         {Row{"2 * t", "BUniform"}, Row{"x", "BLeaf"}, Row{"life", "BLife"}, Row{"100 - age", "BSub"},
          Row{"rand + 1", "BAdd"}, Row{"rand * 2", "BMul"}, Row{"-x", "BNeg"}, Row{"sin(x)", "BSin"},
          Row{"cos(x)", "BCos"}, Row{"abs(x)", "BMap"}, Row{"x / 2", "BOp"}, Row{"round(x, 1)", "BOp"},
          Row{"clamp(x, 0, 1)", "BOp3"}, Row{"noise(x)", "BOp3"}, Row{"n", "BUniform"}, Row{"n + 1", "BAdd"}}) {
        EXPECT_EQ(compileOk(text).batchNode().kind(), kind) << text;
    }
}

TEST(ParticleFormula, BatchBuffersGrowAndAreReused) {
    Columns columns(25);
    ParticleFormula formula = compileOk("x + 1");
    columns.batch.count = 10;
    // Growing to 25 may move the buffer and leave this pointer dangling, so it is never read
    // afterwards.
    const double* first = formula.batch(columns.batch);
    columns.batch.count = 25;
    const double* second = formula.batch(columns.batch);
    EXPECT_EQ(second[24], double(columns.cols[6][24]) + 1);
    columns.batch.count = 5;
    // A smaller batch, and even an empty one, returns the same buffer as before. A caller that
    // still needs the earlier values has to copy them first.
    EXPECT_EQ(formula.batch(columns.batch), second);
    (void)first;
    columns.batch.count = 0;
    EXPECT_EQ(formula.batch(columns.batch), second);
}

// The arguments are age and lifetime. 1 of 4 gives 0.25, 3 of 2 stops at 1, and a negative or NaN
// lifetime counts as none and gives 0.
TEST(ParticleFormula, LifeOfParticlesWithAndWithoutLifetime) {
    EXPECT_EQ(particleLife(3, -1), 0);
    EXPECT_EQ(particleLife(3, 2), 1);
    EXPECT_EQ(particleLife(1, 4), 0.25);
    EXPECT_EQ(particleLife(1, std::nan("")), 0);
}

TEST(ParticleNoise, PermutationAndValues) {
    const auto& table = ParticleNoise::permutation();
    const std::uint8_t start[] = {115, 164, 186, 11, 206, 138, 192, 181};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(table[k], start[k]) << k;
    // The second half repeats the first, so a sum of two byte-sized values, at most 510, can be
    // used as an index without wrapping.
    for (int k = 0; k < 256; ++k) EXPECT_EQ(table[k], table[k + 256]);
    EXPECT_EQ(ParticleNoise::noise(0, 0, 0), 0.5);
    EXPECT_NEAR(ParticleNoise::noise(0.5, 0.5, 0), 0.375, 0.0005);
    // Coordinates left out of the formula count as 0, so the forms with one and two values match
    // the full call.
    EXPECT_EQ(compileOk("noise(0.5, 0.5)").constValue(), ParticleNoise::noise(0.5, 0.5, 0));
    EXPECT_EQ(ParticleNoise::noise(3.7, 0, 0), compileOk("noise(3.7)").constValue());
    for (double v : {-1.25, 7.5, 1e6 + 0.3, -300.7}) {
        double n = ParticleNoise::noise(v, v * 0.5, 0.25);
        EXPECT_GE(n, 0);
        EXPECT_LE(n, 1);
    }
    EXPECT_TRUE(std::isnan(ParticleNoise::noise(std::nan(""), 0, 0)));
    // A number this large has no fraction and does not fit an integer type. It must still give
    // 0.5, the value seen at the whole-number point 0.
    EXPECT_EQ(ParticleNoise::noise(1e300, 0, 0), 0.5);
}

// Knows two colours, given with alpha in the top byte, and matches them exactly; an empty result
// means the name is unknown.
std::optional<std::uint32_t> testColors(std::string_view text) {
    if (text == "white") return 0xFFFFFFFFu;
    if (text == "#BFD8FF") return 0xFFBFD8FFu;
    return std::nullopt;
}

std::uint32_t colorOf(std::string_view text) {
    auto color = ParticleColor::compile(text, testColors, {});
    EXPECT_TRUE(color.ok() && color.value().has_value()) << text;
    // Both a compile error and an unknown colour end here. The 0 only keeps the test running, as
    // the check above has already failed.
    if (!color.ok() || !color.value()) return 0;
    return color.value()->argb(PCtx{});
}

TEST(ParticleColor, Functions) {
    struct Row {
        const char* text;
        std::uint32_t argb;
    };
    // Channels are rounded: alpha 0.5 is 127.5 and becomes 0x80. Hues wrap, so 360 is red and -120
    // is the blue of 240, while the other values are held in range: 300 becomes 255 and an alpha
    // of 2 becomes 1. In the last row 0/0 is 0 and the infinities end at 255 and 0.
    for (auto [text, argb] :
         {Row{"hsl(0, 100%, 50%)", 0xFFFF0000}, Row{"rgb(0, 128, 255)", 0xFF0080FF},
          Row{"hsla(120, 100%, 25%, 0.5)", 0x80008000}, Row{"rgba(255, 0, 0)", 0xFFFF0000},
          Row{"HSL(0, 100%, 50%)", 0xFFFF0000}, Row{"hsl(360, 100%, 50%)", 0xFFFF0000},
          Row{"hsl(-120, 100%, 50%)", 0xFF0000FF}, Row{"hsl(240, 100%, 50%)", 0xFF0000FF},
          Row{"hsl(0, 150, 50)", 0xFFFF0000}, Row{"rgb(300, 0, 0)", 0xFFFF0000}, Row{"rgba(0, 0, 0, 2)", 0xFF000000},
          Row{"rgba(0, 0, 0, -1)", 0x00000000}, Row{"  white ", 0xFFFFFFFF}, Row{"#BFD8FF", 0xFFBFD8FF},
          Row{"hsl(max(1, 2) * 0, 50%, 50%)", 0xFFBF4040}, Row{"rgb (1, 2, 3)", 0xFF010203},
          Row{"rgb(0/0, 1e400, -1e400)", 0xFF00FF00}}) {
        EXPECT_EQ(colorOf(text), argb) << text << " gave " << std::hex << colorOf(text);
    }
}

TEST(ParticleColor, Errors) {
    struct Row {
        const char* text;
        const char* message;
        const char* source;
    };
    // A wrong number of values reports the whole text and keeps its spelling, as in "HSL()". An
    // error inside one value reports only that value, so the comma at the end of the last row
    // leaves an empty source.
    for (auto [text, message, source] :
         {Row{"hsl(1, 2)", "hsl() takes 3 or 4 values", "hsl(1, 2)"},
          Row{"HSL(1, 2, 3, 4, 5)", "HSL() takes 3 or 4 values", "HSL(1, 2, 3, 4, 5)"},
          Row{"hsl()", "hsl() takes 3 or 4 values", "hsl()"}, Row{"hsl(1, 2, foo)", "Unknown name \"foo\"", "foo"},
          Row{"rgb(1, 2, 3,)", "Unexpected end", ""}}) {
        auto color = ParticleColor::compile(text, testColors, {});
        ASSERT_FALSE(color.ok()) << text;
        EXPECT_EQ(color.error().message, message) << text;
        EXPECT_EQ(color.error().source, source) << text;
    }
    // A text that is neither a function nor a known colour is not an error: compiling succeeds
    // with no colour inside, and the caller has to check for both.
    auto unknown = ParticleColor::compile("nope", testColors, {});
    ASSERT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown.value().has_value());
    std::string commas = "rgb(" + std::string(1000000, ',') + ")";
    EXPECT_FALSE(ParticleColor::compile(commas, testColors, {}).ok());
}

TEST(ParticleColor, PerSpawnAndBatch) {
    auto perSpawn = ParticleColor::compile("hsl(rand3*360, 85%, 60%)", testColors, {});
    // One changing channel is enough to lose this property, so t in the hue or x in the red makes
    // the colour depend on more than the spawn.
    EXPECT_TRUE(perSpawn.value()->perSpawn());
    EXPECT_FALSE(ParticleColor::compile("hsl(t, 85%, 60%)", testColors, {}).value()->perSpawn());
    EXPECT_FALSE(ParticleColor::compile("rgb(x, 0, 0)", testColors, {}).value()->perSpawn());
    EXPECT_TRUE(ParticleColor::compile("white", testColors, {}).value()->perSpawn());

    Columns columns(500);
    // The four channels read different columns, and many of the values lie outside the valid
    // ranges, so wrapping and limiting are compared as well.
    auto color = ParticleColor::compile("hsla(x + t * 10, life * 100, rand * 100, age)", testColors, {});
    std::vector<std::uint32_t> out(500);
    // The output must have room for batch.count colours, 500 here, because only a bare pointer is
    // passed.
    color.value()->batch(columns.batch, out.data());
    for (std::size_t k = 0; k < 500; ++k) {
        PCtx ctx = columns.ctx;
        loadParticle(ctx, columns.batch, k);
        ASSERT_EQ(out[k], color.value()->argb(ctx)) << k;
    }
}

} // namespace
} // namespace talvoapps
