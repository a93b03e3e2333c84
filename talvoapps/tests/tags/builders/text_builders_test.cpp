#include "talvoapps/src/tags/builders/text_builders.h"

#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/language/ryx_page_variables.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/styles/keep_words.h"
#include "talvoapps/src/styles/tag_defaults.h"
#include "talvoapps/src/tags/builders/external_launcher.h"
#include "talvoapps/src/tags/builders/link_services.h"
#include "talvoapps/src/tags/builders/markdown_view.h"
#include "talvoapps/src/tags/builders/text_inline.h"
#include "talvoapps/src/tags/tag_registry.h"

#include "base/clock.h"
#include "base/task.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/tooltip.h"
#include "toolkit/rendering/render_paragraph.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"
#include "toolkit/widgets/theme.h"

#include "toolkit/overlay/navigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

using namespace toolkit;

class TextTags : public ::testing::Test {
protected:
    void SetUp() override {
        ExternalLauncher::setHandlers({
            .canOpen = [this](const std::string& address) { return address.find("unopenable") == std::string::npos; },
            .openInBrowser =
                [this](const std::string& address) {
                    browser.push_back(address);
                    return base::Status();
                },
            .openWithDevice =
                [this](const std::string& address) {
                    device.push_back(address);
                    return base::Status();
                },
        });
    }
    /// The first element of `markup`, built through the tag table, in a box `width` wide.
    void show(const std::string& markup, double width = 300, Brightness brightness = Brightness::light,
              std::optional<double> ambientSize = std::nullopt) {
        std::vector<TagDataPtr> records = base::runTask(AppsProcessor::parseDocument(markup));
        ASSERT_FALSE(records.empty()) << markup;
        showRecord(records.front(), width, brightness, ambientSize);
    }
    void showRecord(const TagDataPtr& record, double width = 300, Brightness brightness = Brightness::light,
                    std::optional<double> ambientSize = std::nullopt) {
        WidgetPtr element = AppsProcessor::tagToWidget(record, 0, 1);
        if (ambientSize) element = DefaultTextStyle::make({.style = {.fontSize = *ambientSize}, .child = element});
        host.pumpWidget(Theme::make({
            .data = brightness == Brightness::dark ? ThemeData::dark() : ThemeData::light(),
            .child = Align::make(
                {.alignment = Alignment::topLeft(),
                 .child = SizedBox::make(
                     {.width = width, .child = Align::make({.alignment = Alignment::topLeft(), .child = element})})}),
        }));
    }

    std::vector<RenderParagraph*> paragraphs() {
        std::vector<RenderParagraph*> out;
        for (RenderBox* box :
             host.findRenderObjects([](const RenderBox& b) { return dynamic_cast<const RenderParagraph*>(&b); }))
            out.push_back(static_cast<RenderParagraph*>(box));
        return out;
    }
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (RenderParagraph* paragraph : paragraphs()) out.push_back(paragraph->text().toPlainText());
        return out;
    }
    RenderParagraph* paragraphWith(const std::string& text) {
        for (RenderParagraph* paragraph : paragraphs())
            if (paragraph->text().toPlainText() == text) return paragraph;
        ADD_FAILURE() << "no paragraph \"" << text << "\"";
        return nullptr;
    }
    /// The style the leaf span of exactly `text` resolves to, from the paragraph's root.
    std::optional<TextStyle> styleOf(const std::string& text) {
        std::optional<TextStyle> found;
        for (RenderParagraph* paragraph : paragraphs())
            paragraph->text().visit([&](const TextSpan& span, const TextStyle& resolved) {
                if (!found && span.text == text) found = resolved;
            });
        return found;
    }
    void tapText(const std::string& text) {
        auto found = find::text(host, text);
        ASSERT_EQ(found.size(), 1u) << text;
        host.tapAt(found.front().rect.center());
        host.pump();
    }

    HeadlessHost host{{400, 800}};
    std::vector<std::string> browser;
    std::vector<std::string> device;
};

// ---- Paragraph or wrap --------------------------------------------------------------------

