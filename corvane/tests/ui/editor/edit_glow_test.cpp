// The edit glow's bookkeeping: which characters glow after each text of the code field, at which
// UTF-16 offsets and in which order, over a fake clock.

#include "corvane/ui/editor/edit_glow.h"

#include "base/clock.h"
#include "base/utf16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Keeps the order of recent(), so comparing the result checks which character is newer as well as
// which ones glow.
std::vector<int> offsets(const EditGlow& glow) {
    std::vector<int> out;
    for (const EditGlow::Recent& entry : glow.recent()) out.push_back(entry.offset);
    return out;
}

/// One of `pieces`, picked at random.
const std::string& anyOf(const std::vector<std::string>& pieces, std::mt19937& random) {
    return pieces[random() % pieces.size()];
}

// The override is declared after the clock it points to, so it is destroyed first and the current
// clock never outlives the fake one. A glow built in a test reads this clock, so its ages change
// only through advance().
class EditGlowTest : public ::testing::Test {
protected:
    /// Moves the clock on a little and edits `text` at a random place: a few bytes cut (now and
    /// then up to `longCut`) and a few of `pieces` typed (now and then a paste of many).
    void editAtRandom(std::string& text, int round, std::size_t longCut, std::mt19937& random,
                      const std::vector<std::string>& pieces) {
        // The step is 1 to 40 ms and never 0, so two rounds cannot share a time. Ties arise only
        // inside one edit, where the larger offset comes first.
        clock.advance(std::chrono::milliseconds(1 + random() % 40));
        // The place is a byte index from 0 up to and including the end, so appending is possible.
        // It may fall inside a multi-byte character and leave bytes that are not UTF-8.
        const std::size_t at = random() % (text.size() + 1);
        // Cuts 0 to 4 bytes, or 0 to longCut - 1 when the round divides by 17. The minimum keeps
        // the cut within what follows the chosen place.
        const std::size_t cut = std::min<std::size_t>(random() % (round % 17 == 0 ? longCut : 5), text.size() - at);
        std::string added;
        // The count is drawn once, before the loop: 0 to 2 pieces, or 0 to 39 when the round
        // divides by 13.
        for (std::size_t n = random() % (round % 13 == 0 ? 40 : 3); n > 0; --n) added += anyOf(pieces, random);
        text.replace(at, cut, added);
    }

    base::FakeClock clock;
    base::ClockOverride use{clock};
};

