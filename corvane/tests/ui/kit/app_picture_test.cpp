#include "corvane/ui/kit/app_picture.h"

#include "base/files.h"
#include "corvane/tests/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

std::string pngOf(int width, int height) {
    toolkit::Image image = toolkit::Image::create(width, height);
    image.clear();
    return image.encodePng();
}

// A picture is decoded at the size it is shown at, never larger than it is; one that claims
// 40,000 × 40,000 pixels is refused from its header; a file that is not a picture is said so.
TEST(AppPicture, DecodesAtTheShownSizeOrRefuses) {
    testing::TempFolder temp;
    ASSERT_TRUE(base::writeFile(temp / "big.png", pngOf(1024, 512)).ok());
    auto covered = AppPicture::decodeCovering((temp / "big.png").string(), 176, 176);
    ASSERT_TRUE(covered.ok()) << covered.error().message;
    EXPECT_EQ(covered->height(), 176);
    EXPECT_EQ(covered->width(), 352);

    ASSERT_TRUE(base::writeFile(temp / "small.png", pngOf(40, 40)).ok());
    auto small = AppPicture::decodeCovering((temp / "small.png").string(), 176, 176);
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->width(), 40);

    // A header that claims 40,000 × 40,000 pixels, with a tiny picture stream after it.
    const std::string huge(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x9c\x40\x00\x00\x9c\x40\x08"
        "\x06\x00\x00\x00\x51\x0c\x0e\x05\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\x60\xa0\x0c\x00\x00\x00"
        "\x40\x00\x01\xb7\x34\x7c\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        69);
    ASSERT_TRUE(base::writeFile(temp / "huge.png", huge).ok());
    auto refused = AppPicture::decodeCovering((temp / "huge.png").string(), 176, 176);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("40000 × 40000"), std::string::npos) << refused.error().message;

    ASSERT_TRUE(base::writeFile(temp / "text.png", "just words").ok());
    EXPECT_FALSE(AppPicture::decodeCovering((temp / "text.png").string(), 88, 88).ok());
}

} // namespace
} // namespace corvane
