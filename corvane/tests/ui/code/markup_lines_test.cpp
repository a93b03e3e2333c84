// The markup colouring kept line by line: after each edit the lines match those coloured from
// scratch, only the lines an edit reached are tokenised again, and colours and characters are
// answered by UTF-16 offset as the whole text's painted runs answer them.

#include "corvane/ui/code/markup_lines.h"

#include "base/utf16.h"
#include "corvane/ui/code/syntax_runs.h"
#include "corvane/ui/kit/talvo_colors.h"
#include "toolkit/text_input/text_editing.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

/// Each line as its pieces' texts and colours.
std::vector<std::string> described(const MarkupLines& lines) {
    std::vector<std::string> out;
    for (const auto& line : *lines.spans()) {
        std::string row;
        for (const toolkit::TextSpan& piece : line->children)
            row += piece.text + "#" + std::to_string(piece.style().color ? piece.style().color->value : 0) +
                   (piece.style().fontStyle ? "i" : "") + "|";
        out.push_back(row);
    }
    return out;
}

std::string numberedPage(int lines) {
    std::string text = "<app>\n";
    for (int i = 0; i < lines; ++i)
        text += "  <txt id=\"t" + std::to_string(i) + "\">é " + std::to_string(i) + "</txt>\n";
    return text + "</app>\n";
}

struct LineEdit {
    const char* what;
    std::size_t at;      // byte offset into the text before the edit
    std::size_t removed; // bytes removed there
    std::string inserted;
    std::size_t mostTokenised; // lines the edit may tokenise again
};

TEST(MarkupLinesTest, EditsColourOnlyTheLinesTheyReachAndMatchAFreshColouring) {
    const TalvoColors& palette = TalvoColors::dark();
    std::string text = numberedPage(100);
    MarkupLines kept;
    kept.update(text, palette);
    EXPECT_EQ(kept.tokenisedLastUpdate(), 103u) << "the app, its hundred lines, its end and the empty line behind";
    const std::size_t line50 = text.find("id=\"t50\"");
    const std::size_t end50 = text.find('\n', line50);
    const std::vector<LineEdit> edits = {
        {"a letter typed in one line", line50 + 4, 0, "x", 1},
        {"a letter deleted again", line50 + 4, 1, "", 1},
        {"a line broken in two", line50, 0, "\n", 2},
        {"the break joined again", line50, 1, "", 1},
        {"a comment opened: every line after it changes", line50, 0, "<!-- ", 100},
        {"the comment closed on the next line", text.find("\n", line50 + 5) + 1, 0, "-->", 2},
        {"the comment removed", line50, 5, "", 3},
        {"the closing mark removed", text.find("-->"), 3, "", 1},
        {"a value left open swallows the rest", line50 + 4, 0, "\"", 100},
        {"and closed again", line50 + 4, 1, "", 100},
        {"a value opened at a line's end goes on into the next", end50, 0, " <b style=\"", 100},
        {"its attribute renamed to one of the same colour", end50 + 4, 5, "class", 100},
        {"and to one of another colour, which its next lines take", end50 + 4, 5, "id", 100},
        {"the value removed", end50, 8, "", 100},
        {"the first line edited", 1, 0, "b", 1},
        {"the last line emptied", text.size() - 7, 6, "", 1},
        {"everything replaced", 0, text.size(), "<a>\n</a>", 2},
        {"all deleted", 0, 8, "", 1},
    };
    for (const LineEdit& edit : edits) {
        text.replace(std::min(edit.at, text.size()), edit.removed, edit.inserted);
        kept.update(text, palette);
        EXPECT_LE(kept.tokenisedLastUpdate(), edit.mostTokenised) << edit.what;
        MarkupLines fresh;
        fresh.update(text, palette);
        EXPECT_EQ(described(kept), described(fresh)) << edit.what;
        EXPECT_EQ(kept.longestLine(), fresh.longestLine()) << edit.what;
    }
    kept.update(text, palette);
    EXPECT_EQ(kept.tokenisedLastUpdate(), 0u) << "an unchanged text tokenises nothing";
}