// One edit after a file load: the offsets that glow, newest first.
TEST_F(EditGlowTest, OneEditLightsWhatItWrote) {
    // The expected offsets count UTF-16 units and are listed newest first, which within a single
    // edit means right-most first.
    struct Case {
        const char* name;
        std::string before, after;
        std::vector<int> lit;
    };
    // Everything between the common start and the common end glows, even a character that happens
    // to match. For "hello" turned into "world", "say" and "now" are shared, so offsets 4 to 8 all
    // light, although the "l" at 7 is the same in both.
    const std::vector<Case> cases = {
        {"a typed middle character", "abc", "abXc", {2}},
        {"blanks only", "<a>\n<b/>", "<a>\n\n    <b/>", {}},
        {"a pasted word, right-most first", "say hello now", "say world now", {8, 7, 6, 5, 4}},
        {"a repeated character is the last of its run", "aa", "aaa", {2}},
        {"an accented character before", "déjà vu", "déjàX vu", {4}},
        {"an astral character is one character", "a😀b", "a😁b", {1}},
        {"an astral character before", "a😀b", "a😀Xb", {3}},
        {"two-byte characters sharing their first byte", "é", "è", {0}},
        {"blanks typed with a character", "x y", "x  a y", {3}},
        {"everything removed", "hello", "", {}},
        {"a first text", "", "né", {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditGlow glow;
        // Loading with true sets the text to compare against without lighting it, so the glows
        // seen below come from the second call alone.
        glow.track(c.before, true);
        glow.track(c.after, false);
        EXPECT_EQ(offsets(glow), c.lit);
    }
}

TEST_F(EditGlowTest, TheGlowFollowsItsCharacters) {
    EditGlow glow;
    glow.track("ab cd", true);
    glow.track("ab cdé", false);
    clock.advance(10ms);
    glow.track("😀ab cdé", false);
    // The new character starts at 0 and takes two units, which moves the older glow from 5 to 7.
    ASSERT_EQ(offsets(glow), (std::vector<int>{0, 7}));
    EXPECT_EQ(glow.recent()[1].age, 10ms) << "the older glow keeps its time";

    clock.advance(10ms);
    glow.track("😀ab\n      cdé", false);
    // Two units, "ab", a line break, six spaces and "cd" come to 13, so the glow sits on the same
    // character at its new offset.
    EXPECT_EQ(offsets(glow), (std::vector<int>{0, 13})) << "re-indenting moves the glow and lights nothing";

    glow.track("😀ab\n      cd", false);
    EXPECT_EQ(offsets(glow), (std::vector<int>{0})) << "a removed character's glow goes";
}

TEST_F(EditGlowTest, TheSameTextChangesNothingAndTellsNobody) {
    EditGlow glow;
    int heard = 0;
    base::ListenerHandle listening(glow, [&] { ++heard; });
    glow.track("<p>hi</p>", false);
    EXPECT_EQ(heard, 1);
    glow.track("<p>hi</p>", false);
    // A reset with an unchanged text is no change either: the listener stays silent and the nine
    // glows checked below survive.
    glow.track("<p>hi</p>", true);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(glow.times().size(), 9u);
}

TEST_F(EditGlowTest, AFileLoadLeavesNothingGlowing) {
    EditGlow glow;
    glow.track("<p>hi</p>", false);
    glow.track("<p>other</p>", true);
    EXPECT_TRUE(glow.recent().empty());
    // Only the "!" is new. It follows three characters of tag and five of "other", hence offset 8.
    glow.track("<p>other!</p>", false);
    EXPECT_EQ(offsets(glow), (std::vector<int>{8}));
}

TEST_F(EditGlowTest, AFirstLongTextKeepsItsLast400Characters) {
    EditGlow glow;
    const std::string text(1000, 'x');
    glow.track(text, false);
    const auto recent = glow.recent();
    ASSERT_EQ(recent.size(), EditGlow::kKept);
    // All 1000 characters arrive at one time, so the right-most rank first and the kept 400 are
    // offsets 999 down to 600.
    EXPECT_EQ(recent.front().offset, 999);
    EXPECT_EQ(recent.back().offset, 600);
}

TEST_F(EditGlowTest, After401EditsTheOldestIsForgotten) {
    EditGlow glow;
    std::string text;
    // Starting from an empty loaded text makes every later character the result of one edit with a
    // time of its own.
    glow.track(text, true);
    for (int i = 0; i < 401; ++i) {
        clock.advance(1ms);
        text += char('a' + i % 26);
        glow.track(text, false);
    }
    // 401 edits light offsets 0 to 400, one more than is kept, so offset 0, the oldest, drops out
    // and offset 1 becomes the last entry.
    ASSERT_EQ(glow.times().size(), EditGlow::kKept);
    const auto recent = glow.recent();
    EXPECT_EQ(recent.front().offset, 400);
    EXPECT_EQ(recent.front().age, 0ms);
    EXPECT_EQ(recent.back().offset, 1) << "the first character typed lost its glow";
}

/// The glow read from whole lists of each text's non-blank characters: what the glow's marks of
/// stretches, walked only around each edit, must agree with.
class ListedGlow {
public:
    // Finds the common start and end of the old and new ink, moves the surviving times to their
    // new indices and times what lies between. From "abc" to "abXc" the prefix is 2 and the suffix
    // 1: index 2 lights, and a glow on "c" moves from index 2 to 2 + 4 - 3 = 3.
    void track(const std::string& text, bool reset, base::Duration now) {
        const std::vector<std::pair<int, char32_t>> ink = inkOf(text);
        if (reset) {
            times_.clear();
        } else {
            const std::size_t oldCount = ink_.size(), newCount = ink.size();
            // Only the characters are compared, not their offsets, so a change of blanks alone
            // matches all the way through and lights nothing.
            std::size_t prefix = 0;
            while (prefix < oldCount && prefix < newCount && ink_[prefix].second == ink[prefix].second) ++prefix;
            // Keeps the suffix from counting characters the prefix already took. From "aa" to
            // "aaa" the prefix is 2 and the room 0, so the third "a" lights; without the limit the
            // two would overlap.
            const std::size_t room = std::min(oldCount - prefix, newCount - prefix);
            std::size_t suffix = 0;
            while (suffix < room && ink_[oldCount - 1 - suffix].second == ink[newCount - 1 - suffix].second) ++suffix;
            std::vector<std::pair<std::uint32_t, base::Duration>> next;
            // An old index that falls between prefix and suffix meets neither condition, so a
            // removed or replaced character loses its glow here.
            for (const auto& [index, at] : times_) {
                if (index < prefix) next.emplace_back(index, at);
                else if (index >= oldCount - suffix) next.emplace_back(std::uint32_t(index + newCount - oldCount), at);
            }
            // One past the last new character. When the edit only removed something this equals
            // the prefix, and the loop below adds nothing.
            const std::size_t lit = newCount - suffix;
            // Only the last kKept characters of a long paste get a time: with 1000 new ones and
            // nothing shared, the loop starts at index 600.
            for (std::size_t index = std::max(prefix, lit > EditGlow::kKept ? lit - EditGlow::kKept : 0); index < lit;
                 ++index)
                next.emplace_back(std::uint32_t(index), now);
            // Carried and new glows together can exceed the limit. Sorting by time, then by index
            // from the right, puts the ones to forget at the end for resize to drop.
            if (next.size() > EditGlow::kKept) {
                std::sort(next.begin(), next.end(), [](const auto& a, const auto& b) {
                    return a.second != b.second ? a.second > b.second : a.first > b.first;
                });
                next.resize(EditGlow::kKept);
            }
            times_ = std::move(next);
        }
        // Stored after a reset too, since the next edit is compared with it and the indices in
        // times_ refer to it.
        ink_ = ink;
    }
    /// (offset, character) of the glowing characters, newest first.
    std::vector<std::pair<int, char32_t>> recent() const {
        // Sorts a copy, because times_ is in no promised order, then turns each index into the
        // offset and character found there.
        auto live = times_;
        std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
            return a.second != b.second ? a.second > b.second : a.first > b.first;
        });
        std::vector<std::pair<int, char32_t>> out;
        for (const auto& entry : live) out.push_back(ink_[entry.first]);
        return out;
    }
    std::size_t inkCount() const { return ink_.size(); }

private:
    // Lists each character that is not a tab, line feed, carriage return or space, with its UTF-16
    // offset. Blanks are left out but still advance the offset.
    static std::vector<std::pair<int, char32_t>> inkOf(std::string_view text) {
        std::vector<std::pair<int, char32_t>> ink;
        int unit = 0;
        for (std::size_t at = 0; at < text.size();) {
            const base::DecodedCodePoint point = base::decodeUtf8(text, at);
            const char32_t c = point.value;
            if (c != 9 && c != 10 && c != 13 && c != 32) ink.emplace_back(unit, c);
            // Characters from 0x10000 up take a surrogate pair in UTF-16, so they count as two
            // units.
            unit += c >= 0x10000 ? 2 : 1;
            // Advancing by at least one byte lets the loop end even if the decoder reports a
            // length of 0.
            at += std::max<std::size_t>(point.length, 1);
        }
        return ink;
    }

    std::vector<std::pair<int, char32_t>> ink_;
    // Pairs of an index into ink_ and the time it lit. No index occurs twice, as the kept prefix,
    // the new stretch and the kept suffix do not overlap.
    std::vector<std::pair<std::uint32_t, base::Duration>> times_;
};