TEST_F(TextTags, AnOwnTextMadeUnderItsScopeShowsWhatTheScopeAndTextShow) {
    // The heading's shortcut against the plain scope round the kept text, under ambient scopes
    // that set what the text takes from them.
    const std::vector<DefaultTextStyleArgs> ambients = {
        {},
        {.style = {.color = Color(0xFF336699), .fontSize = 20}, .textAlign = TextAlign::center},
        {.style = {.fontSize = 11}, .softWrap = false, .overflow = TextOverflow::ellipsis},
        {.style = {.fontWeight = FontWeight::w300}, .maxLines = 1},
    };
    const TextStyle heading{.fontSize = 24, .fontWeight = FontWeight::w700};
    auto shown = [&](const DefaultTextStyleArgs& ambient, bool ownText) {
        DefaultTextStyleArgs scope = ambient;
        scope.child = TextBuilders::AmbientTextStyle::fixed(
            heading, KeepWords::make({.child = Text::plain("A heading long enough to wrap in the box")}), ownText);
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                     .child = SizedBox::make({.width = 150, .child = DefaultTextStyle::make(scope)})}));
        return std::pair(host.dumpRenderTree(), host.renderToImage().toRgba());
    };
    for (const DefaultTextStyleArgs& ambient : ambients) {
        const auto plain = shown(ambient, false);
        ASSERT_EQ(find::byType<Text>(host).size(), 1u);
        const std::optional<TextStyle> style = styleOf("A heading long enough to wrap in the box");
        const auto made = shown(ambient, true);
        EXPECT_TRUE(find::byType<Text>(host).empty()); // the paragraph is made by the scope
        EXPECT_EQ(made.first, plain.first);
        EXPECT_TRUE(made.second == plain.second);
        EXPECT_EQ(styleOf("A heading long enough to wrap in the box"), style);
    }
}

TEST_F(TextTags, ParagraphFlowsInlineContentAndWrapsEverythingElse) {
    struct Case {
        std::string markup;
        std::vector<std::string> texts; // the laid-out paragraphs, in tree order
        std::size_t wraps;
    };
    const std::string box = "\xEF\xBF\xBC"; // the placeholder of an embedded control
    std::vector<Case> cases = {
        {"<p></p>", {}, 0},
        {"<p>hello</p>", {"hello"}, 0},
        {"<p><b>bold</b></p>", {"bold"}, 1},
        {"<p>a <b>b</b> c</p>", {"a b c"}, 0},
        {"<p>x <code>y</code></p>", {"x " + box, "y"}, 0},
        {"<p>x <a href=\"#\">y</a></p>", {"x ", "y"}, 1},
        {"<p>one<!-- c -->two</p>", {"one", "two"}, 1},
        {"<p>a <b style=\"text-red-500 underline\">b</b></p>", {"a b"}, 0},
        {"<p>a <b style=\"text-center\">b</b></p>", {"a ", "b"}, 1},
        {"<p>a <b style=\"p-4\">b</b></p>", {"a " + box, "b"}, 0}, // not plain, but an inline box
        {"<p>a <b id=\"x\">b</b></p>", {"a ", "b"}, 1},
        {"<p>a <span style=\"w-10\">b</span></p>", {"a ", "b"}, 1},
        {"<p>a <span style=\"md:flex\">b</span></p>", {"a ", "b"}, 1},
        {"<p>a <mark color=\"red\">b</mark></p>", {"a ", "b"}, 1},
        {"<p>a <mark>b</mark></p>", {"a " + box, "b"}, 0},
        {"<p>a<br>b</p>", {"a\nb"}, 0},
        {"<figcaption>a <i>b</i></figcaption>", {"a b"}, 0},
    };
    for (const Case& c : cases) {
        show(c.markup);
        EXPECT_EQ(texts(), c.texts) << c.markup;
        EXPECT_EQ(find::byType<Wrap>(host).size(), c.wraps) << c.markup;
    }
}

