// The media tags in the live preview, driven through the real window: an app whose screen has an
// audio card, a video with a poster and a microphone panel, its sound and clip made here by
// GStreamer. Playing the audio moves its time text; tapping the poster starts the video until a
// frame shows; the microphone records from a test tone (CORVANE_AUDIO_SOURCE, as the machine has
// no microphone) until its waveform shows, and the stopped take plays back to its end. The file
// pickers keep a file chosen in the GTK chooser, and one that asks between camera and library
// says "error" for the camera this computer lacks and scales a large library picture into a JPEG.
// A playing video scrolled away and back shows its picture and moving clock again.

#include "runner/tests/scenarios/sample_road.h"

#include "talvoapps/src/media/picture_decode.h"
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

TEST(MediaTags, TheAudioPlaysThePosterGivesWayToFramesAndATakeRecordsAndPlays) {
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

    ASSERT_TRUE(s.agreeToPetBlue({{"CORVANE_AUDIO_SOURCE", "audiotestsrc"}}));
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the media page to open", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("audio-time") && listing.has("video-play-badge") &&
               listing.has("mic-record:Record");
    }));
    ASSERT_TRUE(s.waitForStillness());
    // The poster is looked for where the window draws it at each look, not where a first still
    // frame put it: a loaded machine may lay the preview out again after it.
    ASSERT_TRUE(s.waitFor("the poster picture",
                          [&] {
                              const std::vector<scenario::Keyed> poster = s.listing().find("video-poster");
                              return !poster.empty() &&
                                     scenario::shareOfColour(s.pixels(), poster.front().rect, 0xFFFF0000, 24) > 0.5;
                          }))
        << "the poster does not show; the program's log:\n"
        << s.program().log();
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

    // The test tone's level stands near full scale: tall bars of the accent, one every 5 pixels
    // for each tenth of a second, so a second and more has been recorded once they span 60 pixels.
    ASSERT_TRUE(s.click("mic-record:Record"));
    const std::optional<toolkit::Rect> wave = s.waitForKey("mic-waveform");
    ASSERT_TRUE(wave);
    ASSERT_TRUE(s.waitFor("a second of bars in the waveform", [&] {
        const std::optional<toolkit::Rect> bars = scenario::boundsOfColour(s.pixels(), *wave, 0xFFF44336, 40);
        return bars && bars->width() > 60 && bars->height() > wave->height() / 2;
    })) << "the waveform shows no bars";
    s.shot("mic-recording");
    ASSERT_TRUE(s.click("mic-record:Stop"));
    ASSERT_TRUE(s.waitUntil("the take's playback bar", [](const Listing& listing) {
        return listing.has("mic-play:Play") && listing.has("mic-record:Record") && !listing.has("mic-waveform");
    }));
    // The take plays back to its end, and the button turns back to play.
    ASSERT_TRUE(s.click("mic-play:Play"));
    ASSERT_TRUE(s.waitForKey("mic-play:Pause"));
    ASSERT_TRUE(s.waitForKey("mic-play:Play"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("mic-played");
}

const std::string kLongPage = R"(<app>
  <screen>
    <main>
      <column style="p-16 gap-12">
        <video id="clip" src="clip.mp4" autoplay="true" loop="true" height="180"></video>
        <box style="w-full h-96 bg-teal-500"></box>
        <box style="w-full h-96 bg-orange-500"></box>
        <box style="w-full h-96 bg-teal-500"></box>
        <box style="w-full h-96 bg-orange-500"></box>
        <box style="w-full h-96 bg-teal-500"></box>
        <box style="w-full h-96 bg-orange-500"></box>
        <box style="w-full h-96 bg-teal-500"></box>
        <box style="w-full h-96 bg-orange-500"></box>
        <box style="w-full h-96 bg-teal-500"></box>
        <box style="w-full h-96 bg-orange-500"></box>
      </column>
    </main>
  </screen>
</app>
)";