TEST(MarkupLinesTest, AnswerColoursAndCharactersByUtf16Offset) {
    const TalvoColors& palette = TalvoColors::dark();
    const std::string text = "<a b='x'>😀é\n<!-- c\nd --></a>";
    MarkupLines lines;
    lines.update(text, palette);
    const PaintedRuns whole = PaintedRuns::ofMarkup(text, palette);
    const std::u16string units = base::toUtf16(text);
    for (std::size_t at = 0; at <= units.size() + 1; ++at) {
        const std::size_t end = std::min(at, units.size());
        const std::size_t lineBefore = end == 0 ? std::u16string::npos : units.rfind(u'\n', end - 1);
        EXPECT_EQ(lines.columnAt(at), end - (lineBefore == std::u16string::npos ? 0 : lineBefore + 1)) << at;
        const bool lineBreak = at < units.size() && units[at] == u'\n';
        if (lineBreak || at >= units.size()) {
            EXPECT_EQ(lines.colorAt(at), std::nullopt) << at;
            EXPECT_EQ(lines.characterAt(at), std::nullopt) << at;
            continue;
        }
        EXPECT_EQ(lines.characterAt(at), whole.characterAt(at)) << at;
        if (!base::isUnicodeSpace(*whole.characterAt(at))) {
            EXPECT_EQ(lines.colorAt(at), whole.colorAt(at)) << at;
        }
    }
    // Another palette colours every line anew.
    lines.update(text, TalvoColors::light());
    EXPECT_EQ(lines.tokenisedLastUpdate(), 3u);
    EXPECT_EQ(lines.colorAt(1), TalvoColors::light().synTagOpen);
}

// Keys typed within a line move the lines behind it by one shift for all, settled when a key
// lands in another line or the count of lines changes: under random edits every answer by
// offset is a fresh colouring's.
TEST(MarkupLinesTest, RandomEditsAnswerByOffsetAsAFreshColouring) {
    const TalvoColors& palette = TalvoColors::dark();
    static constexpr std::array<std::string_view, 6> kPieces = {"x", "é", "\n", "<b>", "😀", "\""};
    for (unsigned seed = 1; seed <= 8; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t below) { return std::size_t(random() % below); };
        std::string text = numberedPage(30);
        MarkupLines kept;
        kept.update(text, palette);
        std::size_t at = text.size() / 2;
        for (int edit = 0; edit < 200; ++edit) {
            // Mostly where the last key went, now and then somewhere else.
            if (pick(6) == 0) at = pick(text.size() + 1);
            while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
            if (pick(3) == 0 && at > 0) {
                std::size_t from = at - 1;
                while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
                text.erase(from, at - from);
                at = from;
            } else {
                const std::string_view piece = kPieces[pick(kPieces.size())];
                text.insert(at, piece);
                at += piece.size();
            }
            kept.update(text, palette);
            MarkupLines fresh;
            fresh.update(text, palette);
            const std::size_t units = base::utf16Length(text);
            for (std::size_t offset = 0; offset <= units; offset += 1 + pick(40)) {
                ASSERT_EQ(kept.columnAt(offset), fresh.columnAt(offset)) << "seed " << seed << ", edit " << edit;
                ASSERT_EQ(kept.characterAt(offset), fresh.characterAt(offset)) << "seed " << seed << ", edit " << edit;
                ASSERT_EQ(kept.colorAt(offset), fresh.colorAt(offset)) << "seed " << seed << ", edit " << edit;
            }
            ASSERT_EQ(described(kept), described(fresh)) << "seed " << seed << ", edit " << edit;
        }
    }
}