// Paragraphs of one text with embedded pieces shape that text once: each must still paint, break
// its lines and take hits on its pieces as the same paragraph shown alone, at whatever width its
// neighbours show it.
TEST_F(TextTags, InlineParagraphsOfOneTextPaintBreakAndHitAsEachAlone) {
    const std::string markup = "<p>Words with <b>bold</b>, <i>italic</i>, <code>code()</code> and <mark>marked</mark> "
                               "pieces that wrap onto a second line.</p>";
    constexpr double kCell = 150; // whole pixels apart, so that every cell paints at the same subpixels
    const std::vector<double> widths = {360, 230, 360, 120, 230};
    const std::string embedding = "\xEF\xBF\xBC";
    auto outerParagraphs = [&] {
        std::vector<RenderParagraph*> out;
        for (RenderParagraph* p : paragraphs())
            if (p->text().toPlainText().find(embedding) != std::string::npos) out.push_back(p);
        return out;
    };
    auto breaks = [](const RenderParagraph& p) {
        std::vector<std::pair<int, int>> out;
        for (const LineMetrics& line : p.lineMetrics()) out.emplace_back(line.startIndex, line.endIndex);
        return out;
    };
    auto sameCell = [&](const Image& a, const Image& b, double width, int top) {
        int differing = 0;
        for (int y = 0; y < int(kCell); ++y)
            for (int x = 0; x < int(width); ++x) differing += a.pixel(x, y) != b.pixel(x, top + y);
        return differing;
    };
    std::vector<TagDataPtr> records = base::runTask(AppsProcessor::parseDocument(markup));
    ASSERT_EQ(records.size(), 1u);
    WidgetList cells;
    for (std::size_t i = 0; i < widths.size(); ++i)
        cells.push_back(SizedBox::make({.width = widths[i],
                                        .height = kCell,
                                        .child = Align::make({.alignment = Alignment::topLeft(),
                                                              .child = AppsProcessor::tagToWidget(
                                                                  records.front(), int(i), int(widths.size()))})}));
    host.pumpWidget(
        Theme::make({.data = ThemeData::light(),
                     .child = Align::make({.alignment = Alignment::topLeft(),
                                           .child = Column::make({.mainAxisSize = MainAxisSize::min,
                                                                  .crossAxisAlignment = CrossAxisAlignment::start,
                                                                  .children = std::move(cells)})})}));
    const Image together = host.renderToImage();
    std::vector<RenderParagraph*> shown = outerParagraphs();
    ASSERT_EQ(shown.size(), widths.size());
    std::vector<std::vector<std::pair<int, int>>> shownBreaks;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        shownBreaks.push_back(breaks(*shown[i]));
        // Each piece takes the hits at its centre.
        for (RenderBox* piece : RenderBox::boxChildren(*shown[i])) {
            const Offset centre = piece->localToGlobal(Offset{piece->size().width / 2, piece->size().height / 2});
            const HitTestResult hit = host.hitTest(centre);
            EXPECT_TRUE(std::any_of(hit.path().begin(), hit.path().end(),
                                    [piece](const auto& entry) { return entry.target == piece; }))
                << "a piece of the paragraph at width " << widths[i];
        }
    }
    for (std::size_t i = 0; i < widths.size(); ++i) {
        show(markup, widths[i]);
        std::vector<RenderParagraph*> alone = outerParagraphs();
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_GT(alone.front()->lineMetrics().size(), 1u);
        EXPECT_EQ(shownBreaks[i], breaks(*alone.front())) << "width " << widths[i];
        EXPECT_EQ(sameCell(host.renderToImage(), together, widths[i], int(i * kCell)), 0) << "width " << widths[i];
        EXPECT_GT(sameCell(Image::create(400, 800), together, widths[i], int(i * kCell)), 0) << "painted";
    }
}

TEST_F(TextTags, EmptyParagraphIsAZeroSizeBoxAndLoneElementWrapFollowsTheAlignment) {
    BuiltBuilder empty = TextBuilders::buildParagraph(TagData::element("p"), 0, 1, {});
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = empty({})}));
    EXPECT_EQ(host.renderView().child()->size(), (Size{400, 800}));
    auto boxes = host.findRenderObjects([](const RenderBox& b) { return b.size() == Size{0, 0}; });
    EXPECT_FALSE(boxes.empty());

    show("<p style=\"text-center\"><b>bold</b></p>");
    auto wraps = find::byType<Wrap>(host);
    ASSERT_EQ(wraps.size(), 1u);
    EXPECT_EQ(static_cast<const Wrap&>(wraps.front().widget()).args.alignment, WrapAlignment::center);
    EXPECT_EQ(static_cast<const Wrap&>(wraps.front().widget()).args.crossAxisAlignment, WrapCrossAlignment::center);
}

