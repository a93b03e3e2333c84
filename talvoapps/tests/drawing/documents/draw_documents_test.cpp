// The drawing documents registry: references and the names made from them, the run's private
// export folder, export counters and thumbnails, and the tables dropped when another app starts.

#include "talvoapps/src/drawing/documents/draw_documents.h"

#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/scope/ryx_scope.h"
#include "talvoapps/tests/drawing/draw_test_support.h"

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
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(folder->filename().string(), "ryx_draw");
    EXPECT_EQ(DrawDocuments::exportFolder()->string(), folder->string());
}

TEST(DrawDocuments, ANewAppFindsNoDocumentsToolsOrClipboard) {
    DrawDocuments::install();
    DrawDocuments::putDocument("pad|", std::make_shared<DrawDocument>());
    DrawDocuments::keepTools("pad", DrawTools{});
    DrawDocuments::setClipboard(DrawClipboard{nullptr, {}});
    auto counter = DrawDocuments::exports("canvas:pad");
    RyxAppRun::start();
    EXPECT_EQ(DrawDocuments::document("pad|"), nullptr);
    EXPECT_EQ(DrawDocuments::tools("pad"), nullptr);
    EXPECT_FALSE(DrawDocuments::clipboard().has_value());
    EXPECT_NE(DrawDocuments::exports("canvas:pad"), counter);
}

class DrawExports : public DrawSurfaceTest {
protected:
    void SetUp() override {
        support_ = std::filesystem::temp_directory_path() / ("draw-support-" + std::to_string(::getpid()));
        std::filesystem::create_directories(support_);
        RyxScope::setSupportFolder(support_);
    }
    void TearDown() override {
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
    host_.pump(std::chrono::milliseconds(349));
    EXPECT_EQ(exports->value(), 0);
    host_.pump(std::chrono::milliseconds(2));
    EXPECT_EQ(exports->value(), 1);
    std::optional<base::Value> thumbnail = reading("pad", "thumbnail");
    ASSERT_TRUE(thumbnail && thumbnail->isString());
    EXPECT_TRUE(std::filesystem::exists(thumbnail->asString()));
    EXPECT_TRUE(DrawDocuments::thumbnail("canvas:pad").has_value());
}

TEST_F(DrawExports, ARemovedSurfaceExportsWhatWasPending) {
    std::shared_ptr<DrawExportCounter> exports = DrawDocuments::exports("draw:pad");
    show({{"id", "pad"}});
    stroke({{10, 10}, {50, 50}});
    host_.pumpWidget(toolkit::SizedBox::shrink());
    EXPECT_EQ(exports->value(), 1);
}

} // namespace
} // namespace talvoapps
