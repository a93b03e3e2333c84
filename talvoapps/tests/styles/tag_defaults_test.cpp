/*
 * Pins how a tag's default style tokens, style aliases and bare words are merged with an authored
 * style, and how changes to the tables behind them take effect. All calls go to static functions
 * of TagDefaults, whose aliases, overrides, custom tags and off switch persist from one call to
 * the next. No fixture restores them, so a test that depends on the shipped contents has to reach
 * them through reset(), clearStyleAliases() or beginDocument(). The first tests check single
 * results row by row. The later ones change the tables in a set order and check the results, the
 * generation number, and how long an app's settings last.
 */
#include "talvoapps/src/styles/tag_defaults.h"

#include "talvoapps/src/controls/records/tag_data.h"
#include "talvoapps/src/styles/flex_tokens.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace talvoapps {
namespace {

struct ResolveRow {
    std::string tag;
    std::string style;
    // Unset means the tag's own default applies; an empty string or "none" means the element has
    // no defaults at all. For h1 with "p-2", both of those give just "p-2".
    std::optional<std::string> elementDefaults;
    std::string expected;
};

// Output order is surviving defaults first, authored tokens after. For card, the default "p-16
// rounded-xl shadow-sm" loses p-16 to the authored p-4, which then lands at the end. Blanks around
// authored tokens collapse, so "  text-lg\t p-2 " becomes "text-lg p-2". A bare word depends on
// the tag: center becomes text-center on p but align-center on box, and bold stays bold on button.
TEST(TagDefaultsTest, ResolveMergesDefaultsWithAuthoredStyle) {
    const ResolveRow rows[] = {
        {"card", "p-4", {}, "rounded-xl shadow-sm p-4"},
        // a prefixed token has no category, so it replaces nothing
        {"card", "md:p-4", {}, "p-16 rounded-xl shadow-sm md:p-4"},
        {"code", "bg-blue-100", {}, "dark:bg-gray-800 px-4 py-1 rounded-xs font-mono bg-blue-100"},
        {"h1", "mt-4", {}, "mt-4"},
        {"p", "bold center", {}, "mb-4 font-bold text-center"},
        {"box", "center", {}, "align-center"},
        {"button", "bold", {}, "bold"},
        {"span", "dark:bold", {}, "dark:font-bold"},
        {"p", "muted", {}, "mb-4 opacity-60"},
        {"p", "", {}, "mb-4"},
        {"p", "   ", {}, "mb-4"},
        {"span", "  text-lg\t p-2 ", {}, "text-lg p-2"},
        {"small", "text-lg", {}, "text-lg"},
        {"small", "text-red-500", {}, "text-sm text-red-500"},
        {"h1", "p-2", "none", "p-2"},
        {"h1", "p-2", "", "p-2"},
        {"h1", "p-2", "mb-2", "mb-2 p-2"},
        {"span", "p-2", "mb-2", "mb-2 p-2"},
        // the element's defaults are alias-expanded but their bare words stay
        {"p", "opacity-80", "muted p-2", "p-2 opacity-80"},
        {"p", "", "bold", "bold"},
        {"unknown-tag", "", {}, ""},
    };
    for (const ResolveRow& row : rows) {
        // The optional is rebuilt by hand to keep unset apart from empty. The view borrows the
        // row's string, which outlives the call.
        std::optional<std::string_view> defaults;
        if (row.elementDefaults) defaults = *row.elementDefaults;
        EXPECT_EQ(TagDefaults::resolve(row.tag, row.style, defaults), row.expected)
            << row.tag << " \"" << row.style << "\"";
    }
}

TEST(TagDefaultsTest, MergeReplacesByCategory) {
    struct Row {
        std::string defaults;
        std::string authored;
        std::string merged;
    };
    // Categories do not simply follow the text before the dash. Any margin token replaces the
    // others, so mt-4 removes both mb-8 and my-2, and size-8 removes w-10 and h-10. Yet text-sm
    // stays beside text-red-500, offset-x-2 stays beside offset-y-4, and bg-red-500 stays beside
    // an image or overlay but gives way to a gradient. A prefixed default such as dark:bg-gray-800
    // survives an unprefixed bg-blue-100.
    const Row rows[] = {
        {"p-4 m-2", "px-8", "m-2 px-8"},
        {"mb-8 my-2", "mt-4", "mt-4"},
        {"rounded-lg", "rounded-none", "rounded-none"},
        {"shadow-sm", "shadow-none", "shadow-none"},
        {"bg-red-500", "bg-img-cat.png", "bg-red-500 bg-img-cat.png"},
        {"bg-red-500", "bg-overlay-black", "bg-red-500 bg-overlay-black"},
        {"bg-red-500", "gradient-to-r", "gradient-to-r"},
        {"gradient-to-r", "bg-blue-100", "bg-blue-100"},
        {"text-center", "text-red-500", "text-red-500"},
        {"text-sm", "font-size-18", "font-size-18"},
        {"text-sm", "text-red-500", "text-sm text-red-500"},
        {"font-bold", "font-weight-300", "font-weight-300"},
        {"font-mono", "font-serif", "font-serif"},
        {"border-red-500", "border", "border"},
        {"border-blue-500", "border-2", "border-2"},
        {"border-gray-300", "border", "border-gray-300 border"},
        {"w-10 h-10", "size-8", "size-8"},
        {"size-8", "max-w-4", "max-w-4"},
        {"opacity-60 rotate-45 scale-110", "opacity-80", "rotate-45 scale-110 opacity-80"},
        {"offset-x-2 offset-y-2", "offset-y-4", "offset-x-2 offset-y-4"},
        {"block", "inline", "inline"},
        {"glass lines-2 clip-circle", "glass", "lines-2 clip-circle glass"},
        {"tracking-wide", "letter-spacing-2", "letter-spacing-2"},
        {"italic", "not-italic", "italic not-italic"},
        {"dark:bg-gray-800 bg-gray-100", "bg-blue-100", "dark:bg-gray-800 bg-blue-100"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TagDefaults::mergeStyles(row.defaults, row.authored), row.merged)
            << row.defaults << " | " << row.authored;
}

TEST(TagDefaultsTest, AliasesExpandOneLevelAndExactWordsOnly) {
    TagDefaults::registerStyleAlias("headline", "text-lg bold");
    // Aliases expand before bare words are translated: headline gives "text-lg bold", and bold
    // then becomes font-bold for p.
    EXPECT_EQ(TagDefaults::resolve("p", "headline"), "mb-4 text-lg font-bold");
    EXPECT_EQ(TagDefaults::expandAliases("  muted   p-2 "), "opacity-60 p-2");
    // The letters p and m end the hex escapes before them. A word starting with a digit or a to f
    // would be swallowed into the escape and change the string.
    EXPECT_EQ(TagDefaults::expandAliases("muted\xC2\xA0p-2\xE2\x80\x83m-1"), "opacity-60 p-2 m-1"); // Unicode blanks
    // A prefix or a different case makes it another word, so neither token matches the alias
    // muted.
    EXPECT_EQ(TagDefaults::expandAliases("dark:muted Muted"), "dark:muted Muted");
    EXPECT_EQ(TagDefaults::expandAliases(""), "");

    // outer names inner before inner exists. Even once inner is registered, expanding outer leaves
    // the word inner in place, because the result of an expansion is not expanded again. This also
    // means aliases that name each other cannot loop.
    TagDefaults::registerStyleAlias("outer", "inner p-1");
    TagDefaults::registerStyleAlias("inner", "p-4");
    EXPECT_EQ(TagDefaults::expandAliases("outer"), "inner p-1");

    // Registering a name a second time replaces its tokens.
    TagDefaults::registerStyleAlias("headline", "text-xl");
    EXPECT_EQ(TagDefaults::expandedStyle("span", "headline"), "text-xl");

    // Clearing drops the registered aliases only; the shipped muted still expands to opacity-60
    // afterwards.
    TagDefaults::clearStyleAliases();
    EXPECT_EQ(TagDefaults::expandedStyle("span", "headline muted"), "headline opacity-60");
}

// aliasesHold asks whether a token occurs in what some alias expands to, not whether an alias has
// that name. The answer must turn true on registration and false again on clearing, so nothing
// remembered from an earlier call may outlive a change.
TEST(TagDefaultsTest, AliasesHoldFollowsEveryAliasChange) {
    EXPECT_FALSE(TagDefaults::aliasesHold("break-all"));
    TagDefaults::registerStyleAlias("chop", "p-1 break-all");
    EXPECT_TRUE(TagDefaults::aliasesHold("break-all"));
    EXPECT_TRUE(TagDefaults::aliasesHold("opacity-60")); // the shipped "muted"
    TagDefaults::clearStyleAliases();
    EXPECT_FALSE(TagDefaults::aliasesHold("break-all"));
}

// The element's style holds only the alias name, so a factor of 3 can come out only if growOf
// expands aliases before looking for flex-3.
TEST(TagDefaultsTest, GrowFactorsReadExpandedAliases) {
    TagDefaults::registerStyleAlias("filler", "flex-3");
    EXPECT_EQ(FlexTokens::growOf(TagData::element("box", {{"style", "filler"}})), 3);
}

TEST(TagDefaultsTest, BareWordsKeepPrefixesAndOtherTokens) {
    EXPECT_EQ(TagDefaults::bareWords("span", "p-2  m-1"), "p-2  m-1"); // untouched: no bare word in it
    // Only the part after the last colon is compared, and the prefixes are put back:
    // md:dark:center becomes md:dark:align-center. Words that merely contain a bare word, such as
    // bold-ish and centered, are left alone.
    EXPECT_EQ(TagDefaults::bareWords("div", "md:dark:center bold-ish centered"),
              "md:dark:align-center bold-ish centered");
    EXPECT_EQ(TagDefaults::bareWords("button", "center bold"), "text-center bold");
    // expandedStyle covers the authored style only. An empty style on p stays empty, while resolve
    // would give mb-4.
    EXPECT_EQ(TagDefaults::expandedStyle("p", ""), "");
}

// The decision falls through in order: an explicit display wins even over a flex token, then an
// unprefixed display token in the style, then the tag itself. The text tag is a special case: it
// turns block when it carries an alignment such as text-center or text-end, even behind prefixes
// like dark:md-2:, but not for text-left, nor behind an uppercase or empty prefix.
TEST(TagDefaultsTest, ShouldBeBlock) {
    struct Row {
        std::string tag;
        std::string style;
        std::optional<std::string> display;
        bool block;
    };
    const Row rows[] = {
        {"span", "", "block", true},
        {"div", "flex", "inline", false},
        {"span", "flex", {}, true},
        {"span", "grid", {}, true},
        {"div", "inline", {}, false},
        {"div", "inline-flex block", {}, true},
        {"p", "inline-block", {}, false},
        {"span", "md:flex", {}, false},
        {"span", "md:text-center", {}, false},
        {"text", "md:text-center", {}, true},
        {"text", "dark:md-2:text-right", {}, true},
        {"text", "text-end", {}, true},
        {"text", "text-left", {}, false},
        {"text", "MD:text-center", {}, false},
        {"text", "::text-center", {}, false},
        {"p", "", {}, true},
        {"hr", "", {}, true},
        {"img", "", {}, false},
        {"button", "", {}, false},
    };
    for (const Row& row : rows) {
        std::optional<std::string_view> display;
        if (row.display) display = *row.display;
        EXPECT_EQ(TagDefaults::shouldBeBlock(row.tag, row.style, display), row.block) << row.tag << " " << row.style;
    }
}

// Flex and grid words go along with the display words, but prefixed ones stay. gap-8 is removed
// unless a real column count keeps it in use: columns-2 does, columns-x does not. flex-3 is
// removed while flex-13 is kept.
TEST(TagDefaultsTest, StripDisplayTokens) {
    const std::pair<std::string, std::string> rows[] = {
        {"flex gap-8 p-4", "p-4"},
        {"columns-2 gap-8 p-4", "columns-2 gap-8 p-4"},
        {"columns-x gap-8 p-4", "columns-x p-4"},
        {"p-4   m-2", "p-4   m-2"}, // none of the words: returned as written
        {"block inline p-2 grow flex-3 items-center justify-between grid grid-cols-3 contents inline-block", "p-2"},
        {"md:flex flex-13 p-1 inline", "md:flex flex-13 p-1"},
        {"  flex  ", ""},
    };
    for (const auto& [style, expected] : rows) EXPECT_EQ(TagDefaults::stripDisplayTokens(style), expected) << style;
}

TEST(TagDefaultsTest, ConfigurationOverridesCustomTagsAndAllOff) {
    // An empty value is an override too: p loses its mb-4 and still counts as overridden.
    TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"h1", "mb-2"}, {"p", ""}});
    EXPECT_EQ(TagDefaults::resolve("h1", ""), "mb-2");
    EXPECT_EQ(TagDefaults::resolve("p", "m-1"), "m-1");
    EXPECT_TRUE(TagDefaults::isOverridden("h1"));
    EXPECT_TRUE(TagDefaults::isOverridden("p"));
    EXPECT_FALSE(TagDefaults::isOverridden("h2"));
    EXPECT_FALSE(TagDefaults::isOverridden("span"));

    TagDefaults::registerCustomTag("hero", "p-8 bg-blue-500");
    EXPECT_TRUE(TagDefaults::isCustomTag("hero"));
    EXPECT_FALSE(TagDefaults::isCustomTag("h1"));
    // A custom tag's defaults merge by category like a built-in tag's, so p-2 replaces p-8 and
    // bg-blue-500 stays.
    EXPECT_EQ(TagDefaults::resolve("hero", "p-2"), "bg-blue-500 p-2");
    EXPECT_TRUE(TagDefaults::isOverridden("hero"));

    EXPECT_TRUE(TagDefaults::userOverrides("m-4 px-2"));
    EXPECT_FALSE(TagDefaults::userOverrides("md:p-4"));
    EXPECT_FALSE(TagDefaults::userOverrides(""));

    // Applied after the configuration and the custom tag, the watch values replace the defaults of
    // the tags they name.
    TagDefaults::applyWearDefaults();
    EXPECT_EQ(TagDefaults::resolve("button", ""), "min-h-44");
    EXPECT_EQ(TagDefaults::resolve("card", ""), "p-8 rounded-lg shadow-sm");
    EXPECT_EQ(TagDefaults::resolve("h4", ""), "mb-4");

    TagDefaults::disableAll();
    EXPECT_EQ(TagDefaults::resolve("card", "p-4"), "p-4");
    EXPECT_EQ(TagDefaults::resolve("hero", ""), "");
    // Once everything is off, even defaults passed in for the element are ignored, so mb-2 does
    // not appear.
    EXPECT_EQ(TagDefaults::resolve("h1", "x", "mb-2"), "x");
    // Turning everything off also ends the overridden state of h1 and of the custom tag hero.
    EXPECT_FALSE(TagDefaults::isOverridden("h1"));
    EXPECT_FALSE(TagDefaults::isOverridden("hero"));
}

