// The media tags in the live preview, driven through the real window: an app whose screen has an
// audio card and a video with a poster, its sound and clip made here by GStreamer. Playing the
// audio moves its time text; tapping the poster starts the video until a frame shows. The
// microphone's panel shows with its record button, as a recorder was found.

#include "runner/tests/scenarios/sample_road.h"

#include "talvoapps/tests/tools/gst_media_fixtures.h"

#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using scenario::Listing;
using scenario::region;
using scenario::Scenario;
using scenario::shownApp;
namespace fs = std::filesystem;

const std::string kMedia = R"(<app>
  <config primary_color="#00796B" bg_color="#FAFAFA"/>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <audio id="song" src="tone.wav" title="Morning tone" artist="The test bench"></audio>
        <video id="clip" src="clip.mp4" poster="poster.png" height="180"></video>
        <mic id="memo" max-duration="30"></mic>
      </column>
    </main>
  </screen>
</app>
)";

TEST(MediaTags, TheAudioPlaysAndThePosterGivesWayToFrames) {
    Scenario s("media-tags", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path app = s.home() / "Media";
    fs::create_directories(app);
    talvoapps::testing::GstMediaFolder media;
    const std::string tone = media.wav("tone.wav", 6);
    const std::string clip = media.mp4("clip.mp4", 6);
    const std::string poster =
        media.make("poster.png", "videotestsrc num-buffers=1 pattern=red ! "
                                 "video/x-raw,width=320,height=180 ! pngenc ! filesink location={}");
    if (tone.empty() || clip.empty() || poster.empty()) GTEST_SKIP() << "GStreamer could not make the media";
    fs::copy_file(tone, app / "tone.wav");
    fs::copy_file(clip, app / "clip.mp4");
    fs::copy_file(poster, app / "poster.png");
    ASSERT_TRUE(base::writeFile(app / "home.ryx", kMedia).ok());

    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the media page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("audio-time") && listing.has("video-play-badge") &&
               listing.has("mic-record:Record");
    }));
    ASSERT_TRUE(s.waitForStillness());
    const toolkit::Rect posterRect = s.listing().find("video-poster").front().rect;
    ASSERT_TRUE(s.waitFor("the poster picture", [&] {
        return scenario::shareOfColour(s.pixels(), posterRect, 0xFFFF0000, 24) > 0.5;
    })) << "the poster does not show";
    s.shot("opened");

    const toolkit::Rect time = s.listing().find("audio-time").front().rect;
    const std::vector<std::uint32_t> before = region(s.pixels(), time);
    ASSERT_TRUE(s.click("audio-play:Play"));
    ASSERT_TRUE(s.waitFor("the time text to move", [&] { return region(s.pixels(), time) != before; }));
    s.shot("audio-playing");

    ASSERT_TRUE(s.click("video-poster"));
    ASSERT_TRUE(s.waitUntil("a frame of the video", [](const Listing& listing) { return listing.has("video-frame"); }));
    ASSERT_TRUE(s.waitFor("the clock to show", [&] { return s.listing().has("video-clock"); }));
    s.shot("video-playing");
}

} // namespace

const std::string kPicker = R"(<app>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <file-picker name="f" type="file"></file-picker>
        <text>Picked: @{$f}</text>
      </column>
    </main>
  </screen>
</app>
)";

TEST(MediaTags, TheFilePickerKeepsAFileChosenInTheChooser) {
    Scenario s("media-picker", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path app = s.home() / "Picker";
    fs::create_directories(app);
    ASSERT_TRUE(base::writeFile(app / "home.ryx", kPicker).ok());
    const fs::path chosen = s.home() / "notes.txt";
    ASSERT_TRUE(base::writeFile(chosen, "my own notes").ok());

    ASSERT_NO_FATAL_FAILURE(scenario::startToPetBlue(s));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the picker page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("file-picker-label");
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("picker");
    ASSERT_TRUE(s.click("file-picker-label"));
    ASSERT_TRUE(s.chooseInFileDialog(chosen));
    // The kept copy: a file of 20 random characters and ".txt" in the app's media folder.
    auto keptCopy = [&] {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(s.home(), error); !error && it != fs::end(it);
             it.increment(error)) {
            const fs::path& path = it->path();
            if (path.parent_path().filename() == "media" && path.extension() == ".txt" &&
                path.stem().string().size() == 20)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(s.waitFor("the kept copy in the media folder", keptCopy));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("picked");
    EXPECT_TRUE(fs::exists(chosen)) << "the chosen file stays where it was";
}
