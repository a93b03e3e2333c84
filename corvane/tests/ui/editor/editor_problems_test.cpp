// The problems list: its summary, which fixes it offers (the host-template clash's though it is not
// safe), applying a fix and going to a finding on the field's value, and in the headless host the
// summary's icon, folding open, the rows' clicks and buttons, the folded state across reports, and
// its picture in both palettes.

#include "corvane/ui/editor/editor_problems.h"

#include "corvane/tests/tools/golden_picture.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/symbol_icon.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using talvo_core::RyxFix;
using talvo_core::RyxProblem;
using talvo_core::RyxReport;
using talvo_core::RyxSeverity;

// Builds one finding with the parts that vary between tests. Message and line are fixed, and
// because the line is always 1 the column follows from the offset: offset 4 gives column 5. Code
// and offset matter most to the host tests, since they find a row by the key
// "editor-problem-<offset>-<code>". Fix and hint stay empty unless passed.
RyxProblem finding(RyxSeverity severity, std::size_t offset, std::string code = "RYX110",
                   std::optional<RyxFix> fix = std::nullopt, std::optional<std::string> hint = std::nullopt) {
    return RyxProblem{.code = std::move(code),
                      .severity = severity,
                      .message = "Something is off here.",
                      .offset = offset,
                      .line = 1,
                      .column = offset + 1,
                      .hint = std::move(hint),
                      .fix = std::move(fix)};
}

// The two fixes cover the same range, 0 to 3, and differ in replacement, label and the last flag,
// which marks a fix as safe to apply. That flag is what the offering checks turn on.
const RyxFix kSafe{0, 3, "box", "use box", true};
const RyxFix kUnsafe{0, 3, "row", "use row", false};

TEST(EditorProblemsTest, SummaryAndOfferedFixes) {
    struct Row {
        std::vector<RyxProblem> problems;
        const char* summary;
    };
    // Errors and warnings count together as problems, and infos are left out as soon as there is
    // one: a warning with two infos reads "1 problem". Infos are counted, as notes, only when
    // nothing more severe is present. The rows also pin singular against plural.
    const Row rows[] = {
        {{}, "No problems"},
        {{finding(RyxSeverity::warning, 0), finding(RyxSeverity::info, 1), finding(RyxSeverity::info, 2)}, "1 problem"},
        {{finding(RyxSeverity::info, 1), finding(RyxSeverity::info, 2)}, "2 notes"},
        {{finding(RyxSeverity::info, 1)}, "1 note"},
        {{finding(RyxSeverity::error, 0), finding(RyxSeverity::warning, 1), finding(RyxSeverity::warning, 2)},
         "3 problems"},
    };
    for (const Row& row : rows) EXPECT_EQ(problemsSummary(RyxReport(row.problems)), row.summary);

    // An unsafe fix is refused under RYX110 but accepted under RYX060, so the code of the finding
    // decides the exception, not the fix itself. A RYX060 finding without a fix still offers
    // nothing.
    EXPECT_TRUE(fixOffered(finding(RyxSeverity::error, 0, "RYX110", kSafe)));
    EXPECT_FALSE(fixOffered(finding(RyxSeverity::error, 0, "RYX110", kUnsafe)));
    EXPECT_TRUE(fixOffered(finding(RyxSeverity::warning, 0, "RYX060", kUnsafe)));
    EXPECT_FALSE(fixOffered(finding(RyxSeverity::warning, 0, "RYX060")));
}

TEST(EditorProblemsTest, AFixAppliesOnlyWhileTheTextStillFitsIt) {
    // In UTF-16 units é takes index 4, the emoji 5 and 6, and the whole text is 12 long. The
    // ranges below depend on these positions, so editing the literal means recounting them.
    const toolkit::TextEditingValue value{"<bx>é😀</bx>", toolkit::TextSelection::collapsed(0)};
    const std::optional<toolkit::TextEditingValue> fixed = fixedValue(value, RyxFix{1, 3, "box", "use box", true});
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->text, "<box>é😀</bx>");
    // The caret lands after the inserted text: start 1 plus the three units of "box" is 4.
    EXPECT_EQ(fixed->selection, toolkit::TextSelection::collapsed(4));
    EXPECT_EQ(fixedValue(value, RyxFix{5, 7, "", "drop", true})->text, "<bx>é</bx>") << "UTF-16 offsets";
    // The range ends at 13, past the length of 12, so the result is nullopt and not a clamped
    // edit.
    EXPECT_EQ(fixedValue(value, RyxFix{8, 13, "x", "x", true}), std::nullopt) << "the text has become shorter";

    EXPECT_EQ(problemCaret(value, 0), toolkit::TextSelection::collapsed(0));
    EXPECT_EQ(problemCaret(value, 5), toolkit::TextSelection::collapsed(5));
    // Unlike a fix, a caret offset beyond the text is clamped to its end, here 12.
    EXPECT_EQ(problemCaret(value, 400), toolkit::TextSelection::collapsed(12));
}

