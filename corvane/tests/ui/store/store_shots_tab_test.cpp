// The store kit's Screenshots tab: the screens it finds, the shooting run that renders each
// picked screen at each picked size and writes a picture of exactly that size's pixels, retakes
// that replace, and the gallery's remove button.

#include "corvane/ui/store/store_shots_tab.h"

#include "base/files.h"
#include "corvane/tests/ui/preview/preview_test_support.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/controls/list_tile.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using talvo_core::StoreShotFolder;
using talvo_core::StoreShotSize;
using Screens = std::vector<std::string>;

// Takes pictures of small screens written by put(), which also makes their folders, and checks the
// files that end up in the store folder. The first tests call screensIn() and device() directly.
// The others build the tab with show(), set its check boxes with pick() and only(), tap the take
// button and let runEnds() drive frames and loop until the run is over. made() then lists one
// size's files from disk, apart from what the tab shows. Screens are written before show(), so
// that the tab finds them.
void put(const fs::path& file, const std::string& text = "<screen><text>Hello</text></screen>\n") {
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(base::writeFile(file, text).ok());
}

TEST(StoreShotsScreens, OnlyTheAppsOwnScreensEntryFirst) {
    testing::TempFolder temp;
    const fs::path app = temp.path();
    EXPECT_EQ(StoreShotsTab::screensIn((app / "none").string(), "home.ryx"), Screens{});
    // Each of these files is left out for its own reason: three folder names, a hidden folder, an
    // extension in capitals, and a tag in the top tags folder. Together they must give an empty
    // list.
    put(app / "build" / "a.ryx");
    put(app / "store" / "b.ryx");
    put(app / "node_modules" / "c.ryx");
    put(app / ".git" / "d.ryx");
    put(app / "notes.RYX");
    put(app / "tags" / "badge.ryx", "<tag name=\"badge\"><text>New</text></tag>\n");
    EXPECT_EQ(StoreShotsTab::screensIn(app.string(), "home.ryx"), Screens{});
    put(app / "zz.ryx");
    put(app / "about.ryx");
    put(app / "pages" / "list.ryx");
    put(app / "Big.ryx");
    put(app / "pages" / "tags" / "all.ryx"); // a screen in a folder of that name deeper down
    // The entry comes first and the rest follow in plain character order, where capitals sort
    // before small letters: "Big.ryx" stands ahead of "about.ryx".
    EXPECT_EQ(StoreShotsTab::screensIn(app.string(), "zz.ryx"),
              (Screens{"zz.ryx", "Big.ryx", "about.ryx", "pages/list.ryx", "pages/tags/all.ryx"}));
    // A link, to a file or back up the tree, is never followed.
    fs::create_directory_symlink(app, app / "loop");
    fs::create_symlink(app / "about.ryx", app / "linked.ryx");
    // An entry that is not among the screens adds nothing, and zz.ryx drops back to its sorted
    // place at the end.
    EXPECT_EQ(StoreShotsTab::screensIn(app.string(), "none.ryx"),
              (Screens{"Big.ryx", "about.ryx", "pages/list.ryx", "pages/tags/all.ryx", "zz.ryx"}));
}

TEST(StoreShotsScreens, TheDeviceOfASize) {
    const StoreShotSize& size = StoreShotSize::all().front();
    const DeviceSpec device = StoreShotsTab::device(size);
    EXPECT_EQ(device.name, size.id);
    // The device is measured in logical units and the size in pixels, so the ratio has to bring
    // the width back exactly, with no rounding left over.
    EXPECT_EQ(device.width * device.pixelRatio, size.width);
    EXPECT_EQ(device.pxH(), size.height);
    for (const StoreShotSize& each : StoreShotSize::all()) {
        // The expected kind is read from the id, so a new tablet size whose id holds neither word
        // would fail here.
        const bool tablet = std::string(each.id).find("ipad") != std::string::npos ||
                            std::string(each.id).find("tablet") != std::string::npos;
        EXPECT_EQ(StoreShotsTab::device(each).kind, tablet ? DeviceKind::tablet : DeviceKind::phone) << each.id;
    }
}

