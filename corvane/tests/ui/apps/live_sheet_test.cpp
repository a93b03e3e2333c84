// The went-live sheet: its texts, the placeholder icon, and the share card saved at three pixels
// per logical pixel into the project's store folder.

#include "corvane/ui/apps/live_sheet.h"

#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/widgets/text.h"

#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using CoreTempFolder = talvo_core::testing::TempFolder;

// Mounts the went-live sheet in a headless host and checks what it shows and what its save button
// writes. The fixture's tests call show first, then look widgets up by text or key and tap by key.
// The save test follows the card from the tap to the PNG on disk and back to the path the sheet
// displays. The card's file name is also tested alone, without a host.
class Live : public ::testing::Test {
protected:
    void show(LiveSheetArgs args) {
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(LiveSheet::make(std::move(args))));
        host.pump();
    }
    void tapKey(const std::string& key) { testing::tapKey(host, key); }
    bool has(const std::string& key) { return testing::hasKey(host, key); }
    toolkit::HeadlessHost host{{600, 700}};
    CoreTempFolder project;
};

// With no app name, icon path or card folder given, the sheet still names the store in its texts
// but offers no save button.
TEST_F(Live, AnAppThatLeftTheLibraryHasNoCardToSave) {
    show({.storeName = "Google Play", .storeUrl = "https://play.google.com/store/apps/details?id=x"});
    EXPECT_EQ(toolkit::find::text(host, "🎉 Your app is live").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "on Google Play. Anyone can get it now.").size(), 1u);
    EXPECT_EQ(toolkit::find::text(host, "See it on Google Play").size(), 1u);
    EXPECT_TRUE(has("went-live-placeholder"));
    EXPECT_FALSE(has("went-live-save-card"));
}

TEST_F(Live, TwoAppStoreSavesLeaveOneCardNineHundredPixelsWide) {
    // The test does not create this folder, and directory_iterator throws on a missing one, so
    // saving has to make it before the taps return.
    const std::string store = project.path() + "/store";
    show({.appName = "Weather",
          .storeName = "App Store",
          .storeUrl = "https://apps.apple.com/app/id1",
          .iconPath = project.path() + "/missing.png",
          .cardFolder = store});
    EXPECT_TRUE(has("went-live-placeholder")) << "the icon file is missing";
    tapKey("went-live-save-card");
    tapKey("went-live-save-card");
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(store)) files.push_back(entry.path().filename().string());
    // The second save has to reuse the first one's name; a numbered copy would add an entry here.
    EXPECT_EQ(files, (std::vector<std::string>{"share-app-store.png"}));
    auto picture = toolkit::Image::loadFile(store + "/share-app-store.png");
    ASSERT_TRUE(picture.ok());
    // 300 logical pixels times three; the height must likewise exceed 64 logical pixels, 192 in
    // the file.
    EXPECT_EQ(picture->width(), 900);
    EXPECT_GT(picture->height(), 3 * 64);
    auto saved = toolkit::find::byKey(host, toolkit::makeKey("went-live-saved"));
    // Stops the test unless there is exactly one match, since saved[0] is read next.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(static_cast<const toolkit::Text&>(saved[0].widget()).args.text,
              "Saved: " + store + "/share-app-store.png");
}

TEST(LiveSheetFiles, EachStoreHasItsCardName) {
    EXPECT_EQ(LiveSheet::cardFileName("App Store"), "share-app-store.png");
    EXPECT_EQ(LiveSheet::cardFileName("Google Play"), "share-google-play.png");
}

} // namespace
} // namespace corvane