class EditorProblemsHost : public testing::BundledFontsTest {
protected:
    // The strip, or an empty box in its place when `report` is none.
    void show(toolkit::HeadlessHost& host, const std::optional<RyxReport>& report) {
        // Both callbacks only record what they receive, so a test can tell a click on a row from a
        // click on a fix button. They capture the fixture, and the records add up over several
        // calls of show within one test.
        toolkit::WidgetPtr strip =
            report ? EditorProblems::make({.report = *report,
                                           .onGoTo = [this](std::size_t at) { went.push_back(at); },
                                           .onApplyFix = [this](const RyxFix& fix) { fixes.push_back(fix); }})
                   : toolkit::SizedBox::make({});
        host.pumpWidget(Talvo::themed(toolkit::Container::make({
            .color = Talvo::surface(),
            .child = toolkit::Column::make(
                {.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch, .children = {strip}}),
        })));
        host.pump();
    }
    // The colour of the summary line's first icon.
    toolkit::Color summaryIconColor(toolkit::HeadlessHost& host) {
        // Takes the first icon found, so it relies on the summary line coming before the rows. A
        // missing icon or an unset colour yields Color(0), which makes the comparison fail instead
        // of reading an empty result.
        auto icons = toolkit::find::byType<talvoapps::SymbolIcon>(host);
        if (icons.empty()) return toolkit::Color(0);
        return static_cast<const talvoapps::SymbolIcon&>(icons.front().widget()).args.color.value_or(toolkit::Color(0));
    }

    // One finding for each case of the list: an unsafe fix that is withheld, a safe one, the
    // RYX060 exception, and a note with only a hint. Offsets are distinct because the fix buttons
    // are keyed by offset alone.
    RyxReport mixed() {
        return RyxReport({finding(RyxSeverity::error, 4, "RYX001", kUnsafe),
                          finding(RyxSeverity::warning, 9, "RYX110", kSafe, "Write it as box."),
                          finding(RyxSeverity::warning, 12, "RYX060", RyxFix{12, 14, "@@{", "write @@{", false}),
                          finding(RyxSeverity::info, 30, "RYX302", std::nullopt, "Only a note.")});
    }

    std::vector<std::size_t> went;
    std::vector<RyxFix> fixes;
};

TEST_F(EditorProblemsHost, SummaryIconsFoldingRowsAndFixes) {
    toolkit::HeadlessHost host({520, 320});
    show(host, RyxReport());
    EXPECT_TRUE(testing::hasKey(host, "editor-problems-clean"));
    EXPECT_EQ(toolkit::find::text(host, "No problems").size(), 1u);

    show(host, RyxReport({finding(RyxSeverity::info, 0), finding(RyxSeverity::info, 3)}));
    EXPECT_EQ(toolkit::find::text(host, "2 notes").size(), 1u);
    EXPECT_EQ(summaryIconColor(host), Talvo::textMuted());

    show(host, mixed());
    EXPECT_EQ(toolkit::find::text(host, "3 problems").size(), 1u);
    // The report holds one error and two warnings, so the colour follows the highest severity and
    // not the most frequent one.
    EXPECT_EQ(summaryIconColor(host), Talvo::danger()) << "an error outranks more warnings";
    EXPECT_FALSE(testing::hasKey(host, "editor-problem-4-RYX001")) << "folded at first";

    testing::tapKey(host, "editor-problems-toggle");
    for (const char* key :
         {"editor-problem-4-RYX001", "editor-problem-9-RYX110", "editor-problem-12-RYX060", "editor-problem-30-RYX302"})
        EXPECT_TRUE(testing::hasKey(host, key)) << key;
    EXPECT_FALSE(testing::hasKey(host, "editor-problem-fix-4")) << "an unsafe fix has no button";
    // The 9 is the offset of the finding; the fix it carries starts at 0.
    EXPECT_TRUE(testing::hasKey(host, "editor-problem-fix-9"));
    EXPECT_TRUE(testing::hasKey(host, "editor-problem-fix-12")) << "the clash's fix is offered";

    testing::tapKey(host, "editor-problem-fix-12");
    // Stops the test here if nothing was recorded, since the next line reads the first element.
    ASSERT_EQ(fixes.size(), 1u);
    EXPECT_EQ(fixes[0].text, "@@{");
    EXPECT_TRUE(went.empty()) << "the button is not a click on the row";
    testing::tapKey(host, "editor-problem-30-RYX302");
    EXPECT_EQ(went, (std::vector<std::size_t>{30}));

    // A new report keeps the strip open; a strip that went away comes back folded.
    show(host, RyxReport({finding(RyxSeverity::warning, 2)}));
    EXPECT_TRUE(testing::hasKey(host, "editor-problem-2-RYX110"));
    // Passing no report puts an empty box where the strip was, which discards the strip and its
    // open state with it.
    show(host, std::nullopt);
    show(host, RyxReport({finding(RyxSeverity::warning, 2)}));
    EXPECT_FALSE(testing::hasKey(host, "editor-problem-2-RYX110"));
}

TEST_F(EditorProblemsHost, ListPicturesLightAndDark) {
    for (const auto& [name, palette] : {std::pair{"problems_list_light", &TalvoColors::light()},
                                        std::pair{"problems_list_dark", &TalvoColors::dark()}}) {
        // The palette must be set before show, which reads Talvo::surface() while it builds the
        // widgets.
        Talvo::setColors(*palette);
        // Each palette gets its own host, so the strip starts folded both times and the single tap
        // below opens it. With a shared host the second tap could fold it again.
        toolkit::HeadlessHost host({560, 170}, 2);
        show(host, mixed());
        testing::tapKey(host, "editor-problems-toggle");
        testing::checkGolden(host, name);
    }
}

} // namespace
} // namespace corvane
