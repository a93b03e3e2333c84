/*
 * Checks how cue text becomes ordered cues and how the loader reports text it can't use. The
 * parser cases run parsing and ordering together, since index, default id and order are expected
 * of the pair; the error cases call the parser alone, which throws. The loader cases expect the
 * same kinds of failure as an empty cue list and a warning.
 */
#include "talvoapps/src/media/cues/cue_loader.h"
#include "talvoapps/src/media/cues/cue_text.h"

#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/json.h"
#include "base/task.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

std::vector<MediaCue> cuesOf(std::string_view text) { return orderCues(CueText::parse(text)); }

TEST(CueTextTest, WebVttCuesAndWords) {
    // The cue settings after the end time, the note and the markup must not reach the text.
    const std::vector<MediaCue> plain =
        cuesOf("WEBVTT\n\nNOTE a note\n\n1\n00:00:01.000 --> 00:00:04.000 align:start\nHello <b>there</b>\n");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0], (MediaCue{.index = 1, .id = "1", .start = 1, .end = 4, .text = "Hello there"}));

    const std::string timed =
        "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<00:00:01.000>one <00:00:01.500>two <00:00:02.000>three";
    const std::vector<MediaCue> words = cuesOf(timed);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "one two three");
    // A word ends where the next one starts, and the last one takes the cue's end, 3.
    EXPECT_EQ(words[0].words, (std::vector<CueWord>{{1, 1.5, "one"}, {1.5, 2, "two"}, {2, 3, "three"}}));
    // An unreadable end doesn't discard the cue. With no end to borrow, the last word closes at
    // its own start, 2.
    const std::vector<MediaCue> open =
        cuesOf("WEBVTT\n\n00:00:01.000 --> x\n<00:00:01.000>one <00:00:01.500>two <00:00:02.000>three");
    EXPECT_EQ(open[0].words.back(), (CueWord{2, 2, "three"}));

    // The later cue comes first in the text, and a line holding only a space separates the two.
    // Entities are decoded once, so "&amp;lt;" becomes "&lt;" and not "<", and the space and
    // "&nbsp;" shrink to one space.
    const std::vector<MediaCue> numbered =
        cuesOf("WEBVTT\r\n\r\n00:05.000 --> 00:06.000\r\nB\r\n \r\n00:01.000 --> 00:02.000\r\nA &amp;lt; &nbsp;x\n");
    ASSERT_EQ(numbered.size(), 2u);
    EXPECT_EQ(numbered[0].id, "1");
    EXPECT_EQ(numbered[0].text, "A &lt; x");
    EXPECT_EQ(numbered[1].id, "2");
}

TEST(CueTextTest, JsonCuesWordsAndOrdering) {
    // A cue may be an array of start, end and text or an object. Entries without a start and bare
    // numbers are dropped; a missing end falls back to the start, 2.
    const std::vector<MediaCue> cues =
        cuesOf(R"({"cues":[[0,2,"Hi"],{"startTime":"00:00:02","text":"  There  "},{"text":"no start"},7]})");
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0], (MediaCue{.index = 1, .id = "1", .start = 0, .end = 2, .text = "Hi"}));
    EXPECT_EQ(cues[1], (MediaCue{.index = 2, .id = "2", .start = 2, .end = 2, .text = "There"}));
    // The null end of the last word is filled from the cue's end, 1.2. A numeric id becomes text,
    // and null text becomes empty.
    const std::vector<MediaCue> worded =
        cuesOf(R"([[0,1.2,"a b",[[0,0.5,"a"],[0.5,null,"b"]]], {"start":3,"id":4,"text":null}])");
    EXPECT_EQ(worded[0].words, (std::vector<CueWord>{{0, 0.5, "a"}, {0.5, 1.2, "b"}}));
    EXPECT_EQ(worded[1].id, "4");
    EXPECT_EQ(worded[1].text, "");
    // The argument adds the "speaking" key, which is absent from the map by default.
    const base::Value map = worded[0].toMap(true);
    EXPECT_EQ(map.get("index"), base::Value(1));
    EXPECT_TRUE(map.get("start").isInt());
    EXPECT_EQ(map.get("end").asDouble(), 1.2);
    EXPECT_EQ(map.get("speaking"), base::Value(true));
    EXPECT_FALSE(worded[0].toMap().contains("speaking"));

    for (const char* text : {"plain words", "", "<html>"}) {
        // A plain try block, because the exact message is checked as well as the exception;
        // reaching the line after the call counts as a failure.
        try {
            CueText::parse(text);
            ADD_FAILURE() << text;
        } catch (const base::Exception& error) {
            EXPECT_STREQ(error.what(), "not WebVTT or JSON");
        }
    }
    EXPECT_THROW(CueText::parse("[1,"), base::Exception);
}

class CueLoaderTest : public WarningsTest {};

TEST_F(CueLoaderTest, OffInlineFailuresAndTheCache) {
    // Absent and empty text mean off here, unlike for chapters, where they lead to the media's own
    // list.
    for (const auto& [text, off] : std::vector<std::pair<std::optional<std::string>, bool>>{
             {std::nullopt, true}, {"", true}, {" NO ", true}, {"off", true}, {"cues.vtt", false}})
        EXPECT_EQ(CueLoader::isOff(text), off);
    EXPECT_EQ(base::runTask(CueLoader::load(" [[0,1,\"x\"]] "))->cues.size(), 1u);
    // 8 + 100 + 4 = 112 characters, long enough to be shortened in the warning.
    const std::string longName = "missing-" + std::string(100, 'n') + ".vtt";
    EXPECT_TRUE(base::runTask(CueLoader::load(longName))->cues.empty());
    EXPECT_TRUE(base::runTask(CueLoader::load("neither"))->cues.empty());
    const std::vector<std::string> seen = warnings();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].substr(0, 38), "media: No cues from cues=\"missing-nnnn");
    // Eight characters of "missing-" and 72 n's fit a name cut at 80, with the ellipsis in place
    // of the rest.
    EXPECT_NE(seen[0].find(std::string(72, 'n') + "…\": "), std::string::npos) << seen[0];
}

} // namespace
} // namespace talvoapps