/// The glow over `text` holds what the list of ink holds.
void expectInkAsListed(const EditGlow& glow, const ListedGlow& listed, const std::string& text) {
    // A fatal assertion leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_EQ(glow.inkCount(), listed.inkCount());
    ASSERT_EQ(glow.textUnits(), base::utf16Length(text));
    std::vector<std::pair<int, char32_t>> lit;
    for (const EditGlow::Recent& entry : glow.recent()) lit.emplace_back(entry.offset, entry.character);
    ASSERT_EQ(lit, listed.recent());
    // The characters of a stretch of offsets, found by ink index alone, are those of the whole list
    // that start in it, with their ranks there.
    const std::vector<EditGlow::Recent> all = glow.recent();
    const int units = int(glow.textUnits());
    // The stretches cover the whole text, its middle third, a single unit that may be the second
    // half of an astral character, one running past the end, and one whose end lies before its
    // start and so must give nothing.
    for (const auto& [from, to] : {std::pair{0, units},
                                   {units / 3, 2 * units / 3},
                                   {units / 2, units / 2 + 1},
                                   {units - 7, units + 5},
                                   {5, 3}}) {
        std::vector<std::pair<int, EditGlow::Recent>> expected, found;
        for (std::size_t rank = 0; rank < all.size(); ++rank) {
            if (all[rank].offset >= from && all[rank].offset < to) expected.emplace_back(int(rank), all[rank]);
        }
        // In a text shorter than seven units the fourth stretch starts below 0, which would turn
        // into a huge number as std::size_t. Clamping to 0 selects the same characters, since no
        // offset is negative.
        for (const EditGlow::Ranked& entry :
             glow.recentWithin(std::size_t(std::max(from, 0)), std::size_t(std::max(to, 0))))
            found.emplace_back(entry.rank, entry.recent);
        ASSERT_EQ(found, expected) << "offsets " << from << " to " << to;
    }
}