class ShotsTab : public testing::PreviewTest {
protected:
    // One temp folder serves as app folder and as kit. The pictures go to its store folder, which
    // screensIn() skips, so they don't mix with the screens.
    void show() {
        host.setSize({1400, 1000}, 1);
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(StoreShotsTab::make({.key = toolkit::makeKey("shots-" + std::to_string(shows++)),
                                                           .appFolder = temp.string(),
                                                           .kit = temp.string(),
                                                           .entry = "home.ryx"})));
        host.pump();
    }
    const toolkit::FilledButton& take() {
        return static_cast<const toolkit::FilledButton&>(
            toolkit::find::byKey(host, toolkit::makeKey("store-shots-take")).at(0).widget());
    }
    // Hands the wanted value to the row's handler instead of toggling it, so the caller needn't
    // know how the box stands.
    void pick(const std::string& key, bool on) {
        static_cast<const toolkit::CheckboxListTile&>(toolkit::find::byKey(host, toolkit::makeKey(key)).at(0).widget())
            .args.onChanged(on);
        host.pump();
    }
    /// Picks exactly the sizes given.
    void only(const std::vector<std::string>& ids) {
        // Each size is set either on or off, which makes the outcome independent of what the tab
        // picks at first.
        for (const StoreShotSize& size : StoreShotSize::all()) {
            const bool wanted = std::find(ids.begin(), ids.end(), size.id) != ids.end();
            pick("store-shots-size-" + std::string(size.id), wanted);
        }
    }
    // Any label but the idle one counts as a run. If that wording changes in the tab, runEnds()
    // uses up all its rounds and returns false.
    bool shooting() { return take().args.label != "Take the screenshots"; }
    /// Frames of 50 ms and the loop's work until the run ends: each shot waits 700 ms to settle.
    bool runEnds() {
        using namespace std::chrono_literals;
        // The bound turns a stuck run into a failed assertion instead of a hang. 1000 frames of 50
        // ms are 50 s of the host's time, while six shots that settle for 700 ms need 4.2 s.
        for (int i = 0; i < 1000 && shooting(); ++i) {
            base::Loop::runUntil([&] { return !shooting(); }, 5);
            host.pump(50ms);
        }
        return !shooting();
    }
    std::vector<std::string> made(const StoreShotSize& size) {
        return StoreShotFolder((temp.path() / "store").string()).list(size);
    }

    int shows = 0;
};

TEST_F(ShotsTab, AnAppWithoutScreensSaysSo) {
    // The file has the entry's name, but it lies in build, so it is no screen of the app.
    put(temp.path() / "build" / "home.ryx");
    show();
    EXPECT_TRUE(showsKey("store-shots-none"));
}

TEST_F(ShotsTab, TwoSizesAndThreeScreensMakeSixPicturesOfTheSizesPixels) {
    put(temp.path() / "home.ryx");
    put(temp.path() / "about.ryx", "<screen><text>About</text></screen>\n");
    put(temp.path() / "more.ryx", "<screen><text>More</text></screen>\n");
    show();
    const StoreShotSize& first = StoreShotSize::all()[0];
    const StoreShotSize& second = StoreShotSize::all()[1];
    only({std::string(first.id), std::string(second.id)});
    testing::tapKey(host, "store-shots-take");
    // Two sizes times three screens, counted before the first picture is done.
    EXPECT_EQ(take().args.label, "Taking 0 of 6…");
    EXPECT_FALSE(take().args.onPressed);
    ASSERT_TRUE(runEnds());
    EXPECT_FALSE(showsKey("store-shots-error"));
    ASSERT_EQ(made(first).size(), 3u);
    ASSERT_EQ(made(second).size(), 3u);
    auto bytes = base::readFile(made(first).front());
    ASSERT_TRUE(bytes.ok());
    auto picture = toolkit::PixbufImageCodec().decode(bytes.value(), 1u << 26);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, first.width);
    EXPECT_EQ(picture->height, first.height);
    EXPECT_TRUE(showsKey("store-shots-done"));

    // Again: the same files are replaced, none is added.
    only({std::string(first.id)});
    pick("store-shots-screen-about.ryx", false);
    pick("store-shots-screen-more.ryx", false);
    // One size and one screen remain picked, so the run makes a single picture. Saved under a new
    // name, it would make this list four entries long.
    const std::vector<std::string> before = made(first);
    testing::tapKey(host, "store-shots-take");
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(made(first), before);

    // Removing one from the gallery deletes its file.
    const std::string gone = made(first).front();
    // The key carries the bare file name, while made() gives whole paths.
    testing::tapKey(host, "store-shots-remove-" + fs::path(gone).filename().string());
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(made(first).size(), 2u);
}

TEST_F(ShotsTab, NothingPickedDisablesTheButtonAndABadScreenStopsTheRun) {
    put(temp.path() / "home.ryx");
    show();
    only({});
    EXPECT_FALSE(take().args.onPressed);
    only({std::string(StoreShotSize::all()[0].id)});
    ASSERT_TRUE(take().args.onPressed);
    // The tab has already listed this screen, so the run starts and meets the missing file midway.
    // It has to end with an error, not stay busy.
    fs::remove(temp.path() / "home.ryx");
    testing::tapKey(host, "store-shots-take");
    ASSERT_TRUE(runEnds());
    ASSERT_TRUE(showsKey("store-shots-error"));
}

} // namespace
} // namespace corvane
