#pragma once

// The IDE's golden pictures in corvane/tests/golden/: the fonts and symbols the program registers at
// start, and a frame compared with the committed picture of its name. Set CORVANE_UPDATE_GOLDENS=1
// to write a picture anew; the check then fails, so that no picture changes unnoticed.

#include "base/tests/golden_update.h"
#include "base/tests/test_paths.h"
#include "corvane/ui/kit/talvo.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/painting/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::testing {

inline constexpr int kGoldenChannelTolerance = 12;
inline constexpr int kGoldenDifferingPixels = 200;

/// Registers the bundled text fonts (once) and points the symbols at their fonts.
inline void useBundledFonts() {
    talvoapps::IconFontTable::setFontDirectory(std::string(base::testing::depsDir()) + "/material-symbols");
    static const bool registered = toolkit::FontRegistry::registerBundledFonts(base::testing::depsDir()).ok();
    ASSERT_TRUE(registered);
}

inline void forgetBundledSymbols() { talvoapps::IconFontTable::setFontDirectory({}); }

/// A test of pictures: the bundled fonts and symbols in place, the dark palette again afterwards.
class BundledFontsTest : public ::testing::Test {
protected:
    void SetUp() override { useBundledFonts(); }
    void TearDown() override { forgetBundledSymbols(); }
};

/// The number of pixels where two pictures of one size differ at all.
inline int differingPixels(const toolkit::Image& a, const toolkit::Image& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) count += a.colorAt(x, y) != b.colorAt(x, y);
    return count;
}

/// The host's frame against the golden picture `name`: at most `allowed` pixels may differ, each
/// channel by more than `tolerance`.
inline void checkGolden(toolkit::HeadlessHost& host, const std::string& name, int tolerance = kGoldenChannelTolerance,
                        int allowed = kGoldenDifferingPixels) {
    SCOPED_TRACE(name);
    toolkit::Image frame = host.renderToImage();
    ASSERT_FALSE(frame.isNull());
    const std::string path = std::string(base::testing::sourceDir()) + "/corvane/tests/golden/" + name + ".png";
    if (base::testing::goldensUpdateRequested() || !std::filesystem::exists(path)) {
        ASSERT_TRUE(frame.writePng(path).ok());
        ADD_FAILURE() << "wrote " << path
                      << "; look at it and commit it, then run again without CORVANE_UPDATE_GOLDENS";
        return;
    }
    auto golden = toolkit::Image::loadFile(path);
    ASSERT_TRUE(golden.ok()) << golden.error().message;
    const toolkit::ImageDifference difference = toolkit::compareImages(frame, *golden, tolerance);
    if (difference.differingPixels <= allowed) return;
    const std::string actual = ::testing::TempDir() + name + ".actual.png";
    (void)frame.writePng(actual);
    ADD_FAILURE() << difference.differingPixels << " pixels differ from " << path << " by up to " << difference.maxDelta
                  << "; the picture painted now is in " << actual;
}

} // namespace corvane::testing
