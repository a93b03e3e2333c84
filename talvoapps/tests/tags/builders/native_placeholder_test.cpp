// Device-only elements in the preview: the placeholder table, the one warning per element name
// and run, and the two looks.

#include "talvoapps/src/tags/builders/native_placeholder.h"

#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/controls/device/platform_support.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/tests/assembly/markup_screen_test_support.h"

#include "toolkit/painting/image.h"
#include "toolkit/widgets/align.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/theme.h"

#include <gtest/gtest.h>

namespace talvoapps {
namespace {

using namespace toolkit;

class NativePlaceholderTest : public MarkupScreenTest {
protected:
    void SetUp() override {
        RyxWarnings::setEnabled(true);
        // A computer without a recorder, unless a test says otherwise: the microphone is a placeholder.
        NativePlaceholder::setRecorderProbe([] { return false; });
    }

    static std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const RyxWarning& warning : RyxWarnings::list()) out.push_back(warning.kind + ": " + warning.message);
        return out;
    }
    std::vector<Rect> placeholders() {
        std::vector<Rect> rects;
        for (const FoundWidget& found : find::byType<NativePlaceholder>(host_)) rects.push_back(found.rect);
        return rects;
    }
};

// The camera and the scanners show their own placeholders where the platform has no camera: the
// preview's device box does not stand in front of them, and their own "platform" warnings are
// recorded once each.
TEST_F(NativePlaceholderTest, CamerasAndScannersShowTheirOwnPlaceholders) {
    show(
        R"(<column><camera style="h-200"/><camera id="b" style="h-200"/><text>between</text><scanner/><qr-scanner/></column>)");
    EXPECT_TRUE(placeholders().empty()) << host_.dumpWidgetTree();
    EXPECT_EQ(find::text(host_, "The camera isn't available on Linux").size(), 4u);
    EXPECT_FALSE(shows("<camera> runs on a device (talvo run)"));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "platform: The camera (<camera>, <scanner>) isn't available on Linux: a placeholder is "
                              "shown.",
                              "platform: The camera (<camera>, <scanner>) isn't available on Linux: the scanner shows "
                              "a placeholder.",
                          }));
}

// Without a height of its own, in a column, the camera's placeholder is a page tall (as the camera
// itself would be) and what follows lays out below it.
TEST_F(NativePlaceholderTest, ACameraWithoutAHeightInAColumnIsAPageTall) {
    show(R"(<column><camera/><text>after</text></column>)");
    std::vector<FoundWidget> message = find::text(host_, "The camera isn't available on Linux");
    std::vector<FoundWidget> after = find::text(host_, "after");
    ASSERT_EQ(message.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NEAR(after.front().rect.top, 852, 0.5) << host_.dumpRenderTree();
}

// Three microphones show three boxes of the microphone's height and one warning.
TEST_F(NativePlaceholderTest, ThreeMicrophonesShowThreeBoxesAndOneWarning) {
    show(R"(<column><mic/><mic id="b"/><text>between</text><mic name="c"/></column>)");
    std::vector<Rect> rects = placeholders();
    ASSERT_EQ(rects.size(), 3u) << host_.dumpWidgetTree();
    for (const Rect& rect : rects) {
        EXPECT_DOUBLE_EQ(rect.height(), 80);
        EXPECT_DOUBLE_EQ(rect.width(), 393);
    }
    EXPECT_TRUE(shows("<mic> runs on a device (talvo run)"));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "preview: <mic> needs a device: preview shows a placeholder. Check it with talvo run."}));
}

struct TableRow {
    const char* tag;
    double height; // 0: no placeholder box
    bool builds;   // a builder is given in place of the element's own
};

