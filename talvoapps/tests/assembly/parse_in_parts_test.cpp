// The parse ahead of a text reads again only the root children whose text changed since the last
// one: whatever it takes from there, its records are the records a parse of the whole text makes.

#include "talvoapps/bench/expanded_document.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/user_tags.h"

#include "base/regex.h"
#include "base/tests/test_paths.h"
#include "ryx_markup/markup_parts.h"
#include "ryx_markup/markup_prepasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

/// The dump of `records`, its random seeds left out, with each user-tag instance's name (and the ids and names made
/// from it) numbered by its first appearance: the process numbers instances as it goes, so a part read before keeps the
/// names it was given then.
std::string normalized(const std::vector<TagDataPtr>& records) {
    // Random calls carry the seed each parse stamps on them.
    static const base::Regex seed = base::Regex::compile(R"(@\d+\()").value();
    std::string dump = seed.replaceAll(dumpTagData(records), "@(");
    static const base::Regex instance = base::Regex::compile(R"re("_instance":"([^"]+)")re").value();
    std::vector<std::string> names;
    for (const base::RegexMatch& match : instance.findAll(dump)) {
        std::string name(match.text(dump, 1));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::vector<std::pair<std::string, std::string>> renames;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string underscored = names[i];
        std::replace(underscored.begin(), underscored.end(), '-', '_');
        renames.emplace_back(names[i], "instance#" + std::to_string(i));
        renames.emplace_back(underscored, "instance_" + std::to_string(i));
    }
    // Longer names first: "card-1" is the start of "card-12".
    std::sort(renames.begin(), renames.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [from, to] : renames) {
        for (std::size_t at = dump.find(from); at != std::string::npos; at = dump.find(from, at)) {
            const std::size_t end = at + from.size();
            if (end < dump.size() && dump[end] >= '0' && dump[end] <= '9') {
                at = end;
                continue;
            }
            dump.replace(at, from.size(), to);
            at += to.size();
        }
    }
    return dump;
}

/// The records a parse of the whole text makes, as the parse ahead would without the parts.
std::vector<TagDataPtr> wholeParse(std::string_view text) {
    UserTags::PageDefinitions shown = UserTags::takePage();
    std::vector<TagDataPtr> roots = TagManager::parseHtmlToTagData(AppsProcessor::fixSelfClosingCustomTags(text));
    UserTags::setPage(std::move(shown));
    return roots;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The edits a person makes while typing, and the markup that changes how the text is read.
constexpr std::array<std::string_view, 24> kSnippets = {"x",
                                                        " ",
                                                        "\n",
                                                        "<b>",
                                                        "</b>",
                                                        "<text>hi</text>",
                                                        "<@if test=\"$count > 1\">",
                                                        "</@if>",
                                                        "<@else>",
                                                        "<info-card title=\"t\"><text>s</text></info-card>",
                                                        "&amp;",
                                                        "<!-- note -->",
                                                        "<globals more=\"1\"></globals>",
                                                        "<tag name=\"zz-tag\"><text>z</text></tag>",
                                                        "<zz-tag></zz-tag>",
                                                        "</column>",
                                                        "<column>",
                                                        "\"",
                                                        "'",
                                                        ">",
                                                        "<",
                                                        "/>",
                                                        "@{j}",
                                                        "<icon name=\"star\"/>"};

std::string edited(std::string text, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 2);
    for (int i = 0; i < edits; ++i) {
        const std::size_t at = random() % (text.size() + 1);
        if (random() % 3 == 0) {
            text.erase(at, 1 + random() % 20);
            continue;
        }
        text.insert(at, kSnippets[random() % kSnippets.size()]);
    }
    return text;
}

/// How many of `now`'s records below its first root are the very records below a root of `before`.
std::size_t sharedChildren(const std::vector<TagDataPtr>& before, const std::vector<TagDataPtr>& now) {
    if (now.empty()) return 0;
    return std::count_if(now.front()->children.begin(), now.front()->children.end(), [&](const TagDataPtr& child) {
        return std::any_of(before.begin(), before.end(), [&](const TagDataPtr& root) {
            return std::find(root->children.begin(), root->children.end(), child) != root->children.end();
        });
    });
}

/// An app of one screen whose main part holds `blocks` blocks, then lists of 40 in a column, a
/// div and an element of a name HTML does not know, and with `instance` one in a user-tag
/// instance: the parts stand in the elements that hold many children, below the root's one child.
std::string screenOfLists(int blocks, bool instance = false) {
    std::string text = "<app>\n<tag name=\"info-card\" title=\"\" count=\"0\"><card><text>$title</text><slot></slot>"
                       "</card></tag>\n<tag name=\"wide-list\"><slot></slot></tag>\n"
                       "<globals count=\"3\" items='[{\"name\":\"a\"}]'></globals>\n<screen>\n<app-bar>Top</app-bar>\n"
                       "<main style=\"p-4\">\n";
    int n = 0;
    for (int i = 0; i < blocks; ++i) text += bench::block(n++);
    for (const char* list : {"column", "div", "long-list", "wide-list"}) {
        if (!instance && std::string_view(list) == "wide-list") continue;
        text += std::string("<") + list + " style=\"gap-2\">\n";
        for (int i = 0; i < 40; ++i) text += bench::block(n++);
        text += std::string("</") + list + ">\n";
    }
    return text + "</main>\n</screen>\n</app>\n";
}

/// The records of the blocks of `screenOfLists`' main part.
const std::vector<TagDataPtr>& mainBlocks(const std::vector<TagDataPtr>& roots) {
    static const std::vector<TagDataPtr> none;
    if (roots.empty()) return none;
    const TagDataPtr screen = roots.front()->compoundTag("screen");
    const TagDataPtr main = screen ? screen->compoundTag("main") : nullptr;
    return main ? main->children : none;
}

class ParseInPartsTest : public ::testing::Test {
protected:
    void SetUp() override { AppsProcessor::installEngineServices(); }

    /// Parses `base` ahead, then many random edits of it, each against the whole parse. Answers
    /// in how many rounds records were taken from the parse before.
    int expectSameAsWhole(const std::string& base, int rounds, unsigned seed,
                          const std::vector<TagDataPtr>& (*blocksOf)(const std::vector<TagDataPtr>&) = nullptr) {
        std::mt19937 random(seed);
        // Every record seen, held so that no later one can take its address.
        std::vector<TagDataPtr> seen = AppsProcessor::parseAhead(base)->roots();
        int kept = 0;
        for (int round = 0; round < rounds; ++round) {
            const std::string text = edited(base, random);
            std::vector<TagDataPtr> ahead;
            try {
                ahead = AppsProcessor::parseAhead(text)->roots();
            } catch (...) {
                continue;
            }
            EXPECT_EQ(normalized(ahead), normalized(wholeParse(text))) << "round " << round << ":\n" << text;
            if (blocksOf) {
                const std::vector<TagDataPtr>& blocks = blocksOf(ahead);
                kept += std::any_of(blocks.begin(), blocks.end(), [&](const TagDataPtr& block) {
                    return std::any_of(seen.begin(), seen.end(), [&](const TagDataPtr& root) {
                        const std::vector<TagDataPtr>& before = blocksOf({root});
                        return std::find(before.begin(), before.end(), block) != before.end();
                    });
                });
            } else if (!ahead.empty() && sharedChildren(seen, ahead) > 0) {
                ++kept;
            }
            for (const TagDataPtr& root : ahead) seen.push_back(root);
        }
        return kept;
    }
};

TEST_F(ParseInPartsTest, RandomEditsOfGeneratedDocumentsParseAsTheWholeText) {
    // Many of these edits break the markup around them, and the rest leave sections as they were:
    // those are taken from before.
    EXPECT_GT(expectSameAsWhole(bench::generatedDocument(30'000), 300, 7), 45);
    EXPECT_GT(expectSameAsWhole(bench::generatedDocument(4'000), 300, 11), 14);
}

TEST_F(ParseInPartsTest, RandomEditsOfTheGoldenScreensParseAsTheWholeText) {
    const std::filesystem::path golden = std::filesystem::path(base::testing::sourceDir()) / "talvoapps/tests/golden";
    unsigned seed = 1;
    int kept = 0;
    int screens = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(golden)) {
        if (entry.path().extension() != ".ryx") continue;
        SCOPED_TRACE(entry.path().filename().string());
        kept += expectSameAsWhole(readFile(entry.path()), 40, seed++);
        ++screens;
    }
    EXPECT_GT(kept, screens * 3);
}

TEST_F(ParseInPartsTest, AnEditKeepsTheRecordsOfTheUnchangedParts) {
    const std::string base = bench::generatedDocument(30'000);
    const std::vector<TagDataPtr> before = AppsProcessor::parseAhead(base)->roots();
    std::string text = base;
    text.replace(text.find("Paragraph 0 "), 12, "Paragraph 9999 ");
    const std::vector<TagDataPtr> after = AppsProcessor::parseAhead(text)->roots();
    ASSERT_EQ(normalized(after), normalized(wholeParse(text)));
    const std::size_t children = after.front()->children.size();
    // The first section changed and the globals are read with the rest of the text; every other
    // section is the record read before.
    EXPECT_EQ(sharedChildren(before, after), children - 2);
}

TEST_F(ParseInPartsTest, RandomEditsOfAScreenOfListsParseAsTheWholeText) {
    // The edits inside a block read that block alone, below the main part and the lists.
    EXPECT_GT(expectSameAsWhole(screenOfLists(300), 300, 5, mainBlocks), 45);
    // A list that is a user-tag instance moves its children into its body: the text is read whole.
    EXPECT_EQ(expectSameAsWhole(screenOfLists(100, true), 100, 6, mainBlocks), 0);
}

// A screen whose text defines no tag reads the rest of its text (a marker for each block) once and
// takes that reading again while only blocks change; typing runs on from each text, and what the
// parse reads besides its text changes on the way, which reads the rest again.
TEST_F(ParseInPartsTest, TypingInAScreenWithoutDefinitionsParsesAsTheWholeText) {
    std::string text = "<app>\n<screen>\n<app-bar>Top</app-bar>\n<main style=\"p-4\">\n";
    for (int n = 0; n < 200; ++n) text += bench::block(n);
    text += "</main>\n</screen>\n</app>\n";
    std::mt19937 random(13);
    (void)AppsProcessor::parseAhead(text);
    for (int round = 0; round < 200; ++round) {
        // Most keys fall in a block's words; now and then the typing breaks the markup around it.
        std::string next = text;
        if (random() % 4 == 0) {
            next = edited(text, random);
        } else {
            const std::size_t words = next.find("Paragraph ", random() % next.size());
            next.insert(words == std::string::npos ? next.size() / 2 : words, "x");
        }
        if (round == 120) TagDefaults::registerCustomTag("app-bar", "block");
        std::vector<TagDataPtr> ahead;
        try {
            ahead = AppsProcessor::parseAhead(next)->roots();
        } catch (...) {
            continue;
        }
        EXPECT_EQ(normalized(ahead), normalized(wholeParse(next))) << "round " << round << ":\n" << next;
        // The typing goes on from the text while it still holds its list.
        if (next.find("Paragraph 199 ") != std::string::npos && next.find("</main>") != std::string::npos)
            text = std::move(next);
    }
}

TEST_F(ParseInPartsTest, AnEditInAListOfAScreenKeepsTheRecordsOfTheOtherBlocks) {
    const std::string base = screenOfLists(300);
    const std::vector<TagDataPtr> before = AppsProcessor::parseAhead(base)->roots();
    const std::vector<TagDataPtr>& blocks = mainBlocks(before);
    ASSERT_GT(blocks.size(), 200u);
    // The text read again keeps every block but those stamped with random seeds.
    auto sameAs = [&](const std::vector<TagDataPtr>& now) {
        std::size_t same = 0;
        for (std::size_t i = 0; i < now.size() && i < blocks.size(); ++i) same += now[i] == blocks[i] ? 1 : 0;
        return same;
    };
    const std::size_t kept = sameAs(mainBlocks(AppsProcessor::parseAhead(base)->roots()));
    EXPECT_GT(kept, blocks.size() / 4);
    // One block in the main part, then one in the column inside it.
    for (const char* words : {"Paragraph 6 ", "Paragraph 306 "}) {
        SCOPED_TRACE(words);
        std::string text = base;
        text.replace(text.find(words), std::string_view(words).size(), "Paragraph 99999 ");
        const std::vector<TagDataPtr> after = AppsProcessor::parseAhead(text)->roots();
        ASSERT_EQ(normalized(after), normalized(wholeParse(text)));
        const std::vector<TagDataPtr>& now = mainBlocks(after);
        ASSERT_EQ(now.size(), blocks.size());
        // The block edited, or the column holding it, is the one record that holds other than
        // before; the blocks stamped with random seeds are read afresh at every parse.
        std::size_t fresh = 0;
        for (std::size_t i = 0; i < now.size(); ++i) fresh += normalized({now[i]}) != normalized({blocks[i]}) ? 1 : 0;
        EXPECT_EQ(fresh, 1u);
        EXPECT_GE(sameAs(now), kept - 1);
        (void)AppsProcessor::parseAhead(base);
    }
}

TEST_F(ParseInPartsTest, WhatTheWholeParseReadsDifferentlyIsReadAgain) {
    const std::string base =
        "<column>\n<tag name=\"my-card\"><text>A</text></tag>\n<row><my-card></my-card></row>\n"
        "<row><text>random(3)</text><text>@{random(5)}</text></row>\n<row><text>Same</text></row>\n"
        "</column>\n";
    const std::vector<TagDataPtr> first = AppsProcessor::parseAhead(base)->roots();
    const std::vector<TagDataPtr> again = AppsProcessor::parseAhead(base)->roots();
    // A part stamped with random seeds is stamped afresh; the other two rows are kept.
    EXPECT_EQ(sharedChildren(first, again), 2u);

    // Another definition of the tag the rows use: no part is taken from before.
    std::string redefined = base;
    redefined.replace(redefined.find("<text>A</text>"), 14, "<text>B</text>");
    const std::vector<TagDataPtr> changed = AppsProcessor::parseAhead(redefined)->roots();
    EXPECT_EQ(sharedChildren(again, changed), 0u);
    EXPECT_NE(changed.front()->dump().find("\"B\""), std::string::npos);
    EXPECT_EQ(normalized(changed), normalized(wholeParse(redefined)));
}

TEST_F(ParseInPartsTest, ABudgetTheWholeDocumentOverrunsIsReadWhole) {
    const std::string base = bench::generatedDocument(8'000);
    (void)AppsProcessor::parseAhead(base);
    // The document's instances together do not fit.
    RyxElementBudget::setLimit(20);
    std::string text = base;
    text.replace(text.find("Paragraph 0 "), 12, "Paragraph 1 ");
    EXPECT_EQ(normalized(AppsProcessor::parseAhead(text)->roots()), normalized(wholeParse(text)));
    RyxElementBudget::setLimit(0);
}

struct SplitCase {
    const char* text;
    std::vector<std::string> parts; // empty with `whole`: read as a whole
    bool whole = false;
};

TEST(RootPartsTest, TellsTheRootChildrenApartOnlyInMarkupTheyAreReadAloneIn) {
    static constexpr std::array<std::string_view, 1> kReserved = {"tag"};
    const SplitCase cases[] = {
        {"<column><a-b>1</a-b> <row x=\"<>\">2</row><br><spacer></spacer></column>",
         {"<a-b>1</a-b>", "<row x=\"<>\">2</row>", "<br>", "<spacer></spacer>"}},
        {"\n <column>\n<ryx-if test=\"1\"><text>a</text><ryx-else><text>b</text></ryx-if>\n</column>\n<config>",
         {"<ryx-if test=\"1\"><text>a</text><ryx-else><text>b</text></ryx-if>"}},
        {"<column><row><tag name=\"t\"></tag></row><row></row><!-- c --></column>", {"<row></row>"}},
        // "/>" leaves an element HTML knows no void open; the root's end tag closes the unknown.
        {"<column><a-b>1</a-b><row/><p>x</p></column>", {"<a-b>1</a-b>"}},
        {"text<column><row></row></column>", {}, true},    // text before the root
        {"<div><row></row></div>", {}, true},              // a root HTML has rules for
        {"<column><b><row></b></row></column>", {}, true}, // a known element closed inside
        {"<column><row></row>", {}, true},                 // never closed
        {"<column><script>x</script></column>", {}, true}, // raw text
        {"<column><row><!--></row></column>", {}, true},   // a short comment
        {"<column></p></column>", {}, true},               // a stray end tag
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string_view text = c.text;
        std::optional<ryx_markup::RootParts> split = ryx_markup::rootParts(text, kReserved, 64);
        ASSERT_EQ(split.has_value(), !c.whole);
        if (!split) continue;
        std::vector<std::string> parts;
        for (const ryx_markup::MarkupPart& part : split->parts)
            parts.emplace_back(text.substr(part.start, part.end - part.start));
        EXPECT_EQ(parts, c.parts);
    }
}

TEST(RootPartsTest, AChildOfManyChildrenStandsForThemWhereTheyReadAloneBelowIt) {
    static constexpr std::array<std::string_view, 1> kReserved = {"tag"};
    auto children = [](std::string_view name, int count) {
        std::string text = "<" + std::string(name) + ">";
        for (int i = 0; i < count; ++i) text += "<row>" + std::to_string(i) + "</row>";
        return text + "</" + std::string(name) + ">";
    };
    struct Case {
        std::string inner;      // the root's content
        std::size_t parts;      // how many parts it has
        std::size_t containers; // the root among them
    };
    const Case cases[] = {
        {children("main", 3), 1, 1},                            // too few children
        {children("main", 4), 4, 2},                            // a plain section
        {children("long-list", 4) + children("div", 5), 9, 3},  // two of them, side by side
        {"<screen>" + children("main", 4) + "</screen>", 4, 3}, // one inside another
        {children("p", 4), 1, 1},                               // a name children are read differently in
        {children("markdown", 4), 1, 1},                        // a record made of its text
        {children("ryx-for", 4), 1, 1},                         // a control tag
        {children("tag", 4), 0, 1},                             // reserved
        {children("main", 4) + "<tag></tag>", 4, 2},            // beside a reserved one
        {"<main><row>1</row><tag></tag><row>2</row><row>3</row><row>4</row></main>", 0, 1}, // holding one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        const std::string text = "<column>" + c.inner + "</column>";
        std::optional<ryx_markup::RootParts> split = ryx_markup::rootParts(text, kReserved, 64, 4);
        ASSERT_TRUE(split);
        EXPECT_EQ(split->parts.size(), c.parts);
        EXPECT_EQ(split->containers.size(), c.containers);
        for (const ryx_markup::MarkupPart& part : split->parts) {
            ASSERT_LT(part.container, split->containers.size());
            if (split->containers.size() == 1) continue;
            const auto [from, to] = split->containers[part.container].name;
            EXPECT_LT(to, part.start);
            EXPECT_NE(text.substr(from, to - from), "column") << "a part of a container is not the root's";
        }
    }
}

TEST(RootPartsTest, ReadsNamesAlikeHoweverManyATextSpells) {
    static constexpr std::array<std::string_view, 1> kReserved = {"tag"};
    // Far more names than are kept, then the names that change the reading, once in another case.
    std::string many = "<column>";
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        const std::string name = "n-" + std::to_string(i);
        expected.push_back("<" + name + "></" + name + ">");
        many += expected.back();
    }
    for (const char* tail : {"<row><tag></tag></row>", "<row><TAG></TAG></row>"}) many += tail;
    for (const char* tail : {"<br>", "<BR>", "<Row></Row>"}) {
        expected.emplace_back(tail);
        many += tail;
    }
    many += "</column>";
    std::optional<ryx_markup::RootParts> split = ryx_markup::rootParts(many, kReserved, 64);
    ASSERT_TRUE(split.has_value());
    std::vector<std::string> parts;
    for (const ryx_markup::MarkupPart& part : split->parts)
        parts.emplace_back(std::string_view(many).substr(part.start, part.end - part.start));
    EXPECT_EQ(parts, expected);
    for (const char* unfollowed : {"<script>x</script>", "<SVG></SVG>"}) {
        std::string text = many;
        text.insert(text.size() - std::string_view("</column>").size(), unfollowed);
        EXPECT_FALSE(ryx_markup::rootParts(text, kReserved, 64).has_value()) << unfollowed;
    }
}

TEST(RootPartsTest, PartsFoundAfterAnEditAreThoseOfTheWholeText) {
    static constexpr std::array<std::string_view, 1> kReserved = {"tag"};
    auto shown = [](const std::optional<ryx_markup::RootParts>& split) {
        if (!split) return std::string("none");
        std::string out = std::to_string(split->rootEnd) + " " + std::to_string(split->rootName.first) + "-" +
                          std::to_string(split->rootName.second) + ":";
        for (const ryx_markup::MarkupPart& part : split->parts)
            out += " " + std::to_string(part.start) + "-" + std::to_string(part.end) + "@" +
                   std::to_string(part.container);
        for (const ryx_markup::PartContainer& container : split->containers)
            out += " [" + std::to_string(container.name.first) + "-" + std::to_string(container.name.second) + "<" +
                   std::to_string(container.parent) + "]";
        return out;
    };
    // Edits that keep a part whole, and ones that close, open, reserve, comment or unbalance it.
    const std::array<std::string_view, 12> pieces = {"x",     "<b>",  "</b>", "</column>", "<tag>", "</tag>",
                                                     "<br/>", "<!--", "-->",  "<row>",     "</",    "<p>y</p>"};
    std::mt19937 random(11);
    // The document as the parse in parts reads it: its sigils and self-closed tags rewritten.
    std::string before = TagManager::expandSelfClosingTags(
        ryx_markup::rewriteSigilTags(AppsProcessor::fixSelfClosingCustomTags(bench::generatedDocument(6'000))));
    std::optional<ryx_markup::RootParts> split = ryx_markup::rootParts(before, kReserved, 64);
    ASSERT_TRUE(split);
    int incremental = 0;
    for (int edit = 0; edit < 600; ++edit) {
        std::string text = before;
        const std::size_t at = random() % text.size();
        if (random() % 3 == 0) text.erase(at, random() % 6);
        else text.insert(at, pieces[random() % pieces.size()]);
        const std::optional<ryx_markup::RootParts> whole = ryx_markup::rootParts(text, kReserved, 64);
        ASSERT_EQ(shown(ryx_markup::rootPartsAfterEdit(text, before, *split, kReserved, 64)), shown(whole))
            << "edit " << edit << " at " << at;
        if (!whole) continue;
        ++incremental;
        before = std::move(text);
        split = whole;
    }
    EXPECT_GT(incremental, 100) << "most edits leave the text read in parts";

    // The same with the children of the sections (twenty each) and of lists of 40 as the parts
    // where their elements hold as many: an edit can make a part one that stands for its
    // children, or a container one that does not.
    before = TagManager::expandSelfClosingTags(
        ryx_markup::rewriteSigilTags(AppsProcessor::fixSelfClosingCustomTags(screenOfLists(120))));
    for (std::size_t descendFrom : {std::size_t{20}, std::size_t{40}}) {
        SCOPED_TRACE(descendFrom);
        std::string text = before;
        split = ryx_markup::rootParts(text, kReserved, 64, descendFrom);
        ASSERT_TRUE(split);
        ASSERT_GT(split->containers.size(), 2u);
        incremental = 0;
        for (int edit = 0; edit < 600; ++edit) {
            std::string next = text;
            const std::size_t at = random() % next.size();
            if (random() % 3 == 0) next.erase(at, random() % 6);
            else next.insert(at, pieces[random() % pieces.size()]);
            const std::optional<ryx_markup::RootParts> whole = ryx_markup::rootParts(next, kReserved, 64, descendFrom);
            ASSERT_EQ(shown(ryx_markup::rootPartsAfterEdit(next, text, *split, kReserved, 64, descendFrom)),
                      shown(whole))
                << "edit " << edit << " at " << at;
            if (!whole) continue;
            ++incremental;
            text = std::move(next);
            split = whole;
        }
        EXPECT_GT(incremental, 100);
    }
}

} // namespace
} // namespace talvoapps
