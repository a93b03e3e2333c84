#include "talvoapps/src/controls/language/ryx_random.h"

#include "talvoapps/src/controls/language/ryx_expression.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

base::Value text(const char* t) { return base::Value(std::string(t)); }
base::Value integer(std::int64_t i) { return base::Value(i); }

std::string joined(const std::vector<base::Value>& items) { return RyxExpression::text(base::Value::list(items)); }

std::vector<base::Value> letters(std::string_view chars) {
    std::vector<base::Value> items;
    for (char c : chars) items.push_back(base::Value(std::string(1, c)));
    return items;
}

std::string keyText(const base::Value& item) { return RyxRandom::keyOf(item); }

TEST(RyxRandom, SeededDrawsArePinned) {
    // Values of the digest algorithm, computed independently of this code.
    EXPECT_DOUBLE_EQ(RyxRandom::unit("s", ""), 0.7131292132424392);
    EXPECT_DOUBLE_EQ(RyxRandom::unit("s", "1|6"), 0.6622343323457578);
    EXPECT_EQ(RyxExpression::text(RyxRandom::draw(integer(1), integer(6), "s", "1|6")), "4");
    EXPECT_EQ(RyxExpression::text(RyxRandom::draw(integer(1), integer(100), "abc", "1|100")), "77");
    EXPECT_EQ(RyxExpression::text(RyxRandom::draw(integer(6), integer(1), "s", "1|6")), "4");
}

TEST(RyxRandom, DrawKinds) {
    for (int i = 0; i < 50; ++i) {
        std::string seed = std::to_string(i);
        base::Value whole = RyxRandom::draw(base::Value(1.0), base::Value(6.0), std::string_view(seed), "");
        ASSERT_TRUE(whole.isInt());
        EXPECT_GE(whole.asInt(), 1);
        EXPECT_LE(whole.asInt(), 6);
        base::Value fraction = RyxRandom::draw(integer(0), base::Value(1.5), std::string_view(seed), "");
        ASSERT_TRUE(fraction.isDouble());
        EXPECT_GE(fraction.asDouble(), 0.0);
        EXPECT_LT(fraction.asDouble(), 1.5);
        base::Value fresh = RyxRandom::draw(integer(-3), integer(3), std::nullopt, "");
        EXPECT_GE(fresh.asInt(), -3);
        EXPECT_LE(fresh.asInt(), 3);
    }
    EXPECT_TRUE(RyxRandom::draw(base::Value(), integer(3), "s", "").isDouble());
    // Extreme whole bounds stay inside the range without overflowing.
    base::Value wide = RyxRandom::draw(integer(std::numeric_limits<std::int64_t>::min()),
                                       integer(std::numeric_limits<std::int64_t>::max()), "s", "");
    EXPECT_TRUE(wide.isInt());
    EXPECT_TRUE(RyxRandom::draw(integer(0), base::Value(std::numeric_limits<double>::infinity()), "s", "").isDouble());
}

TEST(RyxRandom, OrderDependsOnlyOnSeedAndOwnKey) {
    auto abcde = RyxRandom::order(letters("abcde"), "s", keyText);
    EXPECT_EQ(joined(abcde), "[d, a, b, c, e]");
    auto ace = RyxRandom::order(letters("ace"), "s", keyText);
    EXPECT_EQ(joined(ace), "[a, c, e]");

    // Equal items get distinct keys and both stay.
    auto twice = RyxRandom::order({text("a"), text("a"), text("b")}, "s", keyText);
    EXPECT_EQ(twice.size(), 3u);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), text("a")), 2);
}

TEST(RyxRandom, KeyOfUsesIdFieldOrJson) {
    base::Value row = base::Value::map({});
    row.set("id", integer(7));
    row.set("name", text("x"));
    EXPECT_EQ(RyxRandom::keyOf(row), "k:7");
    EXPECT_EQ(RyxRandom::keyOf(row, "name"), "k:x");
    EXPECT_EQ(RyxRandom::keyOf(text("a")), "v:\"a\"");
    EXPECT_EQ(RyxRandom::keyOf(integer(3)), "v:3");
}

TEST(RyxRandom, LoopOrderKeepsPlacesWhileTheListChanges) {
    const char* seed = "loop-seed-1";
    auto first = RyxRandom::loopOrder(letters("abc"), seed, keyText);
    std::string before = joined(first);

    auto withD = RyxRandom::loopOrder(letters("abcd"), seed, keyText);
    EXPECT_EQ(joined(withD), before.substr(0, before.size() - 1) + ", d]");

    auto withoutB = RyxRandom::loopOrder(letters("acd"), seed, keyText);
    std::vector<base::Value> expected;
    for (const base::Value& item : withD) {
        if (item != text("b")) expected.push_back(item);
    }
    EXPECT_EQ(joined(withoutB), joined(expected));

    auto back = RyxRandom::loopOrder(letters("abcd"), seed, keyText);
    EXPECT_EQ(joined(back), joined(withD));
}