TEST_F(NativePlaceholderTest, TheTableAndTheNamesWithoutABox) {
    const TableRow rows[] = {
        {"camera", 0, false},      {"scanner", 0, false}, {"qr-scanner", 0, false},
        {"mic", 80, true},         {"ad", 56, true},      {"banner-ad", 56, true},
        {"notification", 0, true}, {"shake", 0, false},   {"accelerometer", 0, false},
        {"box", 0, false},         {"video", 0, false},
    };
    for (const TableRow& row : rows) {
        RyxWarnings::clear();
        BuiltBuilder builder = NativePlaceholder::builderFor(row.tag);
        EXPECT_EQ(static_cast<bool>(builder), row.builds) << row.tag;
        const bool deviceOnly =
            row.builds || std::string_view(row.tag) == "shake" || std::string_view(row.tag) == "accelerometer";
        EXPECT_EQ(RyxWarnings::list().size(), deviceOnly ? 1u : 0u) << row.tag;
        if (!builder) continue;
        WidgetPtr built = builder({});
        auto* box = dynamic_cast<const NativePlaceholder*>(built.get());
        EXPECT_EQ(box ? box->args.height : 0, row.height) << row.tag;
    }
}

// A notification takes no room; a shake sensor is built by its own builder after the warning.
TEST_F(NativePlaceholderTest, ANotificationTakesNoRoomAndShakeKeepsItsBuilder) {
    show(R"(<column><text>A</text><notification title="Hi"/><shake/><text>B</text></column>)");
    EXPECT_TRUE(placeholders().empty());
    auto a = find::text(host_, "A");
    auto b = find::text(host_, "B");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NEAR(b.front().rect.top, a.front().rect.bottom, 0.5);
    EXPECT_EQ(warnings().size(), 2u);
}

// The once-only rule holds within one run; another app (a reset configuration) hears it again.
TEST_F(NativePlaceholderTest, AnotherAppIsToldAgain) {
    (void)NativePlaceholder::builderFor("mic");
    (void)NativePlaceholder::builderFor("mic");
    EXPECT_EQ(warnings().size(), 1u);
    Config::instance().reset();
    RyxWarnings::setEnabled(true);
    RyxWarnings::clear();
    (void)NativePlaceholder::builderFor("mic");
    EXPECT_EQ(warnings().size(), 1u);
}

// With a recorder found, the microphone builds for real.
TEST_F(NativePlaceholderTest, TheMicrophoneRecordsWhereARecorderIsFound) {
    NativePlaceholder::setRecorderProbe([] { return true; });
    EXPECT_FALSE(NativePlaceholder::builderFor("mic"));
    EXPECT_TRUE(NativePlaceholder::builderFor("ad"));
    NativePlaceholder::setRecorderProbe(nullptr);
    EXPECT_TRUE(NativePlaceholder::builderFor("mic"));
}

TEST_F(NativePlaceholderTest, TheCameraTagsKeepTheirOwnBuildersWithOrWithoutACamera) {
    for (std::optional<bool> camera : {std::optional<bool>(), std::optional<bool>(true)}) {
        const std::optional<bool> before = PlatformSupport::overrideFeature(RyxFeature::camera, camera);
        for (const char* tag : {"camera", "scanner", "qr-scanner"})
            EXPECT_FALSE(NativePlaceholder::builderFor(tag)) << tag;
        EXPECT_TRUE(NativePlaceholder::builderFor("mic"));
        PlatformSupport::overrideFeature(RyxFeature::camera, before);
    }
}

// The box's fill in both brightnesses: a light grey wash on light, a light veil on dark.
TEST_F(NativePlaceholderTest, LooksInBothThemes) {
    for (bool dark : {false, true}) {
        HeadlessHost host({600, 100});
        host.setPlatformBrightness(dark ? Brightness::dark : Brightness::light);
        const Color page = dark ? Color(0xFF000000) : Color(0xFFFFFFFF);
        host.pumpWidget(Theme::make(
            {.data = AppsProcessor::ryxTheme(dark ? Brightness::dark : Brightness::light),
             .child = ColoredBox::make(
                 {.color = page,
                  .child = Align::make(
                      {.alignment = Alignment::topLeft(),
                       .child = NativePlaceholder::make({.tag = "ad", .icon = "campaign", .height = 56})})})}));
        Image image = host.renderToImage();
        const Color inside = image.colorAt(100, 4); // inside the frame, above the label
        const Color expected = Color::alphaBlend(dark ? Color(0x14FFFFFF) : Color(0x0F000000), page);
        EXPECT_NEAR(inside.red(), expected.red(), 2) << dark;
        EXPECT_NEAR(inside.green(), expected.green(), 2) << dark;
    }
}

} // namespace
} // namespace talvoapps
