#include "talvo_core/src/project/talvo_toml.h"
#include "talvo_core/src/store/audit/disclosure_scanner.h"
#include "talvo_core/src/store/audit/purposes.h"
#include "talvo_core/src/store/audit/ryx_use.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using talvo_core::DisclosureReport;
using talvo_core::DisclosureScanner;
using Found = std::vector<std::pair<std::string, std::vector<std::string>>>;

Found foundIn(const std::string& text) {
    Found found;
    for (const auto& match : DisclosureScanner::standard().scan(text).capabilities)
        found.emplace_back(match.disclosure.id, match.evidence);
    return found;
}

struct ScanRow {
    const char* what;
    const char* text;
    Found expected;
};

class DisclosureScan : public ::testing::TestWithParam<ScanRow> {};

TEST_P(DisclosureScan, FindsTheCapabilitiesWithTheirEvidence) {
    EXPECT_EQ(foundIn(GetParam().text), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DisclosureScan,
    ::testing::Values(
        ScanRow{"a camera element", R"~(<camera id="c">)~", {{"camera", {"tag <camera>"}}}},
        ScanRow{"a picker for both",
                R"~(<file-picker source="both" type="image">)~",
                {{"camera", {R"~(<file-picker source="both">)~"}},
                 {"photo_library", {R"~(<file-picker type="image" source="both">)~"}}}},
        ScanRow{"a picker without a source",
                R"~(<file-picker type="image">)~",
                {{"photo_library", {R"~(<file-picker type="image">)~"}}}},
        ScanRow{"a picker from the camera",
                R"~(<file-picker type="image" source="camera">)~",
                {{"camera", {R"~(<file-picker source="camera">)~"}}}},
        ScanRow{"a bare picker", "<file-picker>", {}},
        ScanRow{"a name in capitals", "<CAMERA>", {{"camera", {"tag <camera>"}}}},
        ScanRow{"an element never closed", "<camera", {}},
        ScanRow{"an empty on-capture", R"~(<camera on-capture="">)~", {{"camera", {"tag <camera>"}}}},
        ScanRow{"an on-capture action",
                R"~(<camera on-capture="upload">)~",
                {{"camera", {"tag <camera>"}}, {"location", {R"~(<camera on-capture="upload">)~"}}}},
        ScanRow{"a shake trigger", R"~(<div trigger="shake">)~", {{"device_motion", {R"~(trigger="shake")~"}}}},
        ScanRow{"a trigger split at its colon",
                R"~(<div trigger="tap:shake">)~",
                {{"device_motion", {R"~(trigger="tap:shake")~"}}}},
        ScanRow{"a shake handler", R"~(<div @on.shake.x="go">)~", {{"device_motion", {"@on.shake.x="}}}},
        ScanRow{"the step count", "<text>$sensor.steps</text>", {{"motion", {"$sensor.steps"}}}},
        ScanRow{"two equal pickers",
                R"~(<file-picker source="camera"><file-picker source="camera">)~",
                {{"camera", {R"~(<file-picker source="camera">)~", R"~(<file-picker source="camera">)~"}}}},
        ScanRow{"values and names lower-cased, a later attribute wins",
                R"~(<FILE-PICKER Source="GALLERY" type="Video" source="Both">)~",
                {{"camera", {R"~(<file-picker source="both">)~"}},
                 {"photo_library", {R"~(<file-picker type="video" source="both">)~"}}}},
        ScanRow{"a value across a line end is not seen",
                "<camera on-capture=\"up\nload\">",
                {{"camera", {"tag <camera>"}}}},
        ScanRow{"a letter beyond ASCII lengthens the name", "<camera\u00e9 id=\"c\">", {}},
        ScanRow{"a value beyond ASCII",
                "<camera label=\"caf\u00e9\" on-capture=\"go\">",
                {{"camera", {"tag <camera>"}}, {"location", {R"~(<camera on-capture="go">)~"}}}},
        ScanRow{"a tag with a broken byte is skipped, the next one read",
                "<camera \xff><file-picker source=\"camera\">",
                {{"camera", {R"~(<file-picker source="camera">)~"}}}},
        ScanRow{"a tag inside an unclosed one belongs to it",
                "<camera <div trigger=\"shake\">",
                {{"camera", {"tag <camera>"}}, {"device_motion", {R"~(trigger="shake")~"}}}},
        ScanRow{"sensors of location and the watch",
                "$sensor.lat $sensor.heartrate $sensor.lat",
                {{"location", {"$sensor.lat"}}, {"body_sensors", {"$sensor.heartrate"}}}}));

TEST(DisclosureScanner, OnlyMandatoryMatchesRequireKeysAndPermissions) {
    DisclosureReport report = DisclosureScanner::standard().scan("<camera><notification>$sensor.steps");
    EXPECT_EQ(report.capabilities.size(), 3u);
    EXPECT_EQ(report.mandatory().size(), 2u);
    EXPECT_EQ(report.requiredIosKeys(), std::vector<std::string>{"NSCameraUsageDescription"});
    EXPECT_EQ(report.requiredAndroidPermissions(),
              (std::vector<std::string>{"android.permission.CAMERA", "android.permission.POST_NOTIFICATIONS"}));
    EXPECT_TRUE(DisclosureScanner::standard().scan("<div>").isEmpty());
}

TEST(DisclosureScanner, AScannerTakesAnyTable) {
    talvo_core::Disclosure nfc{.id = "nfc", .title = "NFC", .signals = {.tags = {"nfc-reader"}}};
    DisclosureScanner scanner({nfc});
    DisclosureReport report = scanner.scan("<nfc-reader><camera>");
    ASSERT_EQ(report.capabilities.size(), 1u);
    EXPECT_EQ(report.capabilities[0].evidence, std::vector<std::string>{"tag <nfc-reader>"});
    EXPECT_TRUE(report.mandatory().empty());
}

struct PatternRow {
    const char* text;
    bool ads;
    bool pushToken;
    bool mediaService;
    std::optional<std::string> haptics;
};

class RyxPatterns : public ::testing::TestWithParam<PatternRow> {};

TEST_P(RyxPatterns, MatchAsWritten) {
    const PatternRow& row = GetParam();
    EXPECT_EQ(talvo_core::ryxShowsAds(row.text), row.ads) << row.text;
    EXPECT_EQ(talvo_core::ryxWantsPushToken(row.text), row.pushToken) << row.text;
    EXPECT_EQ(talvo_core::ryxStartsMediaService(row.text), row.mediaService) << row.text;
    EXPECT_EQ(talvo_core::ryxHaptics(row.text), row.haptics) << row.text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RyxPatterns,
    ::testing::Values(
        PatternRow{"<ad unit=\"x\">", true, false, false, {}}, PatternRow{"<banner-ad/>", true, false, false, {}},
        PatternRow{"<adapter>", false, false, false, {}}, PatternRow{"<div ad_unit=\"x\">", true, false, false, {}},
        PatternRow{"<b action=\"ad:show\">", true, false, false, {}},
        PatternRow{"<b action=\"load:ad:show\">", false, false, false, {}},
        PatternRow{"<div\tad-slot =\"x\">", true, false, false, {}},
        PatternRow{"<div xad_unit=\"x\">", false, false, false, {}},
        PatternRow{"ad_unit=\"x\"", false, false, false, {}}, PatternRow{"ad:show", true, false, false, {}},
        PatternRow{"<notification register=\"yes\">", false, true, false, {}},
        PatternRow{"<notification title=\"x\">", false, false, false, {}},
        PatternRow{"$notify.token", false, true, false, {}}, PatternRow{"$notify.tokens", false, false, false, {}},
        PatternRow{"<AUDIO src=\"a.mp3\">", false, false, true, {}}, PatternRow{"<mic/>", false, false, true, {}},
        PatternRow{"<button haptic=heavy>", false, false, false, "haptic=heavy"},
        PatternRow{"<button haptic = 'light'>", false, false, false, "haptic = 'light'"},
        PatternRow{"<b action=\"haptic:medium;go\">", false, false, false, "haptic:medium"},
        PatternRow{"xhaptic:a .haptic:a $haptic:a #haptic:a :haptic:a -haptic:a", false, false, false, {}}));

TEST(Purposes, OnlyNonEmptySettingsGiveTheirKeys) {
    talvo_core::TomlValues settings =
        talvo_core::parseTalvoToml("[permissions]\ncamera = \"\"\nmicrophone = \"To record voice notes.\"\n");
    EXPECT_EQ(talvo_core::purposesFrom(settings), (std::vector<std::pair<std::string, std::string>>{
                                                      {"NSMicrophoneUsageDescription", "To record voice notes."}}));
    EXPECT_EQ(talvo_core::kPurposeKeys[3].second, "NSLocationAlwaysAndWhenInUseUsageDescription");
    EXPECT_EQ(talvo_core::neutralPurposes[5],
              (std::pair<std::string_view, std::string_view>{"NSPhotoLibraryAddUsageDescription",
                                                             "your photo library to save to it"}));
}

} // namespace