TEST(TagDefaultsTest, ResultsFollowEveryChangeOfTheTables) {
    struct Row {
        const char* change;
        std::function<void()> apply;
        std::string tag;
        std::string style;
        std::string before;
        std::string after;
    };
    const Row rows[] = {
        {"alias", [] { TagDefaults::registerStyleAlias("brand", "bg-red-500"); }, "box", "brand p-2", "brand p-2",
         "bg-red-500 p-2"},
        {"override",
         [] {
             TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"box", "m-2"}});
         },
         "box", "p-1", "p-1", "m-2 p-1"},
        {"custom tag", [] { TagDefaults::registerCustomTag("box", "rounded"); }, "box", "p-1", "p-1", "rounded p-1"},
        {"wear", [] { TagDefaults::applyWearDefaults(); }, "card", "", "p-16 rounded-xl shadow-sm",
         "p-8 rounded-lg shadow-sm"},
        {"all off", [] { TagDefaults::disableAll(); }, "card", "p-4", "rounded-xl shadow-sm p-4", "p-4"},
    };
    for (const Row& row : rows) {
        TagDefaults::reset();
        // Resolving before the change matters: it gives any remembered result the chance to be
        // served wrongly after the change. Without this call the second check could pass with a
        // stale result never having existed.
        EXPECT_EQ(TagDefaults::resolve(row.tag, row.style), row.before) << row.change;
        row.apply();
        EXPECT_EQ(TagDefaults::resolve(row.tag, row.style), row.after) << row.change;
    }

    // The last row turned all defaults off, so the tables must be restored before the checks
    // below.
    TagDefaults::reset();
    TagDefaults::registerStyleAlias("brand", "bg-red-500");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "brand"), "bg-red-500");
    TagDefaults::clearStyleAliases();
    EXPECT_EQ(TagDefaults::expandedStyle("box", "brand"), "brand");

    // The same style text on another tag, or with other element defaults, is its own result.
    EXPECT_EQ(TagDefaults::expandedStyle("p", "center"), "text-center");
    EXPECT_EQ(TagDefaults::expandedStyle("box", "center"), "align-center");
    // The three calls share tag and style and differ only in the element defaults: given, empty
    // and absent. Each needs its own result, so absent and empty must not be treated as the same.
    EXPECT_EQ(TagDefaults::resolve("card", "p-4", "mb-2"), "mb-2 p-4");
    EXPECT_EQ(TagDefaults::resolve("card", "p-4", ""), "p-4");
    EXPECT_EQ(TagDefaults::resolve("card", "p-4"), "rounded-xl shadow-sm p-4");
}

