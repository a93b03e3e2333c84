// The code field's colours: the language of a file, the coloured runs of markup (tags, attribute
// names and values, action and style names, comments), of host templates and of the pattern
// languages, and the colour at an offset.

#include "corvane/ui/code/syntax_runs.h"

#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "talvo_core/src/project/host_language.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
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
    EXPECT_EQ(painted.textOf(2), "c");
    EXPECT_TRUE(painted.italic(2));
    EXPECT_EQ(painted.starts(), (std::vector<std::size_t>{0, 4, 5}));
    EXPECT_EQ(painted.colorAt(0), red);
    EXPECT_EQ(painted.colorAt(3), red);
    EXPECT_EQ(painted.colorAt(4), blue);
    EXPECT_EQ(painted.colorAt(5), blue);
    EXPECT_EQ(painted.colorAt(6), std::nullopt);
    EXPECT_EQ(PaintedRuns().colorAt(0), std::nullopt);
}

TEST(SyntaxRunsTest, ControllerPaintsTheLanguageOfItsFile) {
    const TalvoColors& p = Talvo::colors();
    RyxSyntaxController controller("<box>é</box>");
    EXPECT_EQ(controller.colorAt(1), p.synTagOpen);
    EXPECT_EQ(controller.colorAt(5), std::nullopt) << "plain text between tags has no colour of its own";
    toolkit::TextSpan span = controller.buildTextSpan({}, false);
    std::string joined;
    for (const toolkit::TextSpan& child : span.children) joined += child.text;
    EXPECT_EQ(joined, controller.text());
    EXPECT_EQ(span.children.front().style().color, p.synPunct);

    int notified = 0;
    controller.addListener([&notified] { ++notified; });
    controller.setLanguageId("plain");
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(controller.colorAt(1), std::nullopt);
    EXPECT_EQ(controller.buildTextSpan({}, false).children.size(), 1u);
    controller.setText("<a>");
    controller.setLanguageId("ryx");
    EXPECT_EQ(controller.colorAt(1), p.synTagOpen);
    EXPECT_EQ(controller.colorAt(3), std::nullopt);
}

TEST(SyntaxRunsTest, ControllerSharesItsSpanUntilTheTextOrStyleChange) {
    RyxSyntaxController controller("<box>é</box>");
    const toolkit::TextStyle style{.fontSize = 13};
    const std::shared_ptr<const toolkit::TextSpan> first = controller.sharedTextSpan(style, true);
    EXPECT_EQ(controller.sharedTextSpan(style, true), first) << "an unchanged text hands out the same span";
    EXPECT_EQ(controller.buildTextSpan(style, true), *first);
    controller.setText("<box>éa</box>");
    const std::shared_ptr<const toolkit::TextSpan> edited = controller.sharedTextSpan(style, true);
    EXPECT_NE(edited, first);
    EXPECT_EQ(first->toPlainText(), "<box>é</box>") << "the span the field still holds stays as it was";
    EXPECT_EQ(edited->toPlainText(), "<box>éa</box>");
    EXPECT_NE(controller.sharedTextSpan({.fontSize = 14}, true), edited);
    // A pre-edit is shown plain and underlined, not from the kept span.
    controller.setValue({"<box>éab</box>", toolkit::TextSelection::collapsed(9), {8, 9}});
    EXPECT_EQ(controller.sharedTextSpan(style, true)->children.size(), 3u);
}

TEST(SyntaxRunsTest, HostTemplatesColourTheirMarkupAndGreyTheHostCode) {
    const TalvoColors& p = TalvoColors::dark();
    const talvo_core::HostLanguage* jinja = talvo_core::hostLanguageById("jinja");
    ASSERT_TRUE(jinja);
    struct Piece {
        const char* text;
        toolkit::Color color;
        bool italic = false;
    };
    const std::vector<Piece> expected{
        {"<", p.synPunct},        {"b", p.synTagOpen},
        {" ", p.synText},         {"title", p.synAttrName},
        {"=", p.synPunct},        {"\"", p.synAttrValue},
        {"{{ t }}", p.textFaint}, {"\"", p.synAttrValue},
        {">", p.synPunct},        {"é", p.synText},
        {"</", p.synPunct},       {"b", p.synTagClose},
        {">", p.synPunct},        {"{# note #}", p.textFaint, true},
    };
    const std::vector<SyntaxRun> runs = hostRuns("<b title=\"{{ t }}\">é</b>{# note #}", *jinja, p);
    ASSERT_EQ(runs.size(), expected.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(runs[i].text, expected[i].text);
        EXPECT_EQ(runs[i].color, expected[i].color);
        EXPECT_EQ(runs[i].italic, expected[i].italic);
    }
    // A host escape takes the colour of what it stands for: here an attribute value.
    const talvo_core::HostLanguage* handlebars = talvo_core::hostLanguageById("handlebars");
    ASSERT_TRUE(handlebars);
    const PaintedRuns escaped(hostRuns("<b title=\"\\{{x}}\">{{y}}", *handlebars, p));
    EXPECT_EQ(escaped.colorAt(10), p.synAttrValue);
    EXPECT_EQ(escaped.colorAt(13), p.synAttrValue);
    EXPECT_EQ(escaped.colorAt(19), p.textFaint);

    RyxSyntaxController controller("{{ x }}<b>");
    controller.setLanguageId(languageOf("page.html.j2"));
    EXPECT_EQ(controller.colorAt(1), std::nullopt) << "host code is faint";
    EXPECT_EQ(controller.colorAt(8), Talvo::colors().synTagOpen);
}