TEST_F(EditGlowTest, RandomEditsGlowAsTheListsOfInkSay) {
    // Texts of several stretches, edited before, inside and after the last edit's place: typing,
    // deleting, pasting, blanks, accented and astral characters and bytes that are not UTF-8.
    const std::vector<std::string> pieces = {"<box>", "a",   "é",        "😀",    " ",        "\n",
                                             "    ",  "xyz", "\xE2\x82", "\x82", "</box>\n", "déjà vu"};
    // The fixed seed repeats the same edits on each run, so the round named in a failure can be
    // reached again.
    std::mt19937 random(71);
    std::string text;
    for (int i = 0; i < 60; ++i) text += anyOf(pieces, random);
    EditGlow glow;
    ListedGlow listed;
    glow.track(text, true);
    // Both sides take the time from the glow's own clock, so the ages they sort by are the same.
    listed.track(text, true, glow.now());
    for (int round = 0; round < 600; ++round) {
        editAtRandom(text, round, 200, random, pieces);
        // Rounds 50, 147, 244 and so on act as file loads, which checks that edits after a reset
        // start from the right text.
        const bool reset = round % 97 == 50;
        glow.track(text, reset);
        listed.track(text, reset, glow.now());
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_NO_FATAL_FAILURE(expectInkAsListed(glow, listed, text));
    }
}

// The same over a text long enough for the field's snapshots to be held in pieces: the glow reads
// them only around each change, across the pieces' seams.
TEST_F(EditGlowTest, RandomEditsOfATextInPiecesGlowAsTheListsOfInkSay) {
    const std::vector<std::string> pieces = {"<box>", "a", "é", "😀", " ", "\n", "    ", "xyz", "</box>\n", "déjà vu"};
    std::mt19937 random(72);
    std::string text;
    while (text.size() < SharedText::kPiecedFrom + 4 * SharedText::kPieceBytes) text += anyOf(pieces, random);
    EditGlow glow;
    ListedGlow listed;
    SharedText spare;
    // An edit that changes nothing: the whole text is given as common prefix and no suffix. The
    // assertion below makes sure the snapshot really is in pieces before the rounds start.
    SharedText shown = SharedText::edited(SharedText(text), text, {text.size(), 0}, spare);
    ASSERT_TRUE(shown.pieced());
    glow.track(shown, true);
    listed.track(text, true, glow.now());
    for (int round = 0; round < 300; ++round) {
        const std::string before = text;
        editAtRandom(text, round, 9000, random, pieces);
        const std::size_t prefix = base::commonPrefixLength(before, text);
        // The ends are counted in bytes and may split a character. The suffix is limited to what
        // the prefix leaves of the shorter text, so the two never overlap.
        const SharedText::Ends ends{
            prefix, base::commonSuffixLength(before, text, std::min(before.size(), text.size()) - prefix)};
        const SharedText last = shown;
        shown = SharedText::edited(last, text, ends, spare);
        // Hands the next round the snapshot from before this edit, so from the second round on
        // edited() gets one that is an edit older than the one it starts from.
        spare = last;
        const bool reset = round % 97 == 50;
        glow.track(shown, reset);
        listed.track(text, reset, glow.now());
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_NO_FATAL_FAILURE(expectInkAsListed(glow, listed, text));
    }
}

} // namespace
} // namespace corvane
