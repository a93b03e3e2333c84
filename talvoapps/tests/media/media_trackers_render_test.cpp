// The trackers through the render core: a screen that binds a text to a tracker's reading starts
// its load, and the tracker then publishes, moves and fires as the media element feeds it.

#include "talvoapps/src/media/chapters/chapter_loader.h"
#include "talvoapps/src/media/media_trackers.h"
#include "talvoapps/tests/media/chapters/media_fixture_writers.h"
#include "talvoapps/tests/media/media_http_support.h"
#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace talvoapps {
namespace {

using namespace fixtures;

// A failed render comes back as text starting with "failed: " instead of ending the test here, so
// the caller's search for its expected words fails and a caller that streams the tree shows the
// reason.
std::string renderTree(const std::string& markup) {
    base::Result<RyxRenderResult> result =
        renderRyxScreen({.folder = ::testing::TempDir(), .markup = markup}, {.keepImage = false, .paint = false});
    return result ? result.value().renderTree : "failed: " + result.error().message;
}

TEST(MediaTrackersRenderTest, ABoundTextStartsTheLoadAndTheTrackerFollows) {
    const std::filesystem::path book = std::filesystem::path(::testing::TempDir()) / "book.m4b";
    // The audio track's chapterRefs names track 2, the text track below, which holds the chapter
    // titles. Its two samples last 60 units each at timescale 1, so Opening starts at 0 and Second
    // at 60.
    Mp4Track audio{.id = 1, .chapterRefs = {2}, .durations = {1000}, .samples = {"aa"}};
    Mp4Track text{.id = 2,
                  .handler = "text",
                  .timescale = 1,
                  .durations = {60, 60},
                  .samples = {textSample("Opening"), textSample("Second")},
                  .sampleFormat = "text"};
    ASSERT_TRUE(base::writeFile(book, mp4File({audio, text}, 1000, 120000)).ok());
    std::vector<std::string> events;
    int owner = 0;
    auto tracker = MediaChapters::create(
        std::nullopt, false,
        {.fire = [&](const std::string& event,
                     const base::Value& data) { events.push_back(event + " " + data.get("title").asString()); },
         .seek = [](double) {}},
        "a", &owner, book.string());
    base::Task<void> next = tracker->command("next"); // sent before anything loads
    // The counter is shared by the whole process, so the checks compare it with this reading and
    // not with zero. The first screen binds nothing and must leave it unchanged.
    const int before = ChapterLoader::uncachedLoads();
    EXPECT_NE(renderTree("<screen><text>Plain</text></screen>").find("Plain"), std::string::npos);
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before);

    const std::string tree = renderTree("<screen><text @text=\"Now $a.chapter.title\">-</text></screen>");
    EXPECT_EQ(ChapterLoader::uncachedLoads(), before + 1);
    EXPECT_NE(tree.find("Now Opening"), std::string::npos) << tree;
    EXPECT_EQ(MediaStateRegistry::get("a.chapters")->value().size(), 2u);
    // Placing the tracker in Opening is part of loading and fires nothing. The waiting command has
    // not moved it yet either; that happens when its task is run below.
    EXPECT_TRUE(events.empty());
    base::runTask(std::move(next)); // carried out once the chapters are there
    EXPECT_EQ(events, (std::vector<std::string>{"chapter Second"}));
    // The command left the tracker in Second. Both reports lie before 60, so together they add one
    // event for Opening, not two.
    tracker->position(10);
    tracker->position(12);
    EXPECT_EQ(events, (std::vector<std::string>{"chapter Second", "chapter Opening"}));
    tracker->dispose();
}

TEST(MediaTrackersRenderTest, AChapterFileFromTheServerResolvesItsPictures) {
    testing::MediaServer server;
    server.serve("/show/chapters.json", R"({"chapters":[{"startTime":0,"title":"One","img":"art/1.jpg"}]})");
    int owner = 0;
    auto tracker = MediaChapters::create(server.url("/show/chapters.json"), true, {}, "p", &owner, "show.mp3");
    // Nothing listens to the readings here. Running the command to its end is enough to have the
    // chapters in the registry for the next line.
    base::runTask(tracker->command("first"));
    const base::Value chapters = MediaStateRegistry::get("p.chapters")->value();
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters.at(0).get("image").asString(), server.url("/show/art/1.jpg"));
    tracker->dispose();
}

} // namespace
} // namespace talvoapps