TEST(SyntaxRunsTest, PatternLanguagesPaintByTheFirstPatternThatCovers) {
    const TalvoColors& p = TalvoColors::light();
    struct Row {
        const char* language;
        const char* text;
        std::size_t offset; // UTF-16
        toolkit::Color color;
    };
    const std::string toml = "[app]\nname = \"Démo\" # shown\ncolor = \"#fff\"\nn = 12\n";
    const std::string json = "{\"é\": 1.5, \"b\": \"x:y\", \"c\": [true, null]}";
    const std::string md = "# Title\n- item `code` [a](b)\nplain\n";
    const Row rows[] = {
        {"toml", toml.c_str(), 0, p.synTagOpen},     {"toml", toml.c_str(), 6, p.synAttrName},
        {"toml", toml.c_str(), 13, p.synAttrValue},  {"toml", toml.c_str(), 20, p.textFaint},
        {"toml", toml.c_str(), 28, p.synAttrName},   {"toml", toml.c_str(), 36, p.synAttrValue},
        {"toml", toml.c_str(), 37, p.textFaint},     {"toml", toml.c_str(), 40, p.textFaint},
        {"toml", toml.c_str(), 47, p.synStyleValue}, {"yaml", "a: 'b'", 3, p.synAttrValue},
        {"json", json.c_str(), 0, p.synText},        {"json", json.c_str(), 1, p.synAttrName},
        {"json", json.c_str(), 6, p.synStyleValue},  {"json", json.c_str(), 16, p.synAttrValue},
        {"json", json.c_str(), 29, p.synStyleValue}, {"json", json.c_str(), 35, p.synStyleValue},
        {"md", md.c_str(), 2, p.synTagOpen},         {"md", md.c_str(), 8, p.synPunct},
        {"md", md.c_str(), 16, p.synStyleValue},     {"md", md.c_str(), 23, p.synAttrValue},
        {"md", md.c_str(), 29, p.synText},           {"plain", "# not", 0, p.synText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.language) + " @" + std::to_string(row.offset));
        PaintedRuns painted(lightRuns(row.text, row.language, p));
        EXPECT_EQ(painted.colorAt(row.offset), row.color);
    }
}

TEST(SyntaxRunsTest, BlanksJoinTheRunBeforeAndCarryNoColour) {
    const TalvoColors& p = TalvoColors::dark();
    PaintedRuns painted(markupRuns("<a b=\"x\">\t<c>", p));
    EXPECT_EQ(painted.texts().front(), "<");
    EXPECT_EQ(painted.texts()[1], "a ") << "the blank after the name is painted with it";
    const std::string page = "<box style=\"p-2\">\n  <!-- é -->\n  <txt action=\"go\">Hi 😀</txt>\n</box>";
    const PaintedRuns direct = PaintedRuns::ofMarkup(page, p);
    const PaintedRuns merged(markupRuns(page, p));
    EXPECT_EQ(direct.texts(), merged.texts());
    EXPECT_EQ(direct.starts(), merged.starts());
    EXPECT_EQ(direct.colors(), merged.colors());

    Talvo::setColors(TalvoColors::dark());
    RyxSyntaxController controller("<a b>é <!-- c --></a>\n");
    struct Row {
        std::size_t offset;
        std::optional<toolkit::Color> color;
    };
    const Row dark[] = {{0, p.synPunct},   {1, p.synTagOpen},  {2, std::nullopt}, {3, p.synAttrName},
                        {5, std::nullopt}, {6, std::nullopt},  {9, std::nullopt}, {19, p.synTagClose},
                        {20, p.synPunct},  {21, std::nullopt}, {99, std::nullopt}};
    for (const Row& row : dark) EXPECT_EQ(controller.colorAt(row.offset), row.color) << row.offset;

    // The appearance switches: the same text takes the light palette's colours.
    Talvo::setColors(TalvoColors::light());
    EXPECT_EQ(controller.colorAt(1), TalvoColors::light().synTagOpen);
    EXPECT_EQ(controller.buildTextSpan({}, false).children.front().style().color, TalvoColors::light().synPunct);
    Talvo::setColors(TalvoColors::dark());
    EXPECT_EQ(RyxSyntaxController("").buildTextSpan({}, false).children.size(), 0u);
}