// A playing video scrolled out of the device's screen and back: back in view its picture and
// clock show again and go on moving.
TEST(MediaTags, APlayingVideoScrolledAwayAndBackPlaysOn) {
    Scenario s("media-scrolled", {.width = 1920, .height = 1080});
    if (!s.unavailable().empty()) GTEST_SKIP() << s.unavailable();
    const fs::path app = s.home() / "Long";
    fs::create_directories(app);
    talvoapps::testing::GstMediaFolder media;
    const std::string clip = media.mp4("clip.mp4", 6);
    if (clip.empty()) GTEST_SKIP() << "GStreamer could not make the clip";
    fs::copy_file(clip, app / "clip.mp4");
    ASSERT_TRUE(base::writeFile(app / "home.ryx", kLongPage).ok());
    ASSERT_TRUE(s.agreeToPetBlue());
    const std::string sample = shownApp(s.listing());
    ASSERT_EQ(s.handOver({app.string()}), 0);
    ASSERT_TRUE(s.waitUntil("the video to play", [&](const Listing& listing) {
        const std::string shown = shownApp(listing);
        return !shown.empty() && shown != sample && listing.has("video-frame") && listing.has("video-clock");
    }));
    const toolkit::Rect screen = scenario::previewScreen(s.listing());
    ASSERT_FALSE(screen.isEmpty());
    // The clock moves on while it shows.
    auto movesOn = [&](const char* what) {
        const toolkit::Rect clock = s.listing().find("video-clock").front().rect;
        const std::vector<std::uint32_t> first = region(s.pixels(), clock);
        return s.waitFor(what, [&] { return region(s.pixels(), clock) != first; });
    };
    ASSERT_TRUE(movesOn("the clock to move"));
    s.shot("video-shown");
    s.x().wheel(screen.center(), 10);
    ASSERT_TRUE(s.waitUntil("the video to leave the screen", [&](const Listing& listing) {
        return !listing.has("video-frame") || listing.find("video-frame").front().rect.bottom <= screen.top;
    }));
    s.shot("video-away");
    s.x().wheel(screen.center(), -10);
    ASSERT_TRUE(s.waitUntil("the video to come back", [&](const Listing& listing) {
        return listing.has("video-frame") && listing.has("video-clock") &&
               screen.contains(listing.find("video-clock").front().rect.center());
    }));
    ASSERT_TRUE(movesOn("the clock to move again"));
    s.shot("video-back");
}

const std::string kPicker = R"(<app>
  <screen>
    <main>
      <column style="p-16 gap-12" var-said="nothing">
        <file-picker name="f" type="file"></file-picker>
        <text>Picked: @{$f}</text>
        <file-picker id="pic" name="pic" source="both" max-width="64" quality="70"
                     action-error="$said = $event.error"></file-picker>
        <text>Photo: @{$pic} (the camera said @{$said})</text>
      </column>
    </main>
  </screen>
</app>
)";

/// The files of the app's media folders under `home` whose names are 20 random characters and
/// `extension`.
std::vector<fs::path> keptFiles(const fs::path& home, const std::string& extension) {
    std::vector<fs::path> kept;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error); !error && it != fs::end(it); it.increment(error)) {
        const fs::path& path = it->path();
        if (path.parent_path().filename() == "media" && path.extension() == extension &&
            path.stem().string().size() == 20)
            kept.push_back(path);
    }
    return kept;
}

} // namespace

TEST(MediaTags, TheFilePickersKeepAFileAndAskBetweenCameraAndLibrary) {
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
        return !shown.empty() && shown != sample && listing.find("file-picker-label").size() == 2;
    }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("picker");
    ASSERT_TRUE(s.click("file-picker-label"));
    ASSERT_TRUE(s.chooseInFileDialog(chosen));
    // The kept copy: a file of 20 random characters and ".txt" in the app's media folder.
    ASSERT_TRUE(
        s.waitFor("the kept copy in the media folder", [&] { return keptFiles(s.home(), ".txt").size() == 1; }));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("picked");
    EXPECT_TRUE(fs::exists(chosen)) << "the chosen file stays where it was";

    // The second picker asks first. This computer has no camera: the pick says "error".
    auto photoFace = [&] { return s.listing().find("file-picker-label").back().rect.center(); };
    s.clickAt(photoFace());
    ASSERT_TRUE(s.waitForKey("file-picker-source:camera"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("source-sheet");
    ASSERT_TRUE(s.click("file-picker-source:camera"));
    ASSERT_TRUE(s.waitForNoKey("file-picker-source:camera"));
    ASSERT_TRUE(s.waitForStillness());
    s.shot("no-camera");

    // From the library, a picture wider than `max-width` is kept as a JPEG that fits.
    talvoapps::testing::GstMediaFolder media;
    const std::string wide = media.make("wide.png", "videotestsrc num-buffers=1 pattern=blue ! "
                                                    "video/x-raw,width=400,height=200 ! pngenc ! filesink location={}");
    if (wide.empty()) GTEST_SKIP() << "GStreamer could not make the picture";
    const fs::path photo = s.home() / "wide.png";
    fs::copy_file(wide, photo);
    s.clickAt(photoFace());
    ASSERT_TRUE(s.waitForKey("file-picker-source:gallery"));
    ASSERT_TRUE(s.waitForStillness()); // the sheet has slid into place
    ASSERT_TRUE(s.click("file-picker-source:gallery"));
    ASSERT_TRUE(s.chooseInFileDialog(photo));
    ASSERT_TRUE(
        s.waitFor("the scaled JPEG in the media folder", [&] { return keptFiles(s.home(), ".jpg").size() == 1; }));
    const std::string bytes = base::readFile(keptFiles(s.home(), ".jpg").front()).valueOr("");
    const base::Result<talvoapps::PictureSize> size = talvoapps::PictureDecode::size(bytes);
    ASSERT_TRUE(size) << "the kept picture decodes";
    EXPECT_EQ(size.value().width, 64);
    EXPECT_EQ(size.value().height, 32);
    EXPECT_TRUE(bytes.starts_with("\xFF\xD8")) << "a JPEG";
    EXPECT_TRUE(fs::exists(photo)) << "the picked picture stays where it was";
    ASSERT_TRUE(s.waitForStillness());
    s.shot("photo-picked");
}