TEST_F(TextTags, ParagraphWithFewerBuiltChildrenThanEntriesFallsBackToAWrap) {
    auto code = TagData::element("code", {}, {TagData::plainText("y")});
    auto record = TagData::element("p", {}, {TagData::plainText("x "), code});
    BuiltBuilder builder = TextBuilders::buildParagraph(record, 0, 1, {});
    host.pumpWidget(builder({Text::plain("x ")}));
    EXPECT_EQ(find::byType<Wrap>(host).size(), 0u); // a single built child is shown as it is
    EXPECT_EQ(texts(), (std::vector<std::string>{"x "}));
    host.pumpWidget(builder({Text::plain("x "), Text::plain("y"), Text::plain("z")}));
    EXPECT_EQ(find::byType<Wrap>(host).size(), 1u);
}

TEST_F(TextTags, ParagraphSpansCarryTheInlineStyles) {
    show("<p>a <b style=\"text-red-500 underline\">b</b> <small>s</small> <span>n</span> <i>i</i></p>");
    auto bold = styleOf("b");
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->fontWeight, FontWeight::w700);
    EXPECT_EQ(bold->decoration, TextDecoration::underline());
    EXPECT_EQ(bold->color, Color(0xFFF44336));
    EXPECT_EQ(styleOf("s")->fontSize, 12);
    EXPECT_EQ(styleOf("n")->fontWeight, styleOf("a ")->fontWeight);
    EXPECT_EQ(styleOf("i")->fontStyle, FontStyle::italic);
}

TEST_F(TextTags, HeadingsKeepTheSizeAndWeightTheirOwnStyleGives) {
    struct Case {
        std::string markup;
        double size;
        FontWeight weight;
    };
    std::vector<Case> cases = {
        {"<h2>T</h2>", 28, FontWeight::w700},
        {"<h3 style=\"text-xl\">T</h3>", 20, FontWeight::w700},
        {"<h1 style=\"font-normal\">T</h1>", 32, FontWeight::w400},
        {"<h6>T</h6>", 16, FontWeight::w700},
        {"<h4>a <b>b</b></h4>", 20, FontWeight::w700},
    };
    for (const Case& c : cases) {
        show(c.markup);
        ASSERT_FALSE(paragraphs().empty()) << c.markup;
        const TextStyle& root = paragraphs().front()->text().style();
        EXPECT_EQ(root.fontSize, c.size) << c.markup;
        EXPECT_EQ(root.fontWeight, c.weight) << c.markup;
    }
}

// ---- Text and words -----------------------------------------------------------------------

TEST_F(TextTags, TextJoinsItsTextNodesAndKeepsOrBreaksWords) {
    show("<text>one<!-- split -->two</text>");
    EXPECT_EQ(texts(), (std::vector<std::string>{"onetwo"}));

    const std::string word = "Pneumonoultramicroscopic";
    show("<text>" + word + "</text>", 60);
    RenderParagraph* kept = paragraphWith(word);
    ASSERT_TRUE(kept);
    EXPECT_GT(kept->size().width, 60);
    EXPECT_EQ(kept->lineMetrics().size(), 1u);

    show("<text style=\"break-words\">" + word + "</text>", 60);
    RenderParagraph* broken = paragraphWith(word);
    ASSERT_TRUE(broken);
    EXPECT_LE(broken->size().width, 60);
    EXPECT_GT(broken->lineMetrics().size(), 1u);

    show("<text style=\"break-all\">ab</text>");
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\u200Bb"}));
    show("<text style=\"md:break-all\">ab</text>");
    EXPECT_EQ(texts(), (std::vector<std::string>{"ab"}));
    // A break token an alias brings in counts like one written out.
    TagDefaults::registerStyleAlias("chop", "break-all");
    show("<text style=\"chop\">ab</text>");
    EXPECT_EQ(texts(), (std::vector<std::string>{"a\u200Bb"}));
    TagDefaults::clearStyleAliases();
}

TEST_F(TextTags, TemplateTextShowsItsValue) {
    show("<p>Sum: @{1 + 2}</p>");
    host.pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Sum: 3"}));
}