/// The one span's pieces cut at its breaks into one span per line, empty pieces left out: what
/// the line spans must be.
std::vector<toolkit::TextSpan> cutAtBreaks(const toolkit::TextSpan& whole) {
    std::vector<toolkit::TextSpan> lines(1);
    for (const toolkit::TextSpan& piece : whole.children) {
        std::string_view rest = piece.text;
        while (true) {
            const std::size_t br = rest.find('\n');
            if (const std::string_view part = rest.substr(0, br); !part.empty())
                lines.back().children.emplace_back(std::string(part), piece.sharedStyle());
            if (br == std::string_view::npos) break;
            lines.emplace_back();
            rest.remove_prefix(br + 1);
        }
    }
    return lines;
}

TEST(SyntaxRunsTest, LineSpansAreTheOneSpanCutAtItsBreaks) {
    struct Case {
        const char* language;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"ryx", "\n<app>\n  <screen title=\"Démo 😀\">\n    <!-- a note\n    over lines -->\n"
                "    <txt class=\"t\" action=\"go\"\n         trigger='load'>Ligne — déjà</txt>\n"
                "    <b style=\"p-2\n  gap-4\" id=x>\t\r\n\n  </screen>\n</app>\n"},
        {"ryx", "<a b=\"open\n\n value"},
        {"ryx", "   \n\t<!-- é"},
        {"jinja", "{# head #}\n<b title=\"{{ t }}\">\n  {% for x in xs %}é{{ x }}\n  {% endfor %}</b>\n"},
        {"toml", "[app]\nname = \"Démo\" # shown\n\n[[steps]]\nn = 12\n"},
        {"json", "{\n  \"é\": 1.5,\n  \"b\": [true, null]\n}"},
        {"md", "# Title\n- item `code` [a](b)\n\nplain\n"},
        {"plain", "a\nb\n"},
    };
    const std::vector<const TalvoColors*> palettes = {&TalvoColors::dark(), &TalvoColors::light()};
    for (const Case& c : cases) {
        for (const TalvoColors* palette : palettes) {
            SCOPED_TRACE(std::string(c.language) + ": " + c.text);
            Talvo::setColors(*palette);
            RyxSyntaxController controller(c.text);
            controller.setLanguageId(c.language);
            const std::vector<toolkit::TextSpan> expected = cutAtBreaks(*controller.sharedTextSpan({}, false));
            const toolkit::LineSpans& lines = *controller.sharedLineSpans();
            ASSERT_EQ(lines.size(), expected.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_TRUE(*lines[i] == expected[i]) << "line " << i << ": " << lines[i]->toPlainText();
            }
        }
    }
}

// The field's snapshot is written over two changes later only when nobody holds it: whoever
// keeps a snapshot (the undo steps, the checks, the preview) reads its own text after any number
// of edits, and the compare kept for a pair is not served for a text written into its buffer.
TEST(SyntaxRunsTest, ASnapshotKeepsItsTextWhileHeldAndOnlyABufferNobodyHoldsIsReused) {
    RyxSyntaxController controller("<box>0</box>");
    std::vector<std::pair<SharedText, std::string>> held;
    std::set<const char*> buffers;
    for (int edit = 1; edit <= 30; ++edit) {
        const SharedText& now = controller.snapshot();
        ASSERT_EQ(now.str(), controller.text());
        buffers.insert(now.str().data());
        if (edit % 5 == 0) held.emplace_back(now, now.str());
        const std::string text = "<box>" + std::string(std::size_t(edit), 'x') + "é</box>";
        controller.setValue({text, toolkit::TextSelection::collapsed(0)});
    }
    for (const auto& [snapshot, was] : held) EXPECT_EQ(snapshot.str(), was);
    // Besides the snapshots held, the field took turns in a buffer or two.
    EXPECT_LE(buffers.size(), held.size() + 3);

    SharedText spare("abcdef");
    const char* buffer = spare.str().data();
    const SharedText after("abXdef");
    EXPECT_EQ(SharedText::ends(spare, after).prefix, 2u);
    const SharedText reused = SharedText::recycled(spare, "abXdeZ");
    ASSERT_EQ(reused.str().data(), buffer);
    EXPECT_EQ(SharedText::ends(reused, after).prefix, 5u);
    // A buffer someone still holds is never written over.
    SharedText kept = reused;
    SharedText spareHeld = reused;
    const SharedText fresh = SharedText::recycled(spareHeld, "zzz");
    EXPECT_NE(fresh.str().data(), buffer);
    EXPECT_EQ(kept.str(), "abXdeZ");
}

} // namespace
} // namespace corvane
