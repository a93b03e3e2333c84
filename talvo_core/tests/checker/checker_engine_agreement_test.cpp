// The checker's prediction of the engine's element tree, laid beside the engine's own parse of the
// same text: for the golden samples, the bench page and a generated corpus, both trees hold the same
// elements at the same depths under the same parents.

#include "talvo_core/src/checker/checker_elements.h"
#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/language/checker_tables.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvoapps/src/document/markup_node.h"
#include "talvoapps/src/document/tag_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

namespace talvo_core {
namespace {

// The engine's parse as records, walked as the comparison walks its own: with an explicit stack,
// the implicit tbody transparent, a branch separator's children at its own depth.
std::vector<EngineElement> engineTree(std::string_view text) {
    const talvoapps::MarkupNode root = talvoapps::TagManager::parseFragment(Checker::engineInput(text));
    std::vector<EngineElement> records;
    struct Visit {
        const talvoapps::MarkupNode* node;
        std::size_t depth;
        std::optional<std::string> parent;
    };
    std::vector<Visit> stack;
    auto push = [&](const talvoapps::MarkupNode& node, std::size_t depth, const std::optional<std::string>& parent) {
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            if (it->kind == talvoapps::MarkupNode::Kind::element) stack.push_back({&*it, depth, parent});
        }
    };
    const bool wroteTbody = text.find("<tbody") != std::string_view::npos;
    push(root, 0, std::nullopt);
    while (!stack.empty()) {
        const Visit visit = stack.back();
        stack.pop_back();
        const std::string& tag = visit.node->name;
        if (tag == "script") continue;
        if (tag == "tbody" && visit.parent == "table" && !wroteTbody) {
            push(*visit.node, visit.depth, visit.parent);
            continue;
        }
        records.push_back({tag, visit.depth, visit.parent});
        if (separators().contains(tag)) {
            push(*visit.node, visit.depth, visit.parent);
        } else {
            push(*visit.node, visit.depth + 1, tag);
        }
    }
    return records;
}

std::string describe(const std::vector<EngineElement>& records) {
    std::string out;
    for (const EngineElement& record : records) {
        out += std::string(record.depth * 2, ' ') + record.tag + " in " + record.parent.value_or("(top)") + "\n";
    }
    return out;
}

void expectAgreement(std::string_view text) {
    const bool wroteTbody = text.find("<tbody") != std::string_view::npos;
    EXPECT_EQ(describe(engineElements(Checker::engineInput(text), !wroteTbody)), describe(engineTree(text))) << text;
}

TEST(CheckerEngineAgreement, GoldenSamples) {
    const std::filesystem::path folder = std::filesystem::path(base::testing::sourceDir()) / "talvoapps/tests/golden";
    std::size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".ryx") continue;
        auto text = base::readFile(entry.path());
        ASSERT_TRUE(text) << entry.path();
        expectAgreement(*text);
        // The engine renders each sample whole, so the checker finds no error in it.
        std::vector<RyxProblem> errors;
        for (const RyxProblem& problem : checkRyx(*text).problems())
            if (problem.severity == RyxSeverity::error) errors.push_back(problem);
        EXPECT_EQ(talvo_core::describe(RyxReport(std::move(errors))), "") << entry.path().filename();
        ++checked;
    }
    const auto bench =
        base::readFile(std::filesystem::path(base::testing::sourceDir()) / "talvoapps/bench/phone_home.ryx");
    ASSERT_TRUE(bench);
    expectAgreement(*bench);
    EXPECT_GT(checked, 0u);
}

// A small document of nested, misnested and stray tags: HTML's own and the engine's (unknown to
// the parser), void elements plain and self-closed, and <p> elements that blocks close.
std::string generatedDocument(std::mt19937& random) {
    static constexpr std::string_view kTags[] = {"div",    "p",  "span", "b",    "i",     "ul",   "li",     "table",
                                                 "tr",     "td", "row",  "card", "stack", "text", "my-tag", "button",
                                                 "column", "h1", "form", "a",    "list",  "item", "@if",    "@each"};
    static constexpr std::string_view kVoids[] = {"br", "img", "input", "hr", "image"};
    auto pick = [&random](const auto& set) { return std::string(set[random() % std::size(set)]); };
    std::string out;
    std::vector<std::string> open;
    const unsigned steps = 4 + random() % 40;
    for (unsigned step = 0; step < steps; ++step) {
        switch (random() % 10) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const std::string tag = pick(kTags);
            out += "<" + tag + (random() % 3 == 0 ? " id=\"x\">" : ">");
            open.push_back(tag);
            break;
        }
        case 4:
        case 5:
            if (!open.empty()) {
                out += "</" + open.back() + ">";
                open.pop_back();
            }
            break;
        case 6: // an end tag of an element opened further out
            if (open.size() > 1) {
                const std::size_t at = random() % (open.size() - 1);
                out += "</" + open[at] + ">";
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(at), open.end());
            }
            break;
        case 7: out += "</" + pick(kTags) + ">"; break; // most likely stray
        case 8: out += "<" + pick(kVoids) + (random() % 2 ? "/>" : ">"); break;
        default: out += random() % 2 ? "t" : "<" + pick(kTags) + "/>"; break;
        }
    }
    while (!open.empty() && random() % 4 != 0) {
        out += "</" + open.back() + ">";
        open.pop_back();
    }
    return out;
}

TEST(CheckerEngineAgreement, GeneratedCorpus) {
    std::mt19937 random(20240611);
    for (int i = 0; i < 400; ++i) expectAgreement(generatedDocument(random));
}

} // namespace
} // namespace talvo_core
