// The preview's screen-link rewrite kept across edits: under random edits that make and break
// ".htm" links at the edit's edges, the text given on is always `normalizeScreenLinks` of the
// text, and the text itself, uncopied, wherever it holds no ".htm".

#include "base/utf16.h"
#include "corvane/services/ai/project/screen_links.h"
#include "corvane/ui/preview/screen_linked_text.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

namespace corvane {
namespace {

constexpr std::array<std::string_view, 13> kPieces = {".",       "h",  "t",           "m", "l",  "H",  "M",
                                                      "file:/a", "\"", " action=\"b", "x", "\n", ".ht"};

TEST(ScreenLinkedText, FollowsEditsAsTheWholeRewriteWould) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t below) { return std::size_t(random() % below); };
        ScreenLinkedText linked;
        std::string text = "<app>\n  <button action=\"go\">Go</button>\n</app>\n";
        SharedText spare;
        SharedText shown = SharedText::recycled(spare, text);
        for (int edit = 0; edit < 300; ++edit) {
            const std::size_t at = pick(text.size() + 1);
            if (pick(3) == 0 && at < text.size()) {
                text.erase(at, 1 + pick(std::min<std::size_t>(4, text.size() - at)));
            } else {
                text.insert(at, kPieces[pick(kPieces.size())]);
            }
            // The snapshot two edits back is written over, as the code field's are.
            SharedText before = shown;
            shown = SharedText::recycled(spare, text);
            spare = std::move(before);
            const SharedText given = linked.of(shown);
            const std::string expected = normalizeScreenLinks(text);
            ASSERT_EQ(given.str(), expected) << "seed " << seed << ", edit " << edit << ": " << text;
            // Shared exactly when no ".htm" is left to look at.
            ASSERT_EQ(given.shares(shown), !mentionsHtml(text)) << text;
        }
    }
}

// A long text is held in pieces, and an edit next to a piece's edge is read across it.
TEST(ScreenLinkedText, FollowsEditsOfALongTextInPieces) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t below) { return std::size_t(random() % below); };
        ScreenLinkedText linked;
        std::string text;
        while (text.size() < SharedText::kPiecedFrom + SharedText::kPieceBytes)
            text += "  <button action=\"go\">Go " + std::to_string(text.size()) + "</button>\n";
        SharedText spare;
        SharedText shown = SharedText::edited(SharedText(text), text, {text.size(), 0}, spare);
        for (int edit = 0; edit < 80; ++edit) {
            // Every other edit lands on a piece's edge, where the bytes around it lie in two pieces.
            const std::size_t edge = (1 + pick(8)) * SharedText::kPieceBytes - pick(3);
            const std::size_t at = edit % 2 == 0 ? std::min(edge, text.size()) : pick(text.size() + 1);
            const std::string before = text;
            if (pick(3) == 0 && at < text.size()) {
                text.erase(at, 1 + pick(std::min<std::size_t>(4, text.size() - at)));
            } else {
                text.insert(at, kPieces[pick(kPieces.size())]);
            }
            const std::size_t prefix = base::commonPrefixLength(before, text);
            const std::size_t suffix =
                base::commonSuffixLength(before, text, std::min(before.size(), text.size()) - prefix);
            shown = SharedText::edited(shown, text, {prefix, suffix}, spare);
            ASSERT_TRUE(shown.pieced());
            const SharedText given = linked.of(shown);
            ASSERT_EQ(given.str(), normalizeScreenLinks(text)) << "seed " << seed << ", edit " << edit;
            ASSERT_EQ(given.shares(shown), !mentionsHtml(text)) << "seed " << seed << ", edit " << edit;
        }
    }
}

} // namespace
} // namespace corvane