TEST_F(TextTags, KeepWordsLeavesTextWithALineLimitToTheOfferedWidth) {
    const std::string word = "Pneumonoultramicroscopic";
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(),
                                 .child = SizedBox::make({.width = 60,
                                                          .child = DefaultTextStyle::make({
                                                              .maxLines = 2,
                                                              .child = KeepWords::make({.child = Text::plain(word)}),
                                                          })})}));
    EXPECT_LE(paragraphWith(word)->size().width, 60);
}

// The text under KeepWords gets the offered width, or its widest word where that is wider, whether
// its words fit, one of them is too wide for its own box (narrowed by padding) or for the offer.
TEST_F(TextTags, KeepWordsWidensTheTextToItsWidestWordOnly) {
    const struct {
        std::string text;
        double width;
    } rows[] = {
        {"short words that wrap over several lines here", 90},
        {"a Pneumonoultramicroscopic word among others", 90},
        {"Pneumonoultramicroscopic", 400},
        {"Pneumono ultra", 86},
        {"tiny", 20},
    };
    for (const auto& row : rows) {
        host.pumpWidget(
            Align::make({.alignment = Alignment::topLeft(),
                         .child = SizedBox::make(
                             {.width = row.width,
                              .child = KeepWords::make({.child = Padding::make({.padding = EdgeInsets::symmetric(0, 8),
                                                                                .child = Text::plain(row.text)})})})}));
        RenderParagraph* paragraph = paragraphWith(row.text);
        ASSERT_TRUE(paragraph) << row.text;
        const double offered = paragraph->boxConstraints().maxWidth + 16;
        const double longest = paragraph->getMinIntrinsicWidth(kInfinity);
        EXPECT_DOUBLE_EQ(offered, std::max(row.width, longest)) << row.text;
    }
}

TEST(BreakAll, SeparatesGraphemeClusters) {
    struct Case {
        std::string in;
        std::string out;
    };
    std::vector<Case> cases = {
        {"", ""},
        {"a", "a"},
        {"abc", "a\u200Bb\u200Bc"},
        {"e\u0301x", "e\u0301\u200Bx"},
        {"\U0001F469\u200D\U0001F4BB!", "\U0001F469\u200D\U0001F4BB\u200B!"},
    };
    for (const Case& c : cases) EXPECT_EQ(breakAll(c.in), c.out) << c.in;
}

// ---- Inline controls ----------------------------------------------------------------------

TEST_F(TextTags, LineBreakAloneIsABoxEightHigh) {
    BuiltBuilder builder = TextBuilders::buildLineBreak(TagData::element("br"), 0, 1, {});
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = builder({Text::plain("ignored")})}));
    EXPECT_TRUE(texts().empty());
    auto boxes = find::byType<SizedBox>(host);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.front().rect.size(), (Size{0, 8}));
}

TEST_F(TextTags, CodeShowsAChipOutsidePreAndThePreStyleInsideIt) {
    show("<p><code>x</code></p>");
    EXPECT_EQ(styleOf("x")->color, Color(0xFFC2185B));
    EXPECT_DOUBLE_EQ(*styleOf("x")->fontSize, 12.6);
    EXPECT_EQ(styleOf("x")->fontFamily, std::optional<std::string>("JetBrainsMono"));

    show("<p><code>x</code></p>", 300, Brightness::dark);
    EXPECT_EQ(styleOf("x")->color, Color(0xFFF48FB1));

    show("<pre><code>x</code></pre>");
    EXPECT_EQ(styleOf("x")->color, Color(0xFF212121));
    EXPECT_DOUBLE_EQ(*styleOf("x")->fontSize, 12.6); // the pre's size, not shrunk again by the code
    EXPECT_EQ(styleOf("x")->height, 1.4);
}

