// The store kit's Icons and Feature graphic tabs: the colour fields, the pictures made from the
// app's icon on a worker thread and written into the store folder, one busy flag for both tabs,
// and the picture error.

#include "corvane/ui/store/store_kit_pictures.h"

#include "base/files.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/pixbuf_image_codec.h"
#include "toolkit/widgets/flex.h"
#include "toolkit/widgets/image.h"
#include "toolkit/widgets/sized_box.h"
#include "toolkit/widgets/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Drives the picture maker through a headless widget host and checks what it leaves on disk. The
// fixture writes a small PNG into the app folder, show() puts a new StoreKitPictures behind a new
// tab, and a tap or a direct call starts a job. settled() then pumps until busy() is false, and
// only after that can the written files be relied on. The folders and the host last for a whole
// test, while the picture object is replaced by each show(). The colour cases need none of this,
// as hex() works on text alone.
TEST(StoreKitColour, SixHexDigitsWithOneHashAnywhere) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    for (const Case& c : {Case{"#111111", 0x111111}, Case{"111111 ", 0x111111}, Case{"111#111", 0x111111},
                          Case{"aBcDeF", 0xABCDEF}, Case{"11111", std::nullopt}, Case{"11111G", std::nullopt},
                          Case{"##111111", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(StoreKitPictures::hex(c.text), c.value) << c.text;
}

class PicturesTab : public ::testing::Test {
protected:
    // The icon is 64 by 64, so outputs of 1024 and 512 can only come from scaling. A fatal failure
    // here keeps the test body from running without its icon.
    void SetUp() override {
        fs::create_directories(app);
        base::RgbaImage icon = base::RgbaImage::filled(64, 64, 0x3366CC, 200);
        ASSERT_TRUE(base::writeFile(app / "icon.png", toolkit::PixbufImageCodec().encodePng(icon)).ok());
    }
    // The number in the key grows with each call, so a second show() in a test is not taken for an
    // update of the tab already there. The tab gets a plain pointer; the fixture keeps the
    // ownership.
    void show(std::string icon, bool graphic = false) {
        pictures = std::make_unique<StoreKitPictures>(kit.string(), app.string(), std::move(icon), "Pawprint");
        Talvo::setColors(TalvoColors::dark());
        host.pumpWidget(Talvo::themed(StorePicturesTab::make({.key = toolkit::makeKey("tab-" + std::to_string(shows++)),
                                                              .pictures = pictures.get(),
                                                              .graphic = graphic})));
        host.pump();
    }
    // Looks the key up again on each call, so the args are those of the latest build. The cast is
    // unchecked: the key has to sit on a FilledButton.
    const toolkit::FilledButton& button(const std::string& key) {
        return static_cast<const toolkit::FilledButton&>(
            toolkit::find::byKey(host, toolkit::makeKey(key)).at(0).widget());
    }
    // Waits for the end of a job, not for its success, so tests read error() or the files
    // afterwards.
    bool settled() {
        return testing::settleUntil(host, [this] { return !pictures->busy(); });
    }
    std::optional<std::pair<int, int>> sizeOf(const std::string& path) {
        auto bytes = base::readFile(path);
        if (!bytes.ok()) return std::nullopt;
        auto image = toolkit::PixbufImageCodec().decode(bytes.value(), 1u << 24);
        if (!image) return std::nullopt;
        return std::pair{image->width, image->height};
    }

    // The two paths below are built from this folder, so it has to be declared first; it is also
    // destroyed last, after the host and the pictures.
    testing::TempFolder temp;
    fs::path kit = temp.path();
    fs::path app = temp.path() / "app";
    toolkit::HeadlessHost host{{900, 1200}};
    std::unique_ptr<StoreKitPictures> pictures;
    int shows = 0;
};

TEST_F(PicturesTab, WithoutAnIconOnlyTheNoIconTextShows) {
    // This file exists one level above the app folder, so "../outside.png" can't be turned down
    // merely for being missing.
    ASSERT_TRUE(base::writeFile(temp.path() / "outside.png", "x").ok());
    for (const char* icon : {"", "missing.png", "../outside.png"}) {
        for (bool graphic : {false, true}) {
            show(icon, graphic);
            EXPECT_TRUE(testing::hasKey(host, "store-kit-no-icon")) << icon;
            EXPECT_FALSE(testing::hasKey(host, "store-kit-make-icons")) << icon;
            EXPECT_FALSE(testing::hasKey(host, "store-kit-make-graphic")) << icon;
        }
    }
}

TEST_F(PicturesTab, TheIconsAreMadeAtTheirSizesAndRemadeOnesAreReadAgain) {
    show("icon.png");
    testing::tapKey(host, "store-kit-make-icons");
    EXPECT_EQ(button("store-kit-make-icons").args.label, "Making…");
    EXPECT_FALSE(button("store-kit-make-icons").args.onPressed);
    ASSERT_TRUE(settled());
    EXPECT_EQ(pictures->error(), std::nullopt);
    EXPECT_EQ(sizeOf(StoreKitPictures::appStoreIcon(kit.string())), (std::pair{1024, 1024}));
    EXPECT_EQ(sizeOf(StoreKitPictures::playIcon(kit.string())), (std::pair{512, 512}));
    host.pump();
    // The key is the path plus a count of the makes. The path stays the same on a remake, so only
    // the step from #1 to #2 tells the two pictures apart.
    const std::string shown = StoreKitPictures::appStoreIcon(kit.string()) + "#1";
    EXPECT_TRUE(testing::hasKey(host, shown));
    testing::tapKey(host, "store-kit-make-icons");
    ASSERT_TRUE(settled());
    host.pump();
    EXPECT_FALSE(testing::hasKey(host, shown));
    EXPECT_TRUE(testing::hasKey(host, StoreKitPictures::appStoreIcon(kit.string()) + "#2"));
}

TEST_F(PicturesTab, OneBusyFlagForBothTabs) {
    show("icon.png", true);
    // The icons job is started on the object while the graphic tab is on screen, so the disabled
    // button can only come from the shared flag.
    pictures->makeIcons();
    host.pump();
    EXPECT_EQ(button("store-kit-make-graphic").args.label, "Making…");
    EXPECT_FALSE(button("store-kit-make-graphic").args.onPressed);
    ASSERT_TRUE(settled());
    host.pump();
    EXPECT_EQ(button("store-kit-make-graphic").args.label, "Make the feature graphic");
}

TEST_F(PicturesTab, TheFeatureGraphicMakesItsFolder) {
    show("icon.png", true);
    EXPECT_FALSE(fs::exists(kit / "store" / "play"));
    testing::tapKey(host, "store-kit-make-graphic");
    ASSERT_TRUE(settled());
    EXPECT_EQ(sizeOf(StoreKitPictures::featureGraphic(kit.string())), (std::pair{1024, 500}));
}

TEST_F(PicturesTab, BadColoursAndIconsSaySoAndWriteNothing) {
    show("icon.png");
    pictures->iconBackground().setText("11111G");
    testing::tapKey(host, "store-kit-make-icons");
    // A bad colour is turned down before a job starts, so there is nothing to wait for.
    EXPECT_FALSE(pictures->busy());
    EXPECT_EQ(pictures->error(), "The background is a hex colour, like FFFFFF.");
    pictures->graphicText().setText("##111111");
    pictures->makeGraphic();
    EXPECT_EQ(pictures->error(), "The colours are hex, like 111111 and FFFFFF.");

    // The length is given because the text holds zero bytes: without it the string would end after
    // 4 of the 11.
    ASSERT_TRUE(base::writeFile(app / "photo.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)).ok());
    show("photo.jpg");
    testing::tapKey(host, "store-kit-make-icons");
    ASSERT_TRUE(settled());
    // Fatal, because the next lines dereference the optional.
    ASSERT_TRUE(pictures->error());
    EXPECT_TRUE(pictures->error()->starts_with("The picture could not be made from the icon (")) << *pictures->error();
    EXPECT_TRUE(pictures->error()->ends_with("). A square PNG works best.")) << *pictures->error();
    EXPECT_FALSE(fs::exists(StoreKitPictures::appStoreIcon(kit.string())));
    host.pump();
    EXPECT_TRUE(testing::hasKey(host, "store-kit-picture-error"));
}

TEST_F(PicturesTab, AJobThatEndsAfterTheSheetClosedStillWritesItsFiles) {
    show("icon.png");
    pictures->makeIcons();
    // The tab leaves the tree before the object it points to is destroyed. After that busy() can't
    // be asked, so the file itself is the sign that the job ended.
    host.pumpWidget(Talvo::themed(toolkit::SizedBox::make({})));
    pictures.reset();
    const std::string made = StoreKitPictures::playIcon(kit.string());
    EXPECT_TRUE(testing::settleUntil(host, [&] { return fs::exists(made); }));
}

} // namespace
} // namespace corvane