// Each list handed out says which lines it replaced of the lists before it, so that a field
// showing one of those compares only the lines around the change: under random edits (keys,
// pastes and cuts over several lines, a palette change now and then) every change named holds
// the same records outside it, and the lines equal at both ends found from it are those a
// comparison of the whole lists finds.
TEST(MarkupLinesTest, EachListNamesTheLinesItReplacedOfTheListsBeforeIt) {
    static constexpr std::array<std::string_view, 7> kPieces = {"x", "é", "\n", "<b>", "😀", "\"", "a\n<c k=\"\n"};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        auto pick = [&random](std::size_t below) { return std::size_t(random() % below); };
        std::string text = numberedPage(40);
        const TalvoColors* palette = &TalvoColors::dark();
        MarkupLines lines;
        lines.update(text, *palette);
        // The lists handed out lately, the newest last.
        std::deque<std::shared_ptr<const toolkit::LineSpans>> shown = {lines.spans()};
        std::size_t at = text.size() / 2;
        std::size_t merged = 0; // changes known through lists between
        for (int edit = 0; edit < 150; ++edit) {
            const std::string trace = "seed " + std::to_string(seed) + ", edit " + std::to_string(edit);
            if (pick(40) == 0) palette = palette == &TalvoColors::dark() ? &TalvoColors::light() : &TalvoColors::dark();
            if (pick(5) == 0) at = pick(text.size() + 1);
            while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
            std::size_t cut = pick(4) == 0 ? pick(120) : pick(2);
            cut = std::min(cut, text.size() - at);
            while (at + cut < text.size() && (static_cast<unsigned char>(text[at + cut]) & 0xC0) == 0x80) ++cut;
            std::string pasted;
            for (std::size_t piece = pick(3); piece > 0; --piece) pasted += kPieces[pick(kPieces.size())];
            text.replace(at, cut, pasted);
            at += pasted.size();
            lines.update(text, *palette);
            const std::shared_ptr<const toolkit::LineSpans> now = lines.spans();
            if (now != shown.back()) shown.push_back(now);
            if (shown.size() > 12) shown.pop_front();
            for (std::size_t k = 0; k + 1 < shown.size(); ++k) {
                const toolkit::LineSpans& before = *shown[k];
                const std::optional<toolkit::LineChange> change = now->changeSince(before);
                // The list just before is always known, unless every line was coloured anew.
                if (k + 2 == shown.size() && !change) {
                    for (std::size_t i = 0; i < std::min(before.size(), now->size()); ++i)
                        ASSERT_NE(before.record(i).get(), now->record(i).get()) << trace << ", line " << i;
                }
                if (!change) continue;
                if (k + 2 < shown.size()) ++merged;
                const std::size_t old = before.size(), count = now->size();
                ASSERT_LE(change->first + change->removed, old) << trace;
                ASSERT_EQ(old - change->removed, count - change->added) << trace;
                for (std::size_t i = 0; i < change->first; ++i)
                    ASSERT_EQ(before.record(i).get(), now->record(i).get()) << trace;
                for (std::size_t i = change->first + change->removed; i < old; ++i)
                    ASSERT_EQ(before.record(i).get(), now->record(i + change->added - change->removed).get()) << trace;
                auto same = [&](std::size_t i, std::size_t j) { return before.record(i) == now->record(j); };
                const toolkit::text_editing::EqualEnds all = toolkit::text_editing::equalEnds(old, count, same);
                const toolkit::text_editing::EqualEnds around = toolkit::text_editing::equalEnds(
                    old, count, {change->first, old - change->first - change->removed}, same);
                EXPECT_EQ(around.prefix, all.prefix) << trace << ", " << shown.size() - 1 - k << " lists back";
                EXPECT_EQ(around.suffix, all.suffix) << trace << ", " << shown.size() - 1 - k << " lists back";
            }
            if (HasFailure()) return;
        }
        EXPECT_GT(merged, 0u) << "seed " << seed;
    }
}

} // namespace
} // namespace corvane