TEST_F(TextTags, MarkPicksAContrastColourUnlessTheStyleGivesOne) {
    struct Case {
        std::string markup;
        Color background;
        std::optional<Color> text; // none: left to the style
    };
    std::vector<Case> cases = {
        {"<mark>x</mark>", Color(0xFFFFF176), Color(0xDD000000)},
        {"<mark color=\"black\">x</mark>", Color(0xFF000000), Color(0xFFFFFFFF)},
        {"<mark style=\"text-blue-700\">x</mark>", Color(0xFFFFF176), std::nullopt},
    };
    for (const Case& c : cases) {
        BuiltBuilder builder =
            TextBuilders::buildMark(base::runTask(AppsProcessor::parseDocument(c.markup)).front(), 0, 1, {});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = builder({Text::plain("x")})}));
        auto boxes = find::byType<DecoratedBox>(host);
        ASSERT_EQ(boxes.size(), 1u) << c.markup;
        EXPECT_EQ(static_cast<const DecoratedBox&>(boxes.front().widget()).args.decoration.color, c.background);
        EXPECT_EQ(styleOf("x")->color, c.text) << c.markup;
    }
}

// A chip whose one child is bare text makes that text itself, leaving the child unbuilt: it shows
// what the same chip shows round the control its text builds when that text has an attribute.
TEST_F(TextTags, ChipsOfLoneBareTextShowWhatTheirTextsOwnControlShows) {
    struct Case {
        std::string markup;
        Brightness brightness = Brightness::light;
        std::optional<double> ambientSize;
    };
    std::vector<Case> cases = {
        {"<code>lone code</code>"},
        {"<code>lone code</code>", Brightness::dark, 20},
        {"<pre><code>code in a pre</code></pre>"},
        {"<mark>lone mark</mark>", Brightness::light, 11},
        {"<mark color=\"black\">lone mark</mark>"},
        {"<mark style=\"text-blue-700\">lone mark</mark>"},
    };
    auto lastText = [](const TagDataPtr& record) {
        TagDataPtr at = record;
        while (!at->children.empty()) at = at->children.back();
        return at->text.value_or("");
    };
    // The record with its innermost text given an attribute, which has it built as a control.
    std::function<TagDataPtr(const TagDataPtr&)> withAttributedText = [&](const TagDataPtr& record) -> TagDataPtr {
        auto copy = record->copy();
        if (copy->children.empty()) {
            copy->attributes.set("lang", "en");
            return copy;
        }
        copy->children.back() = withAttributedText(copy->children.back());
        return copy;
    };
    for (const Case& c : cases) {
        TagDataPtr record = base::runTask(AppsProcessor::parseDocument(c.markup)).front();
        const std::string text = lastText(record);
        show(c.markup, 300, c.brightness, c.ambientSize);
        ASSERT_TRUE(find::byType<Text>(host).empty()) << c.markup; // the text is the chip's own
        const std::string dump = host.dumpRenderTree();
        const std::optional<TextStyle> style = styleOf(text);
        ASSERT_TRUE(style) << c.markup;

        showRecord(withAttributedText(record), 300, c.brightness, c.ambientSize);
        ASSERT_EQ(find::byType<Text>(host).size(), 1u) << c.markup;
        EXPECT_EQ(host.dumpRenderTree(), dump) << c.markup;
        EXPECT_EQ(styleOf(text), style) << c.markup;
    }
}

TEST_F(TextTags, AbbreviationHasADottedUnderlineAndItsTitleAsATooltip) {
    show("<abbr>HTML</abbr>");
    EXPECT_EQ(styleOf("HTML")->decorationStyle, TextDecorationStyle::dotted);
    EXPECT_TRUE(find::byType<Tooltip>(host).empty());
    show("<abbr title=\"HyperText Markup Language\">HTML</abbr>");
    auto tips = find::byType<Tooltip>(host);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(static_cast<const Tooltip&>(tips.front().widget()).args.message, "HyperText Markup Language");
}

TEST_F(TextTags, ScriptsShrinkAndShiftWithoutMovingTheLayout) {
    show("<sup>2</sup>", 300, Brightness::light, 20);
    EXPECT_DOUBLE_EQ(*styleOf("2")->fontSize, 15);
    auto shifts = find::byType<Transform>(host);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(static_cast<const Transform&>(shifts.front().widget()).args.transform.getTranslation(), (Offset{0, -4}));

    show("<sub>2</sub>");
    EXPECT_DOUBLE_EQ(*styleOf("2")->fontSize, 10.5);
    shifts = find::byType<Transform>(host);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(static_cast<const Transform&>(shifts.front().widget()).args.transform.getTranslation(), (Offset{0, 3}));
}

