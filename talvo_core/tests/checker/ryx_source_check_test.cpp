#include "talvo_core/src/checker/ryx_source_check.h"

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/ryx_project.h"
#include "talvo_core/src/project/host_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvo_core {
namespace {

const HostLanguage& blade() { return *hostLanguageById("blade"); }

std::vector<std::string> lines(const RyxReport& report) {
    std::vector<std::string> out;
    for (const RyxProblem& problem : report.problems()) out.push_back(problem.toString());
    return out;
}

const RyxProblem* find(const RyxReport& report, std::string_view code) {
    for (const RyxProblem& problem : report.problems()) {
        if (problem.code == code) return &problem;
    }
    return nullptr;
}

TEST(HostTemplateCheck, AnAtTagClashIsReportedWithItsFixAndCheckedAsFixed) {
    const std::string text =
        "<app>\n<screen>\n<@foreach items=\"$rows\" as=\"row\">\n<p>x</p>\n</@foreach>\n</screen>\n</app>\n";
    RyxReport report = checkHostTemplate(blade(), text);
    std::vector<const RyxProblem*> clashes;
    for (const RyxProblem& problem : report.problems()) {
        if (problem.code == "RYX060") clashes.push_back(&problem);
    }
    ASSERT_EQ(clashes.size(), 2u) << describe(report);
    const RyxProblem& open = *clashes[0];
    EXPECT_EQ(open.severity, RyxSeverity::warning);
    EXPECT_EQ(open.line, 3u);
    EXPECT_EQ(open.column, 1u);
    EXPECT_EQ(open.hint, "Write <@@foreach (Blade sends it as RYX).");
    ASSERT_TRUE(open.fix);
    EXPECT_EQ(text.substr(open.fix->start, open.fix->end - open.fix->start), "<@foreach");
    EXPECT_EQ(open.fix->text, "<@@foreach");
    EXPECT_EQ(open.fix->label, "write <@@foreach");
    EXPECT_FALSE(open.fix->safe);
    // The element is checked as the app gets it once fixed: no broken or stray tags.
    for (const RyxProblem& problem : report.problems()) EXPECT_EQ(problem.code, "RYX060") << problem.toString();
}

TEST(HostTemplateCheck, TheShowNoticeIsInfoWithABuiltHintAndNoFix) {
    RyxReport report = checkHostTemplate(blade(), "<app><screen><p @@show=\"1\">x</p></screen></app>");
    const RyxProblem* notice = find(report, "RYX060");
    ASSERT_NE(notice, nullptr) << describe(report);
    EXPECT_EQ(notice->severity, RyxSeverity::info);
    EXPECT_EQ(notice->hint, "Write @@@show (Blade sends it as RYX).");
    EXPECT_FALSE(notice->fix);
}

TEST(HostTemplateCheck, FindingsOnHostCodeAreDroppedAndTheRestKeepTheirPlace) {
    // An unknown tag built by the host is not reported; one after three expressions keeps its column.
    const std::string text = "<app><screen>\n<{{ $tag }}>\n{{ $a }}{{ $b }}{{ $c }}<buton>x</buton>\n</screen></app>";
    RyxReport report = checkHostTemplate(blade(), text);
    std::vector<const RyxProblem*> unknown;
    for (const RyxProblem& problem : report.problems()) {
        if (problem.code == "RYX101") unknown.push_back(&problem);
    }
    ASSERT_EQ(unknown.size(), 1u) << describe(report);
    EXPECT_EQ(unknown[0]->line, 3u);
    EXPECT_EQ(unknown[0]->column, 25u);
    EXPECT_EQ(unknown[0]->offset, text.find("<buton>"));
}

TEST(HostTemplateCheck, AFixThatEndsAtHostCodeIsDroppedAndItsFindingKept) {
    // The stray </b> would be removed up to where the expression begins.
    const std::string text = "<app><screen><p></b>{{ $x }}</p></screen></app>";
    RyxReport plain = checkRyx("<app><screen><p></b>xxxxxxxx</p></screen></app>");
    const RyxProblem* stray = nullptr;
    for (const RyxProblem& problem : plain.problems()) {
        if (problem.fix && problem.fix->end == text.find("{{")) stray = &problem;
    }
    ASSERT_NE(stray, nullptr) << describe(plain);
    RyxReport report = checkHostTemplate(blade(), text);
    const RyxProblem* kept = find(report, stray->code);
    ASSERT_NE(kept, nullptr) << describe(report);
    EXPECT_EQ(kept->offset, stray->offset);
    EXPECT_FALSE(kept->fix);
}

TEST(HostTemplateCheck, AFindingAfterPreAppliedFixesIsPlacedInTheTemplate) {
    // Each fix makes the text one character longer; the unknown tag behind them stays where it was written.
    const std::string text = "<app><screen><@if x=\"1\"></@if><buton>x</buton></screen></app>";
    RyxReport report = checkHostTemplate(blade(), text);
    const RyxProblem* unknown = find(report, "RYX101");
    ASSERT_NE(unknown, nullptr) << describe(report);
    EXPECT_EQ(unknown->offset, text.find("<buton>"));
    EXPECT_EQ(unknown->column, text.find("<buton>") + 1);
    ASSERT_TRUE(unknown->fix);
    EXPECT_EQ(unknown->fix->start, text.find("buton"));
    EXPECT_EQ(unknown->fix->end, text.find("buton") + 5);
}

TEST(RyxSourceCheck, JsxCommentsAreBlankedAndPositionsKept) {
    EXPECT_EQ(jsxRyx("a{/* b\nc */}d{/* open"), "a     \n     d{/* open");
    const std::string text = "<app><screen>{/* one\ntwo */}<buton>x</buton></screen></app>";
    RyxReport report = checkRyxSource("page.jsx", text);
    const RyxProblem* unknown = find(report, "RYX101");
    ASSERT_NE(unknown, nullptr) << describe(report);
    EXPECT_EQ(unknown->line, 2u);
    EXPECT_EQ(unknown->column, 8u);
}

TEST(RyxSourceCheck, TemplatesAndJsxAreCheckedAsRemoteAndPlainFilesAsGiven) {
    // A reading of an id no page declares is judged across the pages only when no markup comes
    // from elsewhere.
    const std::string text = "<app><screen><button action=\"#other.toggle\">Go</button></screen></app>";
    RyxProject pages;
    pages.pages = RyxProject::Names{"home"};
    RyxProject remote = pages;
    remote.remote = true;
    const std::vector<std::string> plain = lines(checkRyxSource("a.ryx", text, {}, {}, &pages));
    EXPECT_EQ(plain, lines(checkRyx(text, {}, &pages)));
    EXPECT_NE(plain, lines(checkRyx(text, {}, &remote)));
    EXPECT_EQ(lines(checkRyxSource("a.jsx", text, {}, {}, &pages)), lines(checkRyx(text, {}, &remote)));
    EXPECT_EQ(lines(checkRyxSource("a.html", text, std::string("twig"), {}, &pages)),
              lines(checkRyx(text, {}, &remote)));
}

} // namespace
} // namespace talvo_core