// What was derived under a generation is kept while it stands: writes of what the tables hold leave
// it, every write that changes them moves it, and tables put back as they were take their number
// again, with the results a fresh resolve gives.
TEST(TagDefaultsTest, TheGenerationMovesOnlyWhenTheTablesDiffer) {
    // Read without a reset, so the tables must hold their shipped contents at this point. Every
    // later comparison is made against this number.
    const std::uint64_t shipped = TagDefaults::generation();
    const std::string shippedCard = TagDefaults::resolve("card", "p-4");
    struct Row {
        const char* write;
        std::function<void()> apply;
    };
    const Row heldAlready[] = {
        {"the shipped alias", [] { TagDefaults::registerStyleAlias("muted", "opacity-60"); }},
        {"aliases cleared to the shipped one", [] { TagDefaults::clearStyleAliases(); }},
        {"a shipped default",
         [] {
             TagDefaults::applyConfigOverrides(
                 std::map<std::string, std::string>{{"card", "p-16 rounded-xl shadow-sm"}});
         }},
        {"no overrides", [] { TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{}); }},
        {"another app's first document", [] { TagDefaults::beginDocument("apps/gamma", DocumentOrigin::local); }},
        {"a remote page", [] { TagDefaults::beginDocument("https://example.com/a.ryx", DocumentOrigin::remote); }},
        {"a reset", [] { TagDefaults::reset(); }},
    };
    // There is no reset between rows: each write must leave the tables as they were, so the next
    // row starts from the shipped contents as well.
    for (const Row& row : heldAlready) {
        row.apply();
        EXPECT_EQ(TagDefaults::generation(), shipped) << row.write;
        EXPECT_EQ(TagDefaults::resolve("card", "p-4"), shippedCard) << row.write;
    }

    struct Change {
        const char* write;
        std::function<void()> apply;
        std::string tag;
        std::string style;
        std::string resolved;
    };
    const Change changes[] = {
        {"an alias", [] { TagDefaults::registerStyleAlias("brand", "bg-red-500"); }, "box", "brand", "bg-red-500"},
        {"an alias's tokens", [] { TagDefaults::registerStyleAlias("muted", "opacity-50"); }, "box", "muted",
         "opacity-50"},
        {"a default",
         [] {
             TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"card", "p-2"}});
         },
         "card", "", "p-2"},
        {"a tag left without a default",
         [] {
             TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"p", ""}});
         },
         "p", "m-1", "m-1"},
        {"a custom tag", [] { TagDefaults::registerCustomTag("hero", "p-8"); }, "hero", "", "p-8"},
        {"the watch defaults", [] { TagDefaults::applyWearDefaults(); }, "card", "", "p-8 rounded-lg shadow-sm"},
        {"all off", [] { TagDefaults::disableAll(); }, "card", "p-4", "p-4"},
    };
    for (const Change& change : changes) {
        // The reset has to forget the current app too. Each pass ends in apps/delta, and if that
        // were remembered, beginDocument below would see the same app again and keep the change
        // instead of restoring the shipped tables.
        TagDefaults::reset();
        change.apply();
        const std::uint64_t moved = TagDefaults::generation();
        EXPECT_NE(moved, shipped) << change.write;
        EXPECT_EQ(TagDefaults::resolve(change.tag, change.style), change.resolved) << change.write;
        change.apply();
        EXPECT_EQ(TagDefaults::generation(), moved) << change.write << ", written again";
        // Back to the shipped tables: their number, and their results.
        TagDefaults::beginDocument("apps/delta", DocumentOrigin::local);
        EXPECT_EQ(TagDefaults::generation(), shipped) << change.write;
        EXPECT_EQ(TagDefaults::resolve("card", "p-4"), shippedCard) << change.write;
        change.apply();
        // The number stands for the contents, not for a count of writes, so it can return to an
        // earlier value. Compare generations for equality only, never for order.
        EXPECT_EQ(TagDefaults::generation(), moved) << change.write << ", written after the shipped tables";
        EXPECT_EQ(TagDefaults::resolve(change.tag, change.style), change.resolved) << change.write;
    }

    // A watch app's document writes its configuration's defaults, then the watch's, at each render:
    // from the second render on the tables go back and forth between two contents, and so does the
    // number.
    TagDefaults::reset();
    auto render = [] {
        TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"h1", "mb-1"}});
        const std::uint64_t configured = TagDefaults::generation();
        EXPECT_EQ(TagDefaults::resolve("h1", ""), "mb-1");
        TagDefaults::applyWearDefaults();
        EXPECT_EQ(TagDefaults::resolve("h1", ""), "mb-4");
        // Returns the number after the configuration's write and the number after the watch's
        // write, in that order.
        return std::pair(configured, TagDefaults::generation());
    };
    const auto first = render();
    const auto second = render();
    // The first render's configured number is left out of the comparison: it was taken over
    // shipped tables, while later renders write their configuration over the watch's values. Only
    // from the second render on do both numbers repeat, which the third render confirms.
    EXPECT_NE(second.first, second.second);
    EXPECT_EQ(second.second, first.second);
    EXPECT_EQ(render(), second);
    // And one whose configuration turns the defaults off and names a custom tag.
    TagDefaults::reset();
    auto offWithCustomTag = [] {
        TagDefaults::disableAll();
        TagDefaults::registerCustomTag("hero", "p-8");
        return TagDefaults::generation();
    };
    const std::uint64_t off = offWithCustomTag();
    // The second run starts with the defaults already off and hero already registered, and must
    // still end on the same number.
    EXPECT_EQ(offWithCustomTag(), off);
    EXPECT_EQ(TagDefaults::resolve("hero", ""), "");
}

