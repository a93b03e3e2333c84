#include "talvo_core/src/language/checker_tables.h"

#include "base/regex.h"
#include "base/value.h"
#include "talvo_core/src/language/language_spec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace talvo_core {
namespace {

TEST(CheckerTables, CanonicalTagResolvesAliasesToTheirTag) {
    EXPECT_EQ(canonicalTag("link"), "a");
    EXPECT_EQ(canonicalTag("article"), "section");
    EXPECT_EQ(canonicalTag("box"), "block");
    EXPECT_EQ(canonicalTag("row"), "row");
    EXPECT_EQ(canonicalTag("no-such-tag"), "no-such-tag");
}

TEST(CheckerTables, AttributeReadingMapsHyphensAndSkipsExcludedNames) {
    EXPECT_EQ(attributeReading("max-length"), "max_length");
    EXPECT_EQ(attributeReading("MAX-LENGTH"), "max_length");
    EXPECT_EQ(attributeReading("title"), "title");
    for (std::string_view name : {"id", "@show", "_pad", "on-tap", "action-error", "var-n", "data-x", "global-y"})
        EXPECT_EQ(attributeReading(name), std::nullopt) << name;
}

TEST(CheckerTables, EditDistanceCountsCodeUnitsAndGivesUpOnFarLengths) {
    struct Case {
        std::string_view a, b;
        int distance;
    };
    const Case cases[] = {
        {"color", "colour", 1}, {"same", "same", 0}, {"abcdefgh", "abcd", 99}, {"abc", "abcdef", 3},
        {"Color", "color", 1},  {"", "", 0},         {"", "abc", 3},           {"ab", "abcdef", 99},
        {"héllo", "hello", 1},  {"😀", "a", 2}, // one astral character is two code units
    };
    for (const Case& c : cases) EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

TEST(CheckerTables, EditDistanceWithinAgreesWithTheFullDistanceUpToItsLimit) {
    const std::pair<std::string_view, std::string_view> pairs[] = {
        {"kitten", "sitting"},      {"abcdef", "bcdefa"}, {"flaw", "lawn"},
        {"intention", "execution"}, {"", "ab"},           {"ab", ""},
        {"same", "same"},           {"héllo", "hallo"},   {"😀x", "x"},
        {"color", "colour"},        {"abc", "abcdef"},    {"placeholdr", "placeholder"},
    };
    for (const auto& [a, b] : pairs) {
        for (int limit = 0; limit <= 3; ++limit) {
            EXPECT_EQ(editDistanceWithin(a, b, limit), std::min(editDistance(a, b), limit + 1))
                << a << " / " << b << " within " << limit;
        }
    }
}

TEST(CheckerTables, NearRanksByDistanceAndTakesPrefixesOfLongQueries) {
    EXPECT_EQ(near("pen", {"pen.color", "pan", "zoom"}), (std::vector<std::string>{"pan", "pen.color"}));
    // A query of two characters never takes a candidate by its prefix.
    EXPECT_EQ(near("pe", {"pen.color", "pe"}), (std::vector<std::string>{"pe"}));
    // At most three, ties in candidate order.
    EXPECT_EQ(near("cat", {"bat", "cut", "cot", "car", "dog"}), (std::vector<std::string>{"bat", "cut", "cot"}));
    EXPECT_TRUE(near("xyz", {}).empty());
}

TEST(CheckerTables, ConfigAsksWearReadsTheFirstConfigWithAPlatform) {
    EXPECT_TRUE(configAsksWear(R"(<app><config name="x"><CONFIG platform="Wear"></app>)"));
    EXPECT_TRUE(configAsksWear(R"(<config platform=' wear '>)"));
    EXPECT_FALSE(configAsksWear(R"(<config platform="phone"><config platform="wear">)"));
    EXPECT_FALSE(configAsksWear(R"(<config name="x"><screen platform="wear">)"));
    EXPECT_FALSE(configAsksWear(""));
}

TEST(CheckerTables, KnownTagsHoldEveryNameInEngineSpelling) {
    const OrderedNames& known = kKnownTags();
    EXPECT_EQ(known.size(), 237u);
    for (std::string_view name : {"a", "link", "ryx-link", "ryx-if", "ryx-foreach", "ryx-each", "block", "div"})
        EXPECT_TRUE(known.contains(name)) << name;
    EXPECT_FALSE(known.contains("@if"));
    EXPECT_EQ(known.names().front(), "app");
}

TEST(CheckerTables, SeparatorsAreTheBranchTagsInTheirInternalSpelling) {
    for (std::string_view name : {"ryx-else", "ryx-elseif", "ryx-empty", "ryx-none"})
        EXPECT_TRUE(separators().contains(name)) << name;
    EXPECT_FALSE(separators().contains("ryx-if"));
    EXPECT_FALSE(separators().contains("@else"));
}

TEST(CheckerTables, CommandsAndReadingsComeFromTheTagEntries) {
    const OrderedNames* drawer = commandsOfTag("drawer-left");
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->names(), (std::vector<std::string>{"close", "open", "toggle"}));
    EXPECT_EQ(commandsOfTag("p"), nullptr);
    EXPECT_TRUE(publishes("input").contains("value"));
    EXPECT_TRUE(publishes("no-such-tag").empty());
    EXPECT_EQ(universalCommands().names(), (std::vector<std::string>{"animate"}));
    EXPECT_TRUE(universalState().contains("connected"));
    EXPECT_TRUE(universalState().contains("event"));
    EXPECT_TRUE(virtualIds().contains("fx"));
    EXPECT_EQ(attributeReadings().get("mapping").asString(), "hyphen→underscore");
}

TEST(CheckerTables, CommandNamesTakeKeysThenAliases) {
    const base::Value commands = base::Value::map(
        {{"play", base::Value::map({{"aliases", base::Value::list({"start", "go"})}})}, {"stop", base::Value::map()}});
    EXPECT_EQ(commandNames(commands).names(), (std::vector<std::string>{"play", "start", "go", "stop"}));
    EXPECT_TRUE(commandNames(base::Value()).empty());
}

TEST(CheckerTables, TagPatternsReadNamesAndValues) {
    const std::string text = R"(<input id="q" max-length='4' required data-x=y />)";
    auto open = openTagPattern().search(text);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(text, 1), "input");
    const std::string attributes(open->text(text, 2));
    std::vector<std::string> read;
    for (const base::RegexMatch& match : tagAttrPattern().findAll(attributes)) {
        std::string value;
        for (std::size_t group : {2, 3, 4}) value += match.text(attributes, group);
        read.push_back(std::string(match.text(attributes, 1)) + "=" + value);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"id=q", "max-length=4", "required=", "data-x=y"}));
}

