// The checker's prediction of the engine's element tree, laid beside the engine's own parse of the
// same text: for the golden samples and the bench page, both trees hold the same elements at the
// same depths under the same parents.

#include "talvo_core/src/checker_elements.h"
#include "talvo_core/src/checker_tables.h"

#include "base/files.h"
#include "base/tests/test_paths.h"
#include "talvoapps/src/document/markup_node.h"
#include "talvoapps/src/document/tag_manager.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        ++checked;
    }
    const auto bench =
        base::readFile(std::filesystem::path(base::testing::sourceDir()) / "talvoapps/bench/phone_home.ryx");
    ASSERT_TRUE(bench);
    expectAgreement(*bench);
    EXPECT_GT(checked, 0u);
}

} // namespace
} // namespace talvo_core
