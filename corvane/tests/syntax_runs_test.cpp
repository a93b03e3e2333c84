// The code field's colours: the language of a file, the coloured runs of markup (tags, attribute
// names and values, action and style names, comments) and the colour at an offset.

#include "corvane/ui/editor/syntax_runs.h"

#include "corvane/ui/talvo.h"
#include "corvane/ui/talvo_colors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(SyntaxRunsTest, LanguageOfAFile) {
    struct Row {
        const char* path;
        const char* language;
    };
    const Row rows[] = {
        {"screens/home.ryx", "ryx"}, {"", "ryx"},          {"data.JSON", "json"}, {"README.markdown", "md"},
        {"a.yml", "yaml"},           {"ryx.toml", "toml"}, {"setup.cfg", "toml"}, {"notes.txt", "plain"},
        {"Makefile", "plain"},       {"ryx", "ryx"},
    };
    for (const Row& row : rows) EXPECT_EQ(languageOf(row.path), row.language) << row.path;
}

TEST(SyntaxRunsTest, MarkupRunsColourTagsAndAttributes) {
    const TalvoColors& p = TalvoColors::dark();
    std::vector<SyntaxRun> runs = markupRuns("<a href=\"x\">", p);
    std::vector<std::string> texts;
    for (const SyntaxRun& run : runs) texts.push_back(run.text);
    std::vector<std::string> joined{"<", "a", " ", "href", "=", "\"x\"", ">"};
    ASSERT_EQ(texts, joined);
    EXPECT_EQ(runs[0].color, p.synPunct);
    EXPECT_EQ(runs[1].color, p.synTagOpen);
    EXPECT_EQ(runs[3].color, p.synAttrName);
    EXPECT_EQ(runs[4].color, p.synPunct);
    EXPECT_EQ(runs[5].color, p.synAttrValue);
    EXPECT_EQ(runs[6].color, p.synPunct);

    struct Row {
        const char* attribute;
        toolkit::Color name;
        toolkit::Color value;
    };
    const Row rows[] = {
        {"action", p.synActionName, p.synActionValue},  {"action-done", p.synActionName, p.synActionValue},
        {"trigger", p.synActionName, p.synActionValue}, {"class", p.synStyleName, p.synStyleValue},
        {"STYLE", p.synStyleName, p.synStyleValue},     {"actions", p.synAttrName, p.synAttrValue},
    };
    for (const Row& row : rows) {
        std::string text = std::string("<b ") + row.attribute + "=\"v\">";
        PaintedRuns painted(markupRuns(text, p));
        EXPECT_EQ(painted.colorAt(3), row.name) << row.attribute;
        EXPECT_EQ(painted.colorAt(text.size() - 3), row.value) << row.attribute;
    }
}

TEST(SyntaxRunsTest, CommentsAreFaintItalicAndClosersHaveTheirColour) {
    const TalvoColors& p = TalvoColors::light();
    std::vector<SyntaxRun> runs = markupRuns("<!-- x --></card", p);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].italic);
    EXPECT_EQ(runs[0].color, p.textFaint);
    EXPECT_EQ(runs[1].text, "</");
    EXPECT_EQ(runs[2].text, "card");
    EXPECT_EQ(runs[2].color, p.synTagClose);
}

TEST(SyntaxRunsTest, PaintedRunsMergeNeighboursAndAnswerByUtf16Offset) {
    const toolkit::Color red = toolkit::Color(0xFFFF0000), blue = toolkit::Color(0xFF0000FF);
    PaintedRuns painted({{"é😀", red}, {"a", red}, {"", blue}, {"b", blue}, {"c", blue, true}});
    ASSERT_EQ(painted.size(), 3u);
    EXPECT_EQ(painted.texts()[0], "é😀a");
    EXPECT_EQ(painted.starts(), (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_EQ(painted.colorAt(0), red);
    EXPECT_EQ(painted.colorAt(3), red);
    EXPECT_EQ(painted.colorAt(4), blue);
    EXPECT_EQ(painted.colorAt(5), blue);
    EXPECT_EQ(painted.colorAt(6), std::nullopt);
    EXPECT_EQ(PaintedRuns({}).colorAt(0), std::nullopt);
}

TEST(SyntaxRunsTest, ControllerPaintsTheLanguageOfItsFile) {
    const TalvoColors& p = Talvo::colors();
    RyxSyntaxController controller("<box>é</box>");
    EXPECT_EQ(controller.colorAt(1), p.synTagOpen);
    EXPECT_EQ(controller.colorAt(5), p.synText);
    toolkit::TextSpan span = controller.buildTextSpan({}, false);
    std::string joined;
    for (const toolkit::TextSpan& child : span.children) joined += child.text;
    EXPECT_EQ(joined, controller.text());
    EXPECT_EQ(span.children.front().style.color, p.synPunct);

    int notified = 0;
    controller.addListener([&notified] { ++notified; });
    controller.setLanguageId("plain");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller.colorAt(1), p.synText);
    EXPECT_EQ(controller.buildTextSpan({}, false).children.size(), 1u);
    controller.setText("<a>");
    controller.setLanguageId("ryx");
    EXPECT_EQ(controller.colorAt(1), p.synTagOpen);
    EXPECT_EQ(controller.colorAt(3), std::nullopt);
}

} // namespace
} // namespace corvane