// The attributes read without the patterns are the ones the patterns find, over random texts of
// the characters that decide where names and values end.
TEST(CheckerTables, TagAttributesAreThoseThePatternFinds) {
    std::mt19937 random(110);
    const std::string_view alphabet = "ab-=>/\"' \t\n\v\f\r<$";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t length = random() % 24;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        if (round % 10 == 0) text += "\xC2\xA0x=\"\xC3\xBC\""; // not ASCII: read by the pattern
        std::vector<std::string> expected;
        for (const base::RegexMatch& match : tagAttrPattern().findAll(text)) {
            std::string value;
            for (std::size_t group : {2, 3, 4}) {
                if (match.group(group)) value = std::string(match.text(text, group));
            }
            expected.push_back(std::string(match.text(text, 1)) + "|" + value);
        }
        std::vector<std::string> read;
        for (const TagAttributeText& attribute : tagAttributesOf(text))
            read.push_back(std::string(attribute.name) + "|" + std::string(attribute.value));
        ASSERT_EQ(read, expected) << text;

        std::vector<std::string> scanned;
        for (const base::RegexMatch& match : scanAttributePattern().findAll(text)) {
            scanned.push_back(std::string(match.text(text, 1)) + "|" + std::string(match.text(text, 2)) + "|" +
                              std::to_string(match.start()) + "-" + std::to_string(match.end()));
        }
        std::vector<std::string> scannedRead;
        for (const ScannedAttribute& attribute : scannedAttributesOf(text)) {
            scannedRead.push_back(std::string(attribute.name) + "|" + std::string(attribute.rawValue) + "|" +
                                  std::to_string(attribute.start) + "-" + std::to_string(attribute.end));
        }
        ASSERT_EQ(scannedRead, scanned) << text;
    }
}

TEST(CheckerTables, OpenTagsAreThoseThePatternFinds) {
    std::mt19937 random(111);
    const std::string_view pieces[] = {"<",  "<a", "<@b", "<1", "</a", ">", "/>", "/",       " ",     "\t",  "\v",
                                       "\n", "=",  "\"",  "'",  "x",   "-", "_",  "x=\"y\"", "x='>'", "x=y", "@"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const std::size_t count = random() % 16;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        if (round % 10 == 0) text += "<b\xC2\xA0c=\"\xC3\xBC\">"; // not ASCII: read by the pattern
        std::vector<std::string> expected;
        for (const base::RegexMatch& match : openTagPattern().findAll(text))
            expected.push_back(std::string(match.text(text, 1)) + "|" + std::string(match.text(text, 2)));
        std::vector<std::string> read;
        for (const OpenTagText& tag : openTagsOf(text))
            read.push_back(std::string(tag.name) + "|" + std::string(tag.attributes));
        ASSERT_EQ(read, expected) << text;
    }
}

