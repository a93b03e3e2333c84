#include "toolkit/text_input/line_index.h"

#include "base/utf16.h"
#include "toolkit/text_input/text_editing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace toolkit {
namespace {

// Pieces of text, malformed bytes among them: an edit may cut a code point in two or join two
// halves into one, and a break may come or go.
const std::vector<std::string> kPieces = {
    "a",    "bc ",  "\n",       "\n\n",     "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
    "\xC3", "\x80", "\xE2\x80", "\xC0\xAF", "\xFF",     "\xA9",         "\x98\x80",         "x\ny"};

std::string randomText(std::mt19937& random, int most) {
    std::string text;
    const int count = static_cast<int>(random() % static_cast<unsigned>(most + 1));
    for (int i = 0; i < count; ++i) text += kPieces[random() % kPieces.size()];
    return text;
}

/// Every line start of `index` and its lengths, as a fresh index of `text` has them.
void expectIndexes(const TextLineIndex& index, const std::string& text, const std::string& where) {
    const TextLineIndex fresh(text);
    ASSERT_EQ(index.bytes(), text.size()) << where;
    ASSERT_EQ(index.units(), base::utf16Length(text)) << where;
    ASSERT_EQ(index.lineCount(), fresh.lineCount()) << where;
    for (std::size_t line = 0; line < fresh.lineCount(); ++line) {
        ASSERT_EQ(index.lineStart(line).byte, fresh.lineStart(line).byte) << where << ", line " << line;
        ASSERT_EQ(index.lineStart(line).unit, fresh.lineStart(line).unit) << where << ", line " << line;
    }
    // The fresh index against the text itself: a line starts after each break, at the UTF-16
    // count of the bytes before it.
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\n') continue;
        ASSERT_EQ(fresh.lineStart(line).byte, at + 1) << where;
        ASSERT_EQ(fresh.lineStart(line).unit, base::utf16Length(text.substr(0, at + 1))) << where;
        ++line;
    }
}

// The controller's line index follows random edits of random bytes, each replacing a random
// byte range (through the middle of code points too), and undo steps back to earlier texts; the
// offsets found through it are those of the full index.
TEST(TextLineIndex, FollowsRandomEditsAndUndoAsAFreshIndex) {
    std::mt19937 random(71);
    for (int round = 0; round < 200; ++round) {
        TextEditingController controller(randomText(random, 30));
        std::vector<std::string> undo;
        for (int step = 0; step < 40; ++step) {
            const std::string& text = controller.text();
            std::string next;
            if (!undo.empty() && random() % 4 == 0) {
                next = undo.back();
                undo.pop_back();
            } else {
                const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
                const std::size_t length = random() % (text.size() - from + 1);
                next = text.substr(0, from) + randomText(random, 3) + text.substr(from + length);
                undo.push_back(text);
            }
            const std::string where = "round " + std::to_string(round) + ", step " + std::to_string(step);
            controller.setValue({next, TextSelection::collapsed(0)});
            ASSERT_EQ(controller.text(), next) << where;
            expectIndexes(controller.lineIndex(), next, where);

            // Offsets through the index, as the full index has them: a deletion before a random
            // offset, and typing over a random range.
            const base::Utf16Index full(next);
            const int units = static_cast<int>(full.utf16Length());
            const int caret = units == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(units + 2));
            const TextEditingValue at{next, TextSelection::collapsed(caret)};
            const TextEditingValue clamped = at.clamped();
            EXPECT_EQ(text_editing::deleteCharacter(clamped, false, false, &controller.lineIndex()),
                      text_editing::deleteCharacter(clamped, false))
                << where;
            const int other = units == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(units + 1));
            EXPECT_EQ(at.replaced({other, caret}, "\xC3\xA9", &controller.lineIndex()),
                      at.replaced({other, caret}, "\xC3\xA9"))
                << where;
            EXPECT_EQ(text_editing::nextCharacter(at, caret, true, &controller.lineIndex()),
                      text_editing::nextCharacter(at, caret, true))
                << where;
            controller.setSelection({caret, other});
            EXPECT_EQ(controller.selection(), (TextEditingValue{next, {caret, other}}).clamped().selection) << where;
        }
    }
}

// A text of thousands of lines, whose lengths the index holds in many blocks: line breaks typed
// and taken back, lines joined, many lines pasted and cut (across blocks, down to a few lines and
// up again), each edit followed from the last index; every line start and the lines found at
// random offsets are those of a fresh index.
TEST(TextLineIndex, ALongTextFollowsBreaksJoinsAndCutsAcrossBlocksAsAFreshIndex) {
    std::mt19937 random(7100);
    std::string text;
    for (int line = 0; line < 3000; ++line) text += randomText(random, 6) + "\n";
    TextLineIndex index(text);
    for (int step = 0; step < 400; ++step) {
        const std::string where = "step " + std::to_string(step);
        const std::size_t at = random() % (text.size() + 1);
        std::string next = text;
        switch (random() % 6) {
        case 0: next.insert(at, "\n"); break;
        case 1: {
            const std::size_t br = next.find('\n', at);
            if (br != std::string::npos) next.erase(br, 1); // two lines joined
            break;
        }
        case 2: {
            std::string lines;
            const int count = int(random() % 900);
            for (int i = 0; i < count; ++i) lines += randomText(random, 4) + "\n";
            next.insert(at, lines);
            break;
        }
        case 3: next.erase(at, random() % 40000); break;
        default: next.insert(at, randomText(random, 3)); break;
        }
        index.edit(text, next);
        text = std::move(next);
        const TextLineIndex fresh(text);
        ASSERT_EQ(index.bytes(), text.size()) << where;
        ASSERT_EQ(index.units(), fresh.units()) << where;
        ASSERT_EQ(index.lineCount(), fresh.lineCount()) << where;
        for (std::size_t line = 0; line < fresh.lineCount(); ++line) {
            ASSERT_EQ(index.lineStart(line).byte, fresh.lineStart(line).byte) << where << ", line " << line;
            ASSERT_EQ(index.lineStart(line).unit, fresh.lineStart(line).unit) << where << ", line " << line;
        }
        for (int probe = 0; probe < 20; ++probe) {
            const std::size_t byte = random() % (text.size() + 2);
            const std::size_t unit = random() % (fresh.units() + 2);
            // The line holding a byte is the count of breaks before it.
            const std::size_t breaks =
                std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(std::min(byte, text.size())), '\n'));
            ASSERT_EQ(index.lineAtByte(byte), breaks) << where << ", byte " << byte;
            ASSERT_EQ(index.lineStartAtByte(byte).byte, fresh.lineStart(breaks).byte) << where << ", byte " << byte;
            const TextLineIndex::Place found = index.lineStartAtUnit(unit);
            const std::size_t line = index.lineAtByte(found.byte);
            ASSERT_LE(found.unit, unit) << where << ", unit " << unit;
            if (line + 1 < fresh.lineCount()) {
                ASSERT_GT(fresh.lineStart(line + 1).unit, unit) << where << ", unit " << unit;
            }
        }
    }
    expectIndexes(index, text, "the last text");
}

} // namespace
} // namespace toolkit