TEST(TagDefaultsTest, SettingsLastOnlyForTheirApp) {
    auto customise = [] {
        TagDefaults::registerStyleAlias("brand", "bg-red-500");
        TagDefaults::registerCustomTag("hero", "p-8");
        TagDefaults::applyConfigOverrides(std::map<std::string, std::string>{{"p", "mb-1"}});
    };
    // Each condition catches a different leftover: the alias, the custom tag, the override of p,
    // and, through card, which customise never touches, the off switch.
    auto isShipped = [] {
        return TagDefaults::expandAliases("brand") == "brand" && !TagDefaults::isCustomTag("hero") &&
               TagDefaults::resolve("p", "") == "mb-4" &&
               TagDefaults::resolve("card", "") == "p-16 rounded-xl shadow-sm";
    };

    TagDefaults::beginDocument("apps/alpha", DocumentOrigin::local);
    customise();
    TagDefaults::disableAll();
    // another screen of the same app keeps what the app set
    TagDefaults::beginDocument("apps/alpha", DocumentOrigin::local);
    EXPECT_EQ(TagDefaults::resolve("card", "p-4"), "p-4");
    EXPECT_EQ(TagDefaults::expandAliases("brand"), "bg-red-500");

    // A different local app starts from the shipped tables, whatever the app before it had set.
    TagDefaults::beginDocument("apps/beta", DocumentOrigin::local);
    EXPECT_TRUE(isShipped());

    // a remote page cannot leave its settings behind, for the app it was opened from or any other
    TagDefaults::beginDocument("apps/beta", DocumentOrigin::local);
    // Returning to apps/beta is not treated as staying in the same app, because the remote page
    // came in between; its settings are dropped.
    TagDefaults::beginDocument("https://example.com/page.ryx", DocumentOrigin::remote);
    customise();
    TagDefaults::disableAll();
    TagDefaults::beginDocument("apps/beta", DocumentOrigin::local);
    EXPECT_TRUE(isShipped());

    TagDefaults::beginDocument("https://example.com/page.ryx", DocumentOrigin::remote);
    customise();
    // Opening the same remote address again also starts from the shipped tables, unlike a second
    // local document of the same app.
    TagDefaults::beginDocument("https://example.com/page.ryx", DocumentOrigin::remote);
    EXPECT_TRUE(isShipped());
}

} // namespace
} // namespace talvoapps