// ---- Links --------------------------------------------------------------------------------

TEST_F(TextTags, LinkOpensWebAddressesInTheBrowserAndDeviceSchemesThroughTheLauncher) {
    struct Case {
        std::string href;
        std::vector<std::string> browser;
        std::vector<std::string> device;
    };
    std::vector<Case> cases = {
        {"https://example.com/a", {"https://example.com/a"}, {}},
        {"http://example.com", {"http://example.com"}, {}},
        {"MAILTO:ada@example.com", {}, {"MAILTO:ada@example.com"}},
        {"tel:+1-555-0100", {}, {"tel:+1-555-0100"}},
        {"HTTPS://example.com", {}, {}},
        {"https://exa mple.com", {}, {}},
        {"https://unopenable.example", {}, {}},
        {"page.ryx", {}, {}},
        {"#top", {}, {}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        browser.clear();
        device.clear();
        show("<a href=\"" + c.href + "\">go</a>");
        tapText("go");
        EXPECT_EQ(browser, c.browser) << c.href;
        EXPECT_EQ(device, c.device) << c.href;
    }
}

TEST_F(TextTags, LinkIsBlueAndUnderlinedUnlessItsStyleDecoratesIt) {
    struct Case {
        std::string style;
        std::optional<Color> color;
        std::optional<TextDecoration> decoration;
    };
    std::vector<Case> cases = {
        {"", Color(0xFF1976D2), TextDecoration::underline()},
        {"no-underline", Color(0xFF1976D2), std::nullopt},
        {"bg-blue-500", Color(0xFF1976D2), std::nullopt},
        {"dark:line-through", Color(0xFF1976D2), std::nullopt},
        {"border-0", Color(0xFF1976D2), TextDecoration::underline()},
    };
    for (const Case& c : cases) {
        BuiltBuilder builder =
            TextBuilders::buildAnchor(TagData::element("a", {{"href", "#"}, {"style", c.style}}), 0, 1, {});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = builder({Text::plain("go")})}));
        EXPECT_EQ(styleOf("go")->color, c.color) << c.style;
        EXPECT_EQ(styleOf("go")->decoration, c.decoration) << c.style;
    }
    BuiltBuilder red = TextBuilders::buildAnchor(TagData::element("a", {{"style", "text-red-500"}}), 0, 1, {});
    host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = red({Text::plain("go")})}));
    EXPECT_FALSE(styleOf("go")->color); // the style container gives the colour
    EXPECT_EQ(styleOf("go")->decorationColor, Color(0xFFF44336));
}

