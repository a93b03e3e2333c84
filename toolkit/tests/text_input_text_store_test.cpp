// The controller's text in pieces against a plain string: random replacements small and large (a
// key, a paste, a cut across many pieces), with earlier snapshots of the pieces held (an edit must
// leave them as they were), and the controller itself under random edits, whole values set, undo
// and redo, its text, selection, line index, change ends and the steps of a key from the caret as
// a plain value gives them.

#include "base/utf16.h"
#include "toolkit/text_input/text_editing.h"
#include "toolkit/text_input/text_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace toolkit {
namespace {

/// Random text of `size` bytes or so: ASCII words, line breaks, two- and three-byte letters and
/// four-byte ones (surrogate pairs in UTF-16).
std::string textOfAbout(std::mt19937& random, std::size_t size) {
    static const char* const kBits[] = {"a", "bc", " ", "\n", "é", "—", "😀", "xyz", "<box>", "\n\n"};
    std::string text;
    while (text.size() < size) text += kBits[random() % std::size(kBits)];
    return text;
}

std::size_t randomAmount(std::mt19937& random) {
    const unsigned kind = random() % 16;
    if (kind == 0) return random() % 40000; // across pieces
    if (kind < 3) return random() % 300;
    return random() % 4;
}

std::string joined(const std::vector<TextPieces::Piece>& pieces) {
    std::string text;
    for (const auto& piece : pieces) text += *piece;
    return text;
}

struct PiecesCase {
    std::uint32_t seed;
    std::size_t startBytes;
};

TEST(TextStore, PiecesHoldWhatAPlainStringHoldsAndLeaveHeldSnapshotsAlone) {
    const PiecesCase cases[] = {{1, 0}, {2, 100}, {3, 60000}, {4, 70000}, {5, 300000}};
    for (const PiecesCase& c : cases) {
        std::mt19937 random(c.seed);
        std::string plain = textOfAbout(random, c.startBytes);
        TextPieces pieces(plain);
        // Earlier snapshots, each with the text it had.
        std::vector<std::pair<std::vector<TextPieces::Piece>, std::string>> held;
        for (int step = 0; step < 400; ++step) {
            const std::string where = "seed " + std::to_string(c.seed) + ", step " + std::to_string(step);
            const std::size_t from = random() % (plain.size() + 1);
            const std::size_t count = std::min(randomAmount(random), plain.size() - from);
            const std::string replacement = textOfAbout(random, randomAmount(random));
            if (random() % 4 == 0) held.emplace_back(pieces.pieces(), plain);
            if (held.size() > 6) held.erase(held.begin());
            plain.replace(from, count, replacement);
            pieces.replace(from, count, replacement);
            ASSERT_EQ(pieces.size(), plain.size()) << where;
            for (const auto& piece : pieces.pieces()) ASSERT_FALSE(piece->empty()) << where;
            if (plain.size() < TextPieces::kPiecedFrom) ASSERT_LE(pieces.pieces().size(), 1u) << where;
            std::string whole;
            pieces.joinInto(whole);
            ASSERT_EQ(whole, plain) << where;
            for (const auto& [snapshot, text] : held) ASSERT_EQ(joined(snapshot), text) << where;
            if (!plain.empty()) {
                const std::size_t at = random() % plain.size();
                ASSERT_EQ(pieces.byteAt(at), plain[at]) << where;
            }
            const std::size_t windowFrom = random() % (plain.size() + 1);
            const std::size_t windowCount = randomAmount(random);
            std::string scratch;
            ASSERT_EQ(pieces.window(windowFrom, windowCount, scratch), plain.substr(windowFrom, windowCount)) << where;
            // Against the text before the last snapshot: ends as the plain compare finds them.
            const std::string& other = held.empty() ? plain : held.back().second;
            const std::size_t prefix = pieces.commonPrefix(other);
            ASSERT_EQ(prefix, base::commonPrefixLength(plain, other)) << where;
            const std::size_t limit = std::min(plain.size(), other.size()) - prefix;
            ASSERT_EQ(pieces.commonSuffix(other, limit), base::commonSuffixLength(plain, other, limit)) << where;
        }
    }
}

/// A UTF-16 offset somewhere in (or a little past) a text of `length` units.
int randomOffset(std::mt19937& random, int length) { return int(random() % std::uint32_t(length + 3)); }

/// The word steps, the word deletion, the line's ends and the word from `offset`, read by the
/// controller around the offset, as the whole value gives them.
void expectWordStepsAsInTheWholeValue(const TextEditingController& controller, const TextEditingValue& plain,
                                      int offset, bool forward, const std::string& where) {
    ASSERT_EQ(controller.wordDeletionRange(forward), text_editing::deletionRange(plain, forward, true))
        << where << ", forward " << forward;
    ASSERT_EQ(controller.nextWordBoundary(offset, forward), text_editing::nextWordBoundary(plain, offset, forward))
        << where << ", offset " << offset << ", forward " << forward;
    ASSERT_EQ(controller.lineBoundary(offset, forward), text_editing::lineBoundary(plain, offset, forward))
        << where << ", offset " << offset << ", forward " << forward;
    const TextRange word = controller.wordAt(offset), whole = text_editing::wordAt(plain, offset);
    ASSERT_EQ(word.start, whole.start) << where << ", offset " << offset;
    ASSERT_EQ(word.end, whole.end) << where << ", offset " << offset;
}

TEST(TextStore, ControllerFollowsAPlainValueUnderRandomEditsUndoAndRedo) {
    for (const std::uint32_t seed : {11u, 12u, 13u}) {
        std::mt19937 random(seed);
        TextEditingValue plain;
        plain.text = textOfAbout(random, seed == 11 ? 500 : 120000);
        plain.selection = TextSelection::collapsed(plain.length());
        TextEditingController controller(plain.text);
        TextEditingHistory history;
        for (int step = 0; step < 300; ++step) {
            const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            const int length = plain.length();
            const unsigned kind = random() % 10;
            const TextEditingValue before = plain;
            if (kind < 6) {
                // A key, a deletion or a paste over a range (maybe reversed, past the end or inside
                // a surrogate pair).
                const TextRange range{randomOffset(random, length), randomOffset(random, length)};
                const std::string replacement = textOfAbout(random, randomAmount(random) % 200);
                const bool changed = controller.replaceText(range, replacement);
                const TextEditingValue replaced = plain.replaced(range, replacement).clamped();
                ASSERT_EQ(changed, replaced.text != plain.text) << where;
                plain = replaced;
                history.record(before, plain, TextEditKind::other);
            } else if (kind == 6) {
                // A whole value set, changed in the middle.
                TextEditingValue value = plain;
                const std::size_t at = random() % (value.text.size() + 1);
                value.text.insert(at, textOfAbout(random, randomAmount(random) % 50));
                value.selection = {randomOffset(random, length), randomOffset(random, length)};
                controller.setValue(value);
                plain = value.clamped();
                history.record(before, plain, TextEditKind::other);
            } else if (kind == 7) {
                controller.setSelection({randomOffset(random, length), randomOffset(random, length)});
                plain.selection = controller.selection();
            } else {
                const auto value = kind == 8 ? history.undo(plain) : history.redo(plain);
                if (!value) continue;
                controller.setValue(*value);
                plain = value->clamped();
            }
            ASSERT_EQ(controller.lineIndex().bytes(), plain.text.size()) << where;
            ASSERT_EQ(int(controller.lineIndex().units()), plain.length()) << where;
            ASSERT_EQ(controller.selection(), plain.selection) << where;
            ASSERT_EQ(controller.composing(), plain.composing) << where;
            if (before.text != plain.text) {
                const TextEditingController::TextChanges& changes = controller.textChanges();
                const std::size_t prefix = base::commonPrefixLength(before.text, plain.text);
                ASSERT_EQ(changes.prefix, prefix) << where;
                ASSERT_EQ(changes.suffix,
                          base::commonSuffixLength(before.text, plain.text,
                                                   std::min(before.text.size(), plain.text.size()) - prefix))
                    << where;
            }
            // The steps a key takes from the caret, read in the lines around it, as in the whole value.
            for (const bool forward : {false, true}) {
                ASSERT_EQ(controller.characterDeletionRange(forward), text_editing::deletionRange(plain, forward))
                    << where;
                const int offset = randomOffset(random, plain.length());
                ASSERT_EQ(controller.nextCharacter(offset, forward),
                          text_editing::nextCharacter(plain, offset, forward))
                    << where << ", offset " << offset;
                expectWordStepsAsInTheWholeValue(controller, plain, offset, forward, where);
            }
            // The joined text is asked for now and then, so that edits also follow edits unjoined.
            if (random() % 3 == 0) {
                ASSERT_EQ(controller.text(), plain.text) << where;
                ASSERT_EQ(controller.value(), plain) << where;
                const TextLineIndex index(plain.text);
                ASSERT_EQ(controller.lineIndex().lineCount(), index.lineCount()) << where;
                const std::size_t line = random() % index.lineCount();
                ASSERT_EQ(controller.lineIndex().lineStart(line).byte, index.lineStart(line).byte) << where;
                ASSERT_EQ(controller.lineIndex().lineStart(line).unit, index.lineStart(line).unit) << where;
            }
        }
        ASSERT_EQ(controller.value(), plain) << "seed " << seed;
    }
}

// Word steps that reach past the lines around the caret: over runs of blank and indented lines
// (many more than the lines first read), to the text's ends, and across surrogate pairs and
// malformed bytes; every offset of each text is tried both ways.
TEST(TextStore, WordStepsReadAroundTheCaretAsInTheWholeText) {
    std::string blank;
    for (int i = 0; i < 70; ++i) blank += i % 3 == 0 ? "  \n" : "\n";
    const std::string texts[] = {
        "",
        "word",
        "\n\n\n",
        "alpha" + blank + "beta",
        blank + "beta" + blank,
        "a.b" + blank + "(\xF0\x9F\x98\x80x)" + blank + "\xC3\n\x80 \xE2\x80",
        std::string(500, '\n') + "end",
    };
    for (const std::string& text : texts) {
        TextEditingController controller(text);
        const TextEditingValue plain{text, TextSelection::collapsed(0)};
        const int length = plain.length();
        for (int offset = -1; offset <= length + 1; ++offset) {
            controller.setSelection(TextSelection::collapsed(offset));
            const TextEditingValue at{text, controller.selection()};
            const std::string where = "text of " + std::to_string(text.size()) + " bytes";
            for (const bool forward : {false, true})
                expectWordStepsAsInTheWholeValue(controller, at, offset, forward, where);
        }
    }
}

} // namespace
} // namespace toolkit
