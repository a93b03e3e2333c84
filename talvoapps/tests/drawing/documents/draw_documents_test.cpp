// The drawing documents registry: references and the names made from them, the run's private
// export folder, export counters and thumbnails, and the tables dropped when another app starts.

#include "talvoapps/src/drawing/documents/draw_documents.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

#include "base/loop.h"
#include "toolkit/overlay/navigator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace talvoapps {
namespace {

TEST(DrawDocuments, ReferencesSplitIntoIdAndDocument) {
    struct Case {
        std::string_view reference;
        std::string id;
        std::string document;
        std::string stem;
    };
    // The part before the colon is dropped and the first slash then parts id from document, so
    // "pad/a/b" gives "pad" and "a/b". The stem turns the space and the slash into underscores,
    // and an empty document gets "_default" so that it still has a name.
    const Case cases[] = {
        {"canvas:pad/page 1", "pad", "page 1", "page_1"},
        {"draw:pad", "pad", "", "_default"},
        {"canvas:/x", "", "x", "x"},
        {"pad/a/b", "pad", "a/b", "a_b"},
    };
    for (const Case& c : cases) {
        auto [id, document] = DrawDocuments::split(c.reference);
        EXPECT_EQ(id, c.id) << c.reference;
        EXPECT_EQ(document, c.document) << c.reference;
        EXPECT_EQ(DrawDocuments::stem(document), c.stem) << c.reference;
    }
    EXPECT_EQ(DrawDocuments::safe("my pad!"), "my_pad_");
    EXPECT_TRUE(DrawDocuments::isRef("draw:x"));
    EXPECT_FALSE(DrawDocuments::isRef("drawing:x"));
    EXPECT_EQ(DrawDocuments::thumbnail("canvas:/x"), std::nullopt);
}

TEST(DrawDocuments, ExportsGoToAPrivateFolderOfTheRun) {
    base::Result<std::filesystem::path> folder = DrawDocuments::exportFolder();
    ASSERT_TRUE(folder);
    // The struct keyword is needed because stat also names the function called next, which hides
    // the type.
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(folder->filename().string(), "ryx_draw");
    // A second call must answer the same folder, so its name is chosen once and then kept.
    EXPECT_EQ(DrawDocuments::exportFolder()->string(), folder->string());
}

TEST(DrawDocuments, ANewAppFindsNoDocumentsToolsOrClipboard) {
    DrawDocuments::install();
    DrawDocuments::putDocument("pad|", std::make_shared<DrawDocument>());
    DrawDocuments::keepTools("pad", DrawTools{});
    DrawDocuments::setClipboard(DrawClipboard{nullptr, {}});
    // Holding the old counter keeps its memory in use, so a new one cannot land at the same
    // address and make the last check fail by chance.
    auto counter = DrawDocuments::exports("canvas:pad");
    RyxAppRun::start();
    EXPECT_EQ(DrawDocuments::document("pad|"), nullptr);
    EXPECT_EQ(DrawDocuments::tools("pad"), nullptr);
    EXPECT_FALSE(DrawDocuments::clipboard().has_value());
    EXPECT_NE(DrawDocuments::exports("canvas:pad"), counter);
}

// Gives the surface fixture a support folder of its own, named with the process id so that test
// processes running side by side do not share files.
class DrawExports : public DrawSurfaceTest {
protected:
    void SetUp() override {
        support_ = std::filesystem::temp_directory_path() / ("draw-support-" + std::to_string(::getpid()));
        std::filesystem::create_directories(support_);
        RyxScope::setSupportFolder(support_);
    }
    void TearDown() override {
        // The surface goes first, since removing it can still start a pending export that writes
        // files. The folder is deleted after that, with an error code so that a failed delete does
        // not throw.
        DrawSurfaceTest::TearDown();
        std::error_code error;
        std::filesystem::remove_all(support_, error);
    }
    std::filesystem::path support_;
};

TEST_F(DrawExports, TwoChangesCloseTogetherExportOnce) {
    std::shared_ptr<DrawExportCounter> exports = DrawDocuments::exports("canvas:pad");
    show({{"id", "pad"}});
    stroke({{10, 10}, {50, 50}});
    host_.pump(std::chrono::milliseconds(200));
    stroke({{20, 10}, {60, 50}});
    // This is 549 ms after the first stroke but only 349 ms after the second. A count still at
    // zero shows that the second stroke restarted the delay, and the 2 ms below carry it past 350.
    host_.pump(std::chrono::milliseconds(349));
    EXPECT_EQ(exports->value(), 0);
    host_.pump(std::chrono::milliseconds(2));
    // The export is encoded and written on the file thread.
    ASSERT_TRUE(waitFor([&] { return exports->value() == 1 && reading("pad", "thumbnail")->isString(); }));
    std::optional<base::Value> thumbnail = reading("pad", "thumbnail");
    ASSERT_TRUE(thumbnail && thumbnail->isString());
    EXPECT_TRUE(std::filesystem::exists(thumbnail->asString()));
    EXPECT_TRUE(DrawDocuments::thumbnail("canvas:pad").has_value());
}

TEST_F(DrawExports, ARemovedSurfaceExportsWhatWasPending) {
    std::shared_ptr<DrawExportCounter> exports = DrawDocuments::exports("draw:pad");
    show({{"id", "pad"}});
    stroke({{10, 10}, {50, 50}});
    // No time is pumped between the stroke and the removal, so the delay has not run out and the
    // removal itself must bring the export.
    host_.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_TRUE(waitFor([&] { return exports->value() == 1; }));
}

TEST_F(DrawExports, ARasterExportWaitsForItsPageToStopSliding) {
    std::shared_ptr<DrawExportCounter> exports = DrawDocuments::exports("canvas:pad");
    host_.pumpWidget(toolkit::Navigator::make({.home = toolkit::SizedBox::shrink()}));
    toolkit::NavigatorState* navigator = nullptr;
    // If either the widget or its state is not found, the pointer stays null and the assertion
    // stops the test before the push.
    if (auto found = toolkit::find::byType<toolkit::Navigator>(host_); !found.empty())
        if (auto* element = dynamic_cast<toolkit::StatefulElement*>(found.front().element))
            navigator = dynamic_cast<toolkit::NavigatorState*>(element->state());
    ASSERT_NE(navigator, nullptr);
    navigator->push(toolkit::PageRoute::make({.builder =
                                                  [](toolkit::BuildContext&) {
                                                      return DrawSurface::make({.attributes = {{"id", "pad"},
                                                                                               {"canvas-width", "100"},
                                                                                               {"canvas-height", "100"},
                                                                                               {"toolbar", "false"}}});
                                                  },
                                              .transitionDuration = std::chrono::seconds(1)}));
    // The pushed page has to be built before the commands, which reach the surface by its id.
    host_.pumpFrame();
    command("pad", "select.rect", "10,10,20,20");
    command("pad", "selection.fill", "red");
    // The export's time comes while the page still slides in: it waits, 120 ms at a time.
    host_.pump(std::chrono::milliseconds(400));
    // The condition never holds, so the loop runs for its full limit and gives an export started
    // too early the chance to show up in the count.
    base::Loop::runUntil([] { return false; }, 50);
    EXPECT_EQ(exports->value(), 0);
    // The slide is now at 900 ms of its 1000, so the export must still be waiting.
    host_.pump(std::chrono::milliseconds(500));
    base::Loop::runUntil([] { return false; }, 50);
    EXPECT_EQ(exports->value(), 0);
    // At 1150 ms the slide has ended, and one more wait of 120 ms, at the latest until 1120, has
    // passed too.
    host_.pump(std::chrono::milliseconds(250));
    EXPECT_TRUE(waitFor([&] { return exports->value() == 1; }));
}

} // namespace
} // namespace talvoapps