TEST_F(TextTags, LinkJoinsTheFocusOrderUnlessItsTabIndexIsNegative) {
    std::vector<LinkFocusSpec> specs;
    LinkServices::setHooks({.focusable = [&](LinkFocusSpec spec, WidgetPtr child) {
        specs.push_back(spec);
        return child;
    }});
    struct Case {
        TagAttributes attributes;
        bool focusable;
        std::optional<int> order;
        bool ring;
    };
    std::vector<Case> cases = {
        {{{"href", "https://a.example"}}, true, std::nullopt, true},
        {{{"href", "https://a.example"}, {"tabindex", "3"}}, true, 3, true},
        {{{"href", "https://a.example"}, {"tabindex", "first"}}, true, std::nullopt, true},
        {{{"href", "https://a.example"}, {"tabindex", "-1"}}, false, std::nullopt, true},
        {{{"href", "https://a.example"}, {"style", "focus:ring-2"}}, true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        specs.clear();
        BuiltBuilder builder = TextBuilders::buildAnchor(TagData::element("a", c.attributes), 0, 1, {});
        host.pumpWidget(Align::make({.alignment = Alignment::topLeft(), .child = builder({Text::plain("go")})}));
        ASSERT_EQ(specs.size(), c.focusable ? 1u : 0u);
        if (!c.focusable) continue;
        EXPECT_EQ(specs.front().tabOrder, c.order);
        EXPECT_EQ(specs.front().showRing, c.ring);
        EXPECT_EQ(specs.front().ringRadius, 8);
        EXPECT_FALSE(specs.front().autofocus);
        browser.clear();
        specs.front().onActivate();
        EXPECT_EQ(browser, (std::vector<std::string>{"https://a.example"}));
    }
}

TEST_F(TextTags, DeclinedConfirmationLeavesTheLinkUnopened) {
    std::vector<TagDataPtr> records =
        base::runTask(AppsProcessor::parseDocument("<a href=\"https://a.example\" confirm=\"Leave?\">go</a>"));
    ASSERT_FALSE(records.empty());
    host.pumpWidget(
        Navigator::make({.home = Align::make({.alignment = Alignment::topLeft(),
                                              .child = AppsProcessor::tagToWidget(records.front(), 0, 1)})}));
    auto answer = [&](const std::string& button) {
        tapText("go");
        host.pump(std::chrono::milliseconds(300));
        EXPECT_EQ(find::text(host, "Leave?").size(), 1u);
        tapText(button);
        host.pump(std::chrono::milliseconds(300));
        EXPECT_TRUE(find::text(host, "Leave?").empty());
    };
    answer("Cancel");
    EXPECT_TRUE(browser.empty());
    answer("OK");
    EXPECT_EQ(browser, (std::vector<std::string>{"https://a.example"}));
}

// ---- Markdown -----------------------------------------------------------------------------

TEST_F(TextTags, MarkdownRendersItsTextAndOpensOnlyWebLinks) {
    auto record = TagData::element("markdown");
    host.pumpWidget(TextBuilders::buildMarkdown(record, 0, 1, {})({}));
    EXPECT_TRUE(texts().empty());

    auto withText = record->copy();
    withText->text = "# Title\n\nfirst line\nsecond line";
    host.pumpWidget(
        Align::make({.alignment = Alignment::topLeft(), .child = TextBuilders::buildMarkdown(withText, 0, 1, {})({})}));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Title", "first line second line"}));

    auto views = find::byType<MarkdownView>(host);
    ASSERT_EQ(views.size(), 1u);
    const auto& onTapLink = static_cast<const MarkdownView&>(views.front().widget()).args.onTapLink;
    for (std::string destination : {"https://example.com", "mailto:ada@example.com", "tel:123", "docs/page", "#top"})
        onTapLink(destination);
    EXPECT_EQ(browser, (std::vector<std::string>{"https://example.com"}));
    EXPECT_TRUE(device.empty());
}

TEST_F(TextTags, MarkdownIndentedByTheMarkupReadsAsIfAtTheMargin) {
    show("<markdown>\n      # Title\n      - item\n    </markdown>");
    EXPECT_EQ(texts(), (std::vector<std::string>{"Title", "\u2022", "item"}));
}

TEST_F(TextTags, LauncherFailuresAndMissingHandlersStayInside) {
    ExternalLauncher::setHandlers({});
    EXPECT_FALSE(ExternalLauncher::openWebAddress("https://example.com"));
    EXPECT_FALSE(ExternalLauncher::openDeviceAddress("sms:123"));

    ExternalLauncher::setHandlers({
        .openInBrowser = [](const std::string&) -> base::Status { throw std::runtime_error("no browser"); },
        .openWithDevice =
            [](const std::string&) { return base::Status(base::Error("No application takes this address.")); },
    });
    EXPECT_TRUE(ExternalLauncher::openWebAddress("https://example.com"));
    EXPECT_TRUE(ExternalLauncher::openDeviceAddress("Sms:123"));
    EXPECT_FALSE(ExternalLauncher::openDeviceAddress("smsto:123"));
    EXPECT_FALSE(ExternalLauncher::openWebAddress("https://[::1"));
}

TEST_F(TextTags, InstallBindsEveryTextName) {
    for (std::string_view name : {"p", "dd", "h1", "h6", "markdown", "span", "b", "cite", "code", "mark", "a", "abbr",
                                  "sub", "sup", "br", "text", "pre", "strike", "ins"}) {
        const TagBuilder* builder = TagRegistry::find(name);
        ASSERT_TRUE(builder) << name;
        EXPECT_TRUE((*builder)(TagData::element(std::string(name)), 0, 1, {})) << name;
    }
}

} // namespace
} // namespace talvoapps