TEST(RyxRandom, LoopMemoryIsBounded) {
    for (int i = 0; i < 250; ++i) RyxRandom::loopOrder(letters("ab"), "bounded-" + std::to_string(i), keyText);
    EXPECT_EQ(RyxRandom::loopMemorySize(), RyxRandom::kLoopMemory);
}

TEST(RyxRandom, LoopMemoryForgetsTheItemsGoneLongest) {
    const std::string seed = "coming-and-going";
    auto item = [](std::size_t n) { return base::Value("k" + std::to_string(n)); };
    // One item stays while a new one comes and goes on every draw.
    const std::size_t draws = RyxRandom::kLoopMemoryGoneKeys + 50;
    for (std::size_t n = 0; n < draws; ++n) RyxRandom::loopOrder({text("steady"), item(n)}, seed, keyText);
    EXPECT_EQ(RyxRandom::loopMemoryKeys(seed), RyxRandom::kLoopMemoryGoneKeys + 2);

    // An item gone lately comes back to its place; the first ones gone are forgotten and come
    // back as new items, after the rest.
    std::size_t last = draws - 1;
    EXPECT_EQ(joined(RyxRandom::loopOrder({item(last), item(last - 1)}, seed, keyText)),
              joined({item(last - 1), item(last)}));
    EXPECT_EQ(joined(RyxRandom::loopOrder({item(0), item(last)}, seed, keyText)), joined({item(last), item(0)}));
}

TEST(RyxRandom, Stamping) {
    EXPECT_EQ(RyxRandom::stamp("random(1, 6) + RANDOM (2) + shuffle($x) + myrandom(1)", 9),
              "random@9(1, 6) + RANDOM@9(2) + shuffle@9($x) + myrandom(1)");
    EXPECT_EQ(RyxRandom::stampTemplates("random(1) @{random(1, 6)} @{a{b} @{$x}", 4),
              "random(1) @{random@4(1, 6)} @{a{b} @{$x}");

    // Stamp numbers vary; compare with "@N(" in their place.
    auto normalized = [](std::string text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            out.push_back(text[i]);
            if (text[i] == '@' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
                while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) ++i;
                out.push_back('N');
            }
        }
        return out;
    };
    struct Case {
        const char* tag;
        const char* name;
        const char* value;
        const char* stamped; // "-" when the attribute is left alone
    };
    for (Case c :
         {Case{"text", "text", "Roll: @{random(1, 6)} random(2)", "Roll: @{random@N(1, 6)} random(2)"},
          Case{"div", "@show", "random() > 0.5", "random@N() > 0.5"},
          Case{"button", "action", "$x = random(1, 6)", "-"}, Case{"button", "on-tap", "$x = random(1, 6)", "-"},
          Case{"button", "@click", "$x = random(1, 6)", "-"},
          Case{"ryx-foreach", "in", "shuffle($cards)", "shuffle@N($cards)"},
          Case{"div", "in", "shuffle($cards)", "shuffle($cards)"}, Case{"div", "title", "plain", "-"}}) {
        auto stamped = RyxRandom::stampAttribute(c.tag, c.name, c.value);
        EXPECT_EQ(stamped ? normalized(*stamped) : "-", c.stamped) << c.tag << " " << c.name;
    }
    // One seed number serves every template of one attribute.
    auto two = RyxRandom::stampAttribute("text", "text", "@{random(1)} @{shuffle($x)}").value();
    auto n = two.substr(two.find('@', 2) + 1, two.find('(') - two.find('@', 2) - 1);
    EXPECT_EQ(two, "@{random@" + n + "(1)} @{shuffle@" + n + "($x)}");

    base::Value attributes = base::Value::map({});
    attributes.set("@show", text("random() > 0.5"));
    attributes.set("title", text("x"));
    RyxRandom::stampAttributes("div", attributes);
    EXPECT_EQ(normalized(RyxExpression::text(attributes)), "{@show: random@N() > 0.5, title: x}");
    EXPECT_TRUE(RyxRandom::isRandomOrder(std::string_view(" Random ")));
    EXPECT_FALSE(RyxRandom::isRandomOrder(std::nullopt));
}

TEST(RyxRandom, StampedExpressionDrawsTheSameOnRebuild) {
    std::string source = RyxRandom::stamp("random(1, 6)", RyxRandom::newSeed());
    auto vars = [](std::string_view) { return base::Value(); };
    auto first = RyxExpression::evaluate(source, vars);
    auto second = RyxExpression::evaluate(source, vars);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), second.value());
    // Each loop iteration draws with its own index.
    auto inLoop = [](std::string_view name) {
        return name == "loop.index" ? base::Value(std::int64_t(2)) : base::Value();
    };
    EXPECT_EQ(RyxExpression::text(RyxExpression::evaluate("random@7(1, 6)", inLoop).value()), "6");
}

} // namespace
} // namespace talvoapps
