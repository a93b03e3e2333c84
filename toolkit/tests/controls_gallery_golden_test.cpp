// The gallery's whole page, light and dark, against its committed sheets
// (toolkit/tests/data/gallery_light.png, gallery_dark.png): every control in its states, drawn as
// `toolkit-gallery --png OUT --size 1280x0` draws it. Set CORVANE_UPDATE_GOLDENS=1 to write the
// sheets anew; the test then fails, so that a sheet is never replaced unnoticed.

#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/image.h"
#include "toolkit/tests/tools/gallery/gallery_page.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace toolkit {
namespace {

constexpr int kChannelTolerance = 12;
// Glyph edges move by a step between builds of the font stack; a changed control moves thousands.
constexpr int kAllowedDifferingPixels = 400;

TEST(ControlsGallery, EachSheetMatchesItsCommittedPicture) {
    for (bool dark : {false, true}) {
        const std::string name = dark ? "gallery_dark" : "gallery_light";
        SCOPED_TRACE(name);
        HeadlessHost host({1280, 720}, 1);
        gallery::showPage(host, dark ? ThemeData::dark() : ThemeData::light(), /*fullHeight=*/true);
        Image frame = host.renderToImage();
        ASSERT_FALSE(frame.isNull());
        ASSERT_GT(frame.height(), 2000) << "every section is on the page";

        const std::string path = std::string(base::testing::sourceDir()) + "/toolkit/tests/data/" + name + ".png";
        if (base::testing::goldensUpdateRequested() || !std::filesystem::exists(path)) {
            ASSERT_TRUE(frame.writePng(path).ok());
            ADD_FAILURE() << "wrote " << path << "; look at it and commit it, then run again without "
                          << "CORVANE_UPDATE_GOLDENS";
            continue;
        }
        auto golden = Image::loadFile(path);
        ASSERT_TRUE(golden.ok()) << golden.error().message;
        ImageDifference difference = compareImages(frame, *golden, kChannelTolerance);
        if (difference.differingPixels <= kAllowedDifferingPixels) continue;
        const std::string actual = ::testing::TempDir() + name + ".actual.png";
        (void)frame.writePng(actual);
        ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path << " by up to "
                      << difference.maxDelta << "; the page painted now is in " << actual;
    }
}

} // namespace
} // namespace toolkit
