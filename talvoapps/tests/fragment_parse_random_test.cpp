#include "talvoapps/src/document/fragment_parse.h"
#include "talvoapps/src/document/tag_manager.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

std::string dumpFragment(const MarkupNode& node) {
    std::string out = "(" + std::to_string(static_cast<int>(node.kind)) + node.name;
    for (const auto& [name, value] : node.attributes) out += " " + name + "=[" + value + "]";
    if (!node.text.empty()) out += " '" + node.text + "'";
    for (const MarkupNode& child : node.children) out += dumpFragment(child);
    return out + ")";
}

// Random markup from the pieces the parser treats specially: elements that close others, void and
// raw-text elements, unknown ones, stray end tags, references, blank runs and odd attributes.
std::string randomMarkup(std::mt19937& random) {
    static const std::vector<std::string> names = {"p",     "b",        "i",     "div",    "span", "x-a",
                                                   "x-b",   "column",   "text",  "form",   "li",   "ul",
                                                   "table", "td",       "pre",   "textarea", "br", "input",
                                                   "img",   "a",        "button", "h1",    "h2",   "markdown",
                                                   "svg",   "select",   "option", "style", "row",  "dd"};
    static const std::vector<std::string> attributes = {"", " a=1", " A='x'", " b", " c=\"y z\"", " a=2 a=3",
                                                        " d=\"<\"", " e=a/b", " f=\"&amp;\""};
    static const std::vector<std::string> texts = {"x", " ", "\n", "  y ", "<", "&amp;", "\xC3\xA9", "\r",
                                                   "a b", "\n  ", "*z*", "/>", "\t"};
    std::uniform_int_distribution<int> kind(0, 9), length(1, 14);
    auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::string markup;
    for (int i = length(random); i > 0; --i) {
        switch (kind(random)) {
        case 0: case 1: case 2: markup += "<" + pick(names) + pick(attributes) + ">"; break;
        case 3: case 4: markup += "</" + pick(names) + ">"; break;
        case 5: markup += "<" + pick(names) + pick(attributes) + "/>"; break;
        case 6: markup += "<!--" + pick(texts) + "-->"; break;
        default: markup += pick(texts); break;
        }
    }
    return markup;
}

// Whatever markup the quick reading answers for, the HTML5 parser builds the same fragment.
TEST(FragmentParseTest, TheQuickReadingAgreesWithTheParserOnRandomMarkup) {
    std::mt19937 random(20261217);
    int followedCount = 0;
    for (int round = 0; round < 50000; ++round) {
        const std::string markup = randomMarkup(random);
        std::optional<MarkupNode> followed = FragmentParse::followed(markup);
        if (!followed) continue;
        ++followedCount;
        ASSERT_EQ(dumpFragment(*followed), dumpFragment(FragmentParse::parsed(markup))) << markup;
    }
    // The pieces are chosen so that a good share of the texts is plain enough to be read quickly.
    EXPECT_GT(followedCount, 4000);
}

// A repeated attribute without a value is dropped and the next one keeps its own name, however the
// text is read (a character reference sends it to the parser).
TEST(FragmentParseTest, ARepeatedAttributeLeavesTheNextNameAlone) {
    for (const char* markup : {"<input required required placeholder=\"x\">", "<input required required placeholder=\"x\">&amp;"}) {
        const MarkupNode fragment = TagManager::parseFragment(markup);
        ASSERT_FALSE(fragment.children.empty()) << markup;
        const MarkupNode& input = fragment.children.front();
        EXPECT_EQ(input.attributes.size(), 2u) << markup;
        EXPECT_TRUE(input.attributes.contains("required")) << markup;
        EXPECT_EQ(input.attributes.get("placeholder"), "x") << markup;
    }
}

} // namespace
} // namespace talvoapps