// Random texts of the pieces that decide where tags, names, ids and quoted values end, with bytes
// beyond ASCII (some not UTF-8) now and then, which the patterns read.
std::string randomMarkup(std::mt19937& random, std::size_t most) {
    static const std::string_view pieces[] = {
        "<",     "<a",  "<@b",  "</a",      "<a-",      "<b_-",    ">",        "/>",      "/",     " ",
        "\t",    "\v",  "\n",   "=",        "\"",       "'",       "x",        "-",       "_",     ":",
        "id",    " id", " id=", " id = ",   "style",    " style=", "style = ", "x=\"y\"", "x='>'", "'<'",
        "\"<\"", "@",   ".",    "\xC3\xA9", "\xC2\xA0", "\xFF",    "a1",       "-b",      "STYLE", "Id"};
    std::string text;
    const std::size_t count = random() % most;
    for (std::size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    return text;
}

TEST(CheckerTables, ScannedTagsAreThoseThePatternFinds) {
    std::mt19937 random(112);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = randomMarkup(random, 14);
        for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            std::string expected = "none";
            if (auto match = scanTagPattern().search(text, at); match && match->start() == at) {
                expected = std::string(match->text(text, 1)) + "|" + std::string(match->text(text, 2)) + "|" +
                           std::string(match->text(text, 3)) + "|" + std::to_string(match->end());
            }
            std::string read = "none";
            if (auto tag = scannedTagAt(text, at)) {
                read = std::string(tag->closing ? "/" : "") + "|" + std::string(tag->name) + "|" +
                       std::string(tag->attributes) + "|" + std::to_string(tag->end);
            }
            ASSERT_EQ(read, expected) << text << " at " << at;
        }
    }
}

TEST(CheckerTables, IdsAndStyleValuesAreThoseThePatternsFind) {
    std::mt19937 random(113);
    for (int round = 0; round < 6000; ++round) {
        const std::string text = randomMarkup(random, 16);
        std::vector<std::string> expected;
        for (const base::RegexMatch& match : idAttributePattern().findAll(text)) {
            expected.push_back(std::string(match.text(text, 1)) + "|" +
                               std::string(match.group(3) ? match.text(text, 3) : match.text(text, 4)));
        }
        std::vector<std::string> read;
        for (const IdAttributeText& id : idAttributesOf(text))
            read.push_back(std::string(id.tag) + "|" + std::string(id.id));
        ASSERT_EQ(read, expected) << text;

        std::vector<std::string_view> styles;
        for (const base::RegexMatch& match : styleAttributePattern().findAll(text))
            styles.push_back(match.group(2) ? match.text(text, 2) : match.text(text, 3));
        ASSERT_EQ(styleValuesOf(text), styles) << text;
        const std::vector<std::string_view> first = styleValuesOf(text, 1);
        ASSERT_EQ(first.size(), std::min<std::size_t>(1, styles.size())) << text;
        if (!first.empty()) ASSERT_EQ(first.front(), styles.front()) << text;
    }
}

TEST(CheckerTables, ATextSaidNotToHoldAWordHasNoCaselessMatchOfIt) {
    std::mt19937 random(114);
    const std::string_view words[] = {"<styles", "<model", "javascript"};
    const std::string_view pieces[] = {"<", "<STY", "les", "<Mod", "el", "java", "Script", "s", " ", "\xC5\xBF"};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t count = random() % 8;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        for (std::string_view word : words) {
            base::RegexOptions caseless;
            caseless.caseInsensitive = true;
            const base::Regex pattern = base::Regex::compile(base::Regex::escape(word), caseless).valueOr({});
            if (pattern.contains(text)) ASSERT_TRUE(mayHoldCaseless(text, word)) << text << " / " << word;
        }
        const std::uint32_t both =
            (mayHoldCaseless(text, "<styles") ? 1u : 0u) | (mayHoldCaseless(text, "<model") ? 2u : 0u);
        ASSERT_EQ(caselessWordsIn(text, {"<styles", "<model"}), both) << text;
    }
    // A long s (U+017F) is an "s" to a caseless pattern: a text beyond ASCII may hold any word.
    EXPECT_TRUE(mayHoldCaseless("<\xC5\xBFtyles", "<styles"));
    EXPECT_FALSE(mayHoldCaseless("<style", "<styles"));
    EXPECT_TRUE(mayHoldCaseless("a JavaScript:", "javascript"));
}

TEST(CheckerTables, EachThreadBuildsItsOwnTables) {
    std::vector<std::size_t> sizes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        threads.emplace_back([&sizes, i] { sizes[i] = kKnownTags().size() + (canonicalTag("link") == "a"); });
    for (std::thread& thread : threads) thread.join();
    for (std::size_t size : sizes) EXPECT_EQ(size, 238u);
    EXPECT_NE(&languageSpec(), nullptr);
}

} // namespace
} // namespace talvo_core
