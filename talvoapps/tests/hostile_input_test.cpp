// Documents written to make the engine work without end, kept from what hostile inputs and the
// long-input fuzz target found: a few kilobytes of loops around long texts, deep nesting inside
// loops and deep quotes. Each renders through the first-screen renderer with the engine's limits
// bounding what it makes, and with the element budget's warning where it cuts. What is asserted is
// the outcome and the counts that bound the work, never the time taken.

#include "talvoapps/tests/tools/markup_generator.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "talvoapps/src/controls/control_tags/ryx_element_budget.h"

#include "ryx_markup/tests/doubling_cost.h"

#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/build_owner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {
namespace {

class HostileInputTest : public ::testing::Test {
protected:
    /// The first screen of `markup`, laid out and settled, not painted.
    RyxRenderResult render(std::string markup, std::function<void(toolkit::HeadlessHost&)> before = {}) {
        auto result = renderRyxScreen({".", std::move(markup)},
                                      {.keepImage = false, .paint = false, .beforePaint = std::move(before)});
        EXPECT_TRUE(result.ok()) << result.error().message;
        return result.ok() ? std::move(result.value()) : RyxRenderResult{};
    }

    static std::size_t count(std::string_view text, std::string_view part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    static bool warned(const RyxRenderResult& result, std::string_view message) {
        for (const RyxWarning& warning : result.warnings)
            if (warning.message == message) return true;
        return false;
    }
};

std::string screen(std::string_view body) {
    return "<app><screen><main>" + std::string(body) + "</main></screen></app>";
}

// 50 KB of markup: a thousand by a thousand copies of a 50,000-character paragraph would be 50 GB
// of text. The budget counts the text each copy holds and stops the loops at a few copies.
TEST_F(HostileInputTest, ALoopAroundALongParagraphStopsAtTheTextItWouldCopy) {
    std::string paragraph;
    while (paragraph.size() < 50000) paragraph += "many words ";
    paragraph.resize(50000);
    const RyxRenderResult result = render(
        screen(R"(<@for each="i in 1 to 1000"><@for each="j in 1 to 1000"><p>)" + paragraph + "</p></@for></@for>"));
    EXPECT_TRUE(warned(result, RyxElementBudget::reached("<@for>") + " — capped at " +
                                   std::to_string(RyxElementBudget::kDocumentElements)));
    const std::size_t shown = count(result.renderTree, "\"many words many words");
    const std::size_t eachCounts = 1 + RyxElementBudget::forText(paragraph.size());
    EXPECT_GE(shown, 1u) << "the copies within the budget show";
    EXPECT_LE(shown, RyxElementBudget::kDocumentElements / eachCounts) << "each copy counts its text";
}

// Ten loop iterations around a thousand links nested in each other: the links' build dirties
// elements shallower than the deepest one listed, one after another; each takes its place in the
// dirty list in a few steps instead of a sort of the whole list.
TEST_F(HostileInputTest, NestedLinksInALoopKeepTheDirtyListInOrderInFewSteps) {
    std::string nested;
    for (int i = 0; i < 1000; ++i) nested += "<a>";
    nested += "deepest";
    for (int i = 0; i < 1000; ++i) nested += "</a>";
    std::size_t steps = 0;
    int rebuilds = 0;
    const RyxRenderResult result =
        render(screen(R"(<@for each="i in 1 to 10">)" + nested + "</@for>"), [&](toolkit::HeadlessHost& host) {
            steps = host.buildOwner().orderingSteps();
            rebuilds = host.buildOwner().rebuildCount();
        });
    EXPECT_EQ(count(result.renderTree, "\"deepest\""), 10u);
    EXPECT_LE(steps, 64 * (static_cast<std::size_t>(rebuilds) + 10000)) << rebuilds << " rebuilds";
}

// Markdown quotes 110 deep around one long paragraph: each quote's frame would take its share of
// the width until the paragraph stood a letter a line, laid out (and shaped again) line by line.
// The quotes stop where the screen leaves no room, and the paragraph keeps a readable width.
TEST_F(HostileInputTest, DeepQuotesLeaveTheirParagraphAReadableWidth) {
    std::string paragraph;
    while (paragraph.size() < 20000) paragraph += "quoted words ";
    std::string quotes;
    for (int i = 0; i < 110; ++i) quotes += "> ";
    const RyxRenderResult result = render(screen("<markdown>\n" + quotes + paragraph + "\n</markdown>"));
    const std::size_t at = result.renderTree.find("\"quoted words quoted words");
    ASSERT_NE(at, std::string::npos) << "the paragraph shows";
    // "Paragraph X,Y WxH \"text…\"": the width of the paragraph's box.
    const std::size_t line = result.renderTree.rfind('\n', at) + 1;
    const std::string box = result.renderTree.substr(line, at - line);
    const std::size_t size = box.rfind(' ', box.size() - 2) + 1;
    const double width = std::stod(box.substr(size));
    EXPECT_GE(width, 36) << box;
    EXPECT_EQ(count(result.renderTree, "\"quoted words quoted words"), 1u);
}

// Players of one file side by side, as siblings alike in every attribute, mount and rebuild when a
// tap adds a third: each shows with its own element, told apart from the others by its place
// among them. (They once stopped the program on a check that siblings never share a key.)
TEST_F(HostileInputTest, SiblingPlayersOfOneFileEachShowAndRebuild) {
    const std::string markup = R"(<column var-count="0">
  <card @click="$count++"><text>Add one</text></card>
  <text @text="Taps: $count">-</text>
  <audio src="t.wav" title="Same"/>
  <audio src="t.wav" title="Same"/>
  <video src="v.mp4"/>
  <video src="v.mp4"/>
  <audio @show="$count > 0" src="t.wav" title="Same"/>
</column>)";
    auto players = [](toolkit::HeadlessHost& host, const std::string& key) {
        return toolkit::find::where(host,
                                    [&](const toolkit::Element& e) {
                                        return e.widget().key() &&
                                               e.widget().key()->toString().find(key) != std::string::npos;
                                    })
            .size();
    };
    std::size_t audio = 0, video = 0;
    auto result = renderRyxScreen(
        {".", markup},
        {.keepImage = false, .paint = false, .taps = {"Add one"}, .beforePaint = [&](toolkit::HeadlessHost& host) {
             audio = players(host, "audio_t.wav");
             video = players(host, "video_v.mp4");
         }});
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_NE(result.value().renderTree.find("\"Taps: 1\""), std::string::npos) << "the tap rebuilt the column";
    EXPECT_EQ(audio, 3u);
    EXPECT_EQ(video, 2u);
}

// Documents written from the tag table (every tag, odd attribute values, repeated siblings and
// ids, deep nesting) out of fixed choices: each renders to a laid-out first frame. The fuzz target
// of the same generator tries many more; these keep a few in every test run.
TEST_F(HostileInputTest, DocumentsFromTheTagTableRender) {
    std::mt19937 random(108);
    for (int document = 0; document < 24; ++document) {
        std::vector<std::uint8_t> bytes(512 + 64 * document);
        for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
        MarkupChoices choices(bytes.data(), bytes.size());
        const std::string markup = generateMarkup(choices);
        auto result = renderRyxScreen({".", markup}, {.keepImage = false, .keepRenderTree = false, .paint = false});
        EXPECT_TRUE(result.ok()) << "document " << document << ": " << result.error().message;
    }
}

// A loop around a loop of an empty body ran the inner loop's iterations the square of the bound
// times: an empty body counts nothing against the budget, and 60 bytes of two loops to 10,000 held
// the first frame for over a minute. An empty body is not run: the bytes handed out across bounds
// doubled from 100 to 1,600 grow with the outer loop (about sixteenfold), not 256 times.
TEST_F(HostileInputTest, ALoopOfLoopsOfEmptyBodiesCostsItsOuterIterations) {
    auto nestedLoops = [](std::size_t n) {
        const std::string to = std::to_string(n);
        return screen(R"(<@for each="i in 1 to )" + to + R"("><@repeat times=")" + to + R"("/></@for>)");
    };
    auto renderOnce = [](const std::string& markup) {
        EXPECT_TRUE(renderRyxScreen({".", markup},
                                    {.keepImage = false, .keepRenderTree = false, .paint = false, .settle = false})
                        .ok());
    };
    renderOnce(nestedLoops(1)); // what a first render of the process sets up is not counted
    const auto costs = ryx_markup::testing::doublingCosts(nestedLoops, 100, renderOnce);
    EXPECT_LE(double(costs[4].totalBytes) / double(costs[0].totalBytes), 32.0)
        << "handed out " << costs[0].totalBytes << " → " << costs[4].totalBytes;
}

// The generator's documents keep within their limits at every size, copies of siblings counted as
// what they write: 200 bytes of choices that copy a heading at each level of a chain wrote 500 KB of
// 27,000 headings past a limit of 400 elements and 128 KB, and held the fuzz target for seconds.
// The start tags and bytes are counted at limits doubled from 50 elements and 16 KB to 400 and 128 KB.
TEST_F(HostileInputTest, GeneratedDocumentsKeepWithinTheirLimits) {
    using namespace std::string_literals;
    const std::string copiedHeadings =
        "\001\011@Fai0SBA\001\011~F\245\357\001\011c"s + std::string(101, '\361') + "\341"s + std::string(8, '\361') +
        "\010"s + std::string(20, '\361') + "\031;\016\361\361\361\361\361\361\361\272"s + std::string(12, '\377') +
        "\001K\005\000Kai\326a~F\245\357\001\011\272\377\023\000\000\326aF\357\001\011\326"s;
    ASSERT_EQ(copiedHeadings.size(), 200u);
    std::vector<std::string> inputs{copiedHeadings};
    std::mt19937 random(109);
    for (int i = 0; i < 40; ++i) {
        std::string bytes(512, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        inputs.push_back(std::move(bytes));
    }
    // The element that crosses the byte limit still writes its own attributes and text: at most a
    // long value for each attribute of the largest tag and a long text.
    constexpr std::size_t kOneElementsTexts = 48 * 1024;
    for (std::size_t scale = 1; scale <= 8; scale *= 2) {
        const MarkupGeneratorLimits limits{.elements = 50 * scale, .bytes = 16 * 1024 * scale};
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            MarkupChoices choices(reinterpret_cast<const std::uint8_t*>(inputs[i].data()), inputs[i].size());
            const std::string markup = generateMarkup(choices, limits);
            // Every '<' of a value or a text is escaped: the rest open or close elements, three of
            // them the document's own app, screen and main.
            const std::size_t elements = count(markup, "<") - count(markup, "</") - 3;
            EXPECT_LE(elements, limits.elements) << "input " << i << " at " << limits.elements << " elements";
            EXPECT_LE(markup.size(), limits.bytes + kOneElementsTexts) << "input " << i << " at " << limits.bytes;
        }
    }
}

// A spinner never settles: the render settles it for its ten seconds of virtual time, a frame a
// step, so the frames counted follow the step (the render fuzz target's 100 ms steps make 100
// frames where the phone's 1/60 s made 600), and what waits two seconds still happens.
TEST_F(HostileInputTest, AScreenThatNeverSettlesTakesAFrameAStep) {
    const std::string markup = screen(R"(<progress-ring/><box remove-after="2s">brief</box>)");
    for (const double step : {1.0 / 60, 0.1}) {
        int frames = 0;
        bool removed = false;
        RyxRenderOptions options{
            .keepImage = false, .keepRenderTree = false, .paint = false, .settleFrameSeconds = step};
        options.beforePaint = [&](toolkit::HeadlessHost& host) {
            frames = host.frameCount();
            removed = !laidOutTextRect(host, "brief").has_value();
        };
        ASSERT_TRUE(renderRyxScreen({".", markup}, options).ok());
        const int steps = static_cast<int>(std::lround(10 / step));
        EXPECT_GE(frames, steps * 9 / 10) << "step " << step;
        EXPECT_LE(frames, steps + 5) << "step " << step;
        EXPECT_TRUE(removed) << "step " << step;
    }
}

// Documents the generated-documents fuzz target wrote that held their first frame for longer than
// the fuzzer waits: each renders to a laid-out first frame.
TEST_F(HostileInputTest, FoundGeneratedDocumentsRender) {
    // Headings of long texts with no space in a font of no size, copied many times over: the
    // layout broke each between its letters in time square in its length (over half a minute).
    const std::string longUnbrokenTexts(
        "d\004\366\366\366e\03255555555\0005555555555sensor.5\012*\004\3661&5555555555555555\366\366"
        "\366e\03255555555\000555555555\32559253448\012*\004\3661&55555555555555555555555555555555555"
        "555555555555555\3765\315\31255555555555555555555555\376555555555555*\0041\332\253\253\256TTT"
        "\000\000\310TTTTTTT\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000"
        "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000"
        "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000"
        "\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000"
        "\000\000\000\000\000\000\000TTT+TTTTTTTTTTTTTTT\240\240\240\240\240z\004",
        324);
    for (const std::string& input : {longUnbrokenTexts}) {
        MarkupChoices choices(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        const std::string markup = generateMarkup(choices);
        EXPECT_TRUE(renderRyxScreen({".", markup}, {.keepImage = false, .keepRenderTree = false, .paint = false}).ok());
    }
}

} // namespace
} // namespace talvoapps
