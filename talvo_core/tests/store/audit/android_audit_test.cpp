#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/android_needs.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/compiled_xml.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string textNodeBytes() {
    talvo_core::ProtoMessage node;
    node.fields.push_back(talvo_core::ProtoField::ofBytes(2, "text"));
    return node.toBytes();
}

using talvo_core::AndroidNeeds;
using talvo_core::RyxUse;
using talvo_core::StoreAudit;
using talvo_core::testing::compiledXml;
using talvo_core::testing::TempFolder;
using talvo_core::testing::XmlSpec;
using talvo_core::testing::ZipEntry;

constexpr const char* kMapEntry = "BUNDLE-METADATA/com.android.tools.build.obfuscation/proguard.map";

XmlSpec usesSdk(const char* min, const char* target) {
    return {.name = "uses-sdk", .attributes = {{"minSdkVersion", min}, {"targetSdkVersion", target}}};
}

XmlSpec permission(const char* name, const char* element = "uses-permission") {
    return {.name = element, .attributes = {{"name", name}}};
}

XmlSpec meta(const char* name, const char* value) {
    return {.name = "meta-data", .attributes = {{"name", name}, {"value", value}}};
}

XmlSpec watchFeature(std::vector<std::pair<std::string, std::string>> extra = {}) {
    XmlSpec feature{.name = "uses-feature", .attributes = {{"name", "android.hardware.type.watch"}}};
    for (auto& attribute : extra) feature.attributes.push_back(attribute);
    return feature;
}

/// A phone manifest: the given elements, then uses-sdk 24/36 unless `sdk` says otherwise, then the
/// application with its attributes and children.
XmlSpec manifestOf(std::vector<XmlSpec> top, std::vector<XmlSpec> application = {},
                   std::vector<std::pair<std::string, std::string>> applicationAttributes = {},
                   std::optional<XmlSpec> sdk = usesSdk("24", "36")) {
    XmlSpec manifest{.name = "manifest", .attributes = {{"package", "com.example.app"}}, .children = std::move(top)};
    if (sdk) manifest.children.push_back(*sdk);
    applicationAttributes.insert(applicationAttributes.begin(), {"label", "App"});
    manifest.children.push_back(
        {.name = "application", .attributes = std::move(applicationAttributes), .children = std::move(application)});
    return manifest;
}

std::string classes(const std::string& prefix, int count) {
    std::string map;
    for (int i = 0; i < count; ++i)
        map += prefix + "C" + std::to_string(i) + " -> a" + std::to_string(i) + ":\n    int f -> a\n";
    return map;
}

// The findings every plain phone bundle ends with.
constexpr const char* kHttpsByDefault =
    R"~({"area":"Network","name":"https only","verdict":"ok","note":"the platform default (no network security config)"})~";
constexpr const char* kPhoneTail =
    R"~({"area":"Target API","name":"targetSdkVersion 36","verdict":"ok","note":"Play's floor is 36"},)~"
    R"~({"area":"Wear OS","name":"does not target Wear OS","verdict":"info","note":"no android.hardware.type.watch in the manifest: Play never offers this .aab on a watch"},)~"
    R"~({"area":"Oldest Android","name":"minSdkVersion 24","verdict":"ok","note":"Android 7.0 and later, the players' floor"})~";
constexpr const char* kNoAdSdk = R"~({"area":"Ads","name":"no ad SDK","verdict":"ok","note":""})~";
constexpr const char* kNoAdId =
    R"~("Advertising ID (App content → Advertising ID): No, the build has no AD_ID permission.")~";
constexpr const char* kNoAds = R"~("Contains ads (App content → Ads): No.")~";
constexpr const char* kNothingCollected =
    R"~("Data collection: nothing in the build collects data on its own; if your server keeps nothing about users, \"No data collected\".")~";
constexpr const char* kYoursToAdd =
    R"~("Anything your own server receives (accounts, form fields, uploads) is yours to add.")~";
constexpr const char* kHttpsAnswer = R"~("Data encrypted in transit: Yes (https only).")~";
constexpr const char* kAdMobAnswer =
    R"~("Google Mobile Ads (AdMob): Device or other IDs, App interactions, Diagnostics and approximate location, collected and shared, for Advertising and Analytics (Google's Data safety guidance for the SDK)")~";
constexpr const char* kServiceDeclaration =
    "Play Console asks for a foreground service declaration (what it does, a video) for each type the app targets on "
    "Android 14+";

std::string joined(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ",") + part;
    return text;
}

std::string reportJson(const std::string& capabilities, bool ads, const std::string& items, const std::string& sdks,
                       const std::string& answers, const std::string& notes = "") {
    return R"~({"platform":"android","artifact":"app.aab","ryxCapabilities":[)~" + capabilities + R"~(],"ryxAds":)~" +
           (ads ? "true" : "false") + R"~(,"ryxAdTags":)~" + (ads ? "true" : "false") + R"~(,"items":[)~" + items +
           R"~(],"sdks":[)~" + sdks + R"~(],"answers":[)~" + answers + R"~(],"notes":[)~" + notes + "]}";
}

struct BundleRow {
    std::string what;
    std::string markup; // index.ryx; empty for no markup file
    XmlSpec manifest;
    std::vector<ZipEntry> entries;       // besides the manifest
    std::optional<std::string> map = ""; // the shrinker map; none leaves it out
    std::string expected;                // the whole report JSON
};

std::vector<BundleRow> bundleRows() {
    std::vector<BundleRow> rows;
    rows.push_back(
        {"VIBRATE with neither haptics nor notifications",
         "<div>hi</div>",
         manifestOf({permission("android.permission.VIBRATE")}),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {R"~({"area":"Permissions","name":"VIBRATE","verdict":"declaredUnused","note":"vibration: nothing in the RYX uses haptic= or haptic:, or notifications"})~",
                  kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"VIBRATE with haptics",
         R"~(<button haptic="light">Go</button>)~",
         manifestOf({permission("android.permission.VIBRATE")}),
         {},
         "",
         reportJson(
             "", false,
             joined({R"~({"area":"Permissions","name":"VIBRATE","verdict":"ok","note":"haptics: haptic=\"light\""})~",
                     kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"AD_ID without ads, with the ads SDK's classes",
         "<div>",
         manifestOf({permission("com.google.android.gms.permission.AD_ID")}),
         {},
         classes("com.google.android.gms.ads.", 5),
         reportJson(
             "", false,
             joined(
                 {R"~({"area":"Permissions","name":"AD_ID","verdict":"declaredUnused","note":"the app shows no ads; it comes with the ads SDK and makes Play's \"Advertising ID\" answer Yes"})~",
                  R"~({"area":"Ads","name":"ad SDK in the build","verdict":"declaredUnused","note":"Google Mobile Ads (AdMob), and the app shows no ads"})~",
                  kHttpsByDefault, kPhoneTail}),
             R"~({"name":"Google Mobile Ads (AdMob)","kind":"ads","evidence":"5 classes under com.google.android.gms.ads."})~",
             joined({R"~("Advertising ID (App content → Advertising ID): Yes, the build declares AD_ID.")~", kNoAds,
                     kAdMobAnswer, kYoursToAdd, kHttpsAnswer}))});
    rows.push_back(
        {"an unknown typed service permission and the normal permissions",
         "<div>",
         manifestOf({permission("android.permission.INTERNET"), permission("android.permission.FOREGROUND_SERVICE"),
                     permission("android.permission.FOREGROUND_SERVICE_HEALTH")}),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {R"~({"area":"Permissions","name":"FOREGROUND_SERVICE_HEALTH","verdict":"declaredUnused","note":"a foreground service type: nothing in the RYX asks for it"})~",
                  R"~({"area":"Permissions","name":"normal permissions","verdict":"info","note":"INTERNET, FOREGROUND_SERVICE"})~",
                  kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back({"OneSignal at 4 classes",
                    "<div>",
                    manifestOf({}),
                    {},
                    classes("com.onesignal.", 4),
                    reportJson("", false, joined({kNoAdSdk, kHttpsByDefault, kPhoneTail}), "",
                               joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"OneSignal at 5 classes",
         "<div>",
         manifestOf({}),
         {},
         classes("com.onesignal.", 5),
         reportJson("", false, joined({kNoAdSdk, kHttpsByDefault, kPhoneTail}),
                    R"~({"name":"OneSignal","kind":"messaging","evidence":"5 classes under com.onesignal."})~",
                    joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"MobileAdsInitProvider without its meta-data",
         "<div>",
         manifestOf(
             {}, {{.name = "provider", .attributes = {{"name", "com.google.android.gms.ads.MobileAdsInitProvider"}}}}),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {R"~({"area":"Components","name":"provider MobileAdsInitProvider","verdict":"declaredUnused","note":"Google Mobile Ads starts itself; with no AdMob app id it crashes the app at launch"})~",
                  R"~({"area":"Ads","name":"ad SDK in the build","verdict":"declaredUnused","note":"Google Mobile Ads (AdMob), and the app shows no ads"})~",
                  kHttpsByDefault, kPhoneTail}),
             R"~({"name":"Google Mobile Ads (AdMob)","kind":"ads","evidence":"provider MobileAdsInitProvider"})~",
             joined({kNoAdId, kNoAds, kAdMobAnswer, kYoursToAdd, kHttpsAnswer}))});
    rows.push_back(
        {"a service of two types",
         R"~(<audio src="a.mp3">)~",
         manifestOf({permission("android.permission.FOREGROUND_SERVICE_MEDIA_PLAYBACK"),
                     permission("android.permission.FOREGROUND_SERVICE_LOCATION")},
                    {{.name = "service",
                      .attributes = {{"name", "com.example.app.PlayerService"},
                                     {"foregroundServiceType", "mediaPlayback|location"}}}}),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {R"~({"area":"Permissions","name":"FOREGROUND_SERVICE_MEDIA_PLAYBACK","verdict":"ok","note":"a media playback foreground service: <audio> or <mic> starts the engine's media service when it plays or records; Play asks for a foreground service declaration"})~",
                  R"~({"area":"Permissions","name":"FOREGROUND_SERVICE_LOCATION","verdict":"declaredUnused","note":"a location foreground service: nothing in the RYX uses it; Play asks for a foreground service declaration"})~",
                  std::string(
                      R"~({"area":"Components","name":"foreground service PlayerService (mediaPlayback)","verdict":"ok","note":"<audio> or <mic> starts the engine's media service when it plays or records; )~") +
                      kServiceDeclaration + R"~("})~",
                  std::string(
                      R"~({"area":"Components","name":"foreground service PlayerService (location)","verdict":"declaredUnused","note":"nothing in the RYX uses it; )~") +
                      kServiceDeclaration + R"~("})~",
                  kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"targetSdkVersion 35 on a phone",
         "<div>",
         manifestOf({}, {}, {}, usesSdk("24", "35")),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk, kHttpsByDefault,
                  R"~({"area":"Target API","name":"targetSdkVersion 35","verdict":"refused","note":"Play takes phone apps and updates at API 36 or higher (2026-08-31); Android TV alone needs 34, Wear OS 35"})~",
                  R"~({"area":"Wear OS","name":"does not target Wear OS","verdict":"info","note":"no android.hardware.type.watch in the manifest: Play never offers this .aab on a watch"})~",
                  R"~({"area":"Oldest Android","name":"minSdkVersion 24","verdict":"ok","note":"Android 7.0 and later, the players' floor"})~"}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"targetSdkVersion 35 on a standalone watch",
         R"~(<app><config platform="wear"></app>)~",
         manifestOf({watchFeature()}, {meta("com.google.android.wearable.standalone", "true")}, {},
                    usesSdk("30", "35")),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk, kHttpsByDefault,
                  R"~({"area":"Target API","name":"targetSdkVersion 35","verdict":"ok","note":"Play's floor is 35 for a Wear OS app"})~",
                  R"~({"area":"Wear OS","name":"android.hardware.type.watch","verdict":"ok","note":"Play offers it on Wear OS watches"})~",
                  R"~({"area":"Wear OS","name":"wearable.standalone","verdict":"ok","note":"works without a phone app"})~",
                  R"~({"area":"Oldest Android","name":"minSdkVersion 30","verdict":"ok","note":"Wear OS 3 and later"})~"}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"a watch bundle with required=\"false\" for a phone app",
         "<div>",
         manifestOf({watchFeature({{"required", "false"}})}, {}, {}, usesSdk("30", "36")),
         {},
         "",
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk, kHttpsByDefault,
                  R"~({"area":"Target API","name":"targetSdkVersion 36","verdict":"ok","note":"Play's floor is 35 for a Wear OS app"})~",
                  R"~({"area":"Wear OS","name":"android.hardware.type.watch","verdict":"refused","note":"required=\"false\": one bundle for phones and watches, which Play doesn't support; a watch bundle requires it"})~",
                  R"~({"area":"Wear OS","name":"wearable.standalone","verdict":"usedUndeclared","note":"Play needs com.google.android.wearable.standalone: true when it works without a phone app"})~",
                  R"~({"area":"Wear OS","name":"watch app","verdict":"declaredUnused","note":"a watch bundle, and the RYX has no <config platform=\"wear\">: on the watch it renders as a phone app"})~",
                  R"~({"area":"Oldest Android","name":"minSdkVersion 30","verdict":"ok","note":"Wear OS 3 and later"})~"}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"no uses-sdk and no shrinker map",
         "",
         manifestOf({}, {}, {}, std::nullopt),
         {},
         std::nullopt,
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk, kHttpsByDefault,
                  R"~({"area":"Target API","name":"targetSdkVersion","verdict":"info","note":"not in the manifest"})~",
                  R"~({"area":"Wear OS","name":"does not target Wear OS","verdict":"info","note":"no android.hardware.type.watch in the manifest: Play never offers this .aab on a watch"})~"}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}),
             R"~("No R8 map in the bundle: the SDK list comes from library version files and components only.")~")});
    rows.push_back(
        {"a base-config that turns cleartext off wins over usesCleartextTraffic",
         "<div>",
         manifestOf({}, {},
                    {{"usesCleartextTraffic", "true"}, {"networkSecurityConfig", "@xml/network_security_config"}}),
         {{.name = "base/res/xml/network_security_config.xml",
           .bytes = compiledXml(
               {.name = "network-security-config",
                .children = {{.name = "base-config", .attributes = {{"cleartextTrafficPermitted", "false"}}}}})}},
         "",
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk,
                  R"~({"area":"Network","name":"https only","verdict":"ok","note":"network security config: cleartext off"})~",
                  kPhoneTail}),
             "", joined({kNoAdId, kNoAds, kNothingCollected, kHttpsAnswer}))});
    rows.push_back(
        {"cleartext to listed domains",
         "<div>",
         manifestOf({}, {}, {{"networkSecurityConfig", "res/xml/net.xml"}}),
         {{.name = "base/res/xml/net.xml",
           .bytes = compiledXml(
               {.name = "network-security-config",
                .children = {{.name = "domain-config",
                              .attributes = {{"cleartextTrafficPermitted", "true"}},
                              .children = {{.name = "domain", .children = {XmlSpec::textNode(" 10.0.2.2 ")}},
                                           {.name = "domain", .children = {XmlSpec::textNode("localhost")}}}}}})}},
         "",
         reportJson(
             "", false,
             joined(
                 {kNoAdSdk,
                  R"~({"area":"Network","name":"cleartext allowed","verdict":"declaredUnused","note":"cleartext to 10.0.2.2, localhost: a store build talks https"})~",
                  kPhoneTail}),
             "",
             joined({kNoAdId, kNoAds, kNothingCollected,
                     R"~("Data encrypted in transit: No: the build allows cleartext.")~"}))});
    rows.push_back(
        {"ads shown with the test id, the class count before the library file, Firebase without settings",
         R"~(<ad unit="banner">)~",
         manifestOf({}, {meta("com.google.android.gms.ads.APPLICATION_ID", "ca-app-pub-3940256099942544~3347511713")}),
         {{.name = "base/root/META-INF/com.google.android.gms_play-services-ads-lite.version", .bytes = "23.0.0"},
          {.name = "base/root/META-INF/com.google.firebase_firebase-messaging.version", .bytes = "24.0.0"}},
         classes("com.google.android.gms.ads.", 6),
         reportJson(
             "", true,
             joined(
                 {R"~({"area":"Meta-data","name":"AdMob app id","verdict":"declaredUnused","note":"Google's TEST id (ca-app-pub-3940256099942544~3347511713): never in a store build"})~",
                  R"~({"area":"Ads","name":"ad SDK in the build","verdict":"ok","note":""})~", kHttpsByDefault,
                  kPhoneTail}),
             joined(
                 {R"~({"name":"Google Mobile Ads (AdMob)","kind":"ads","evidence":"6 classes under com.google.android.gms.ads."})~",
                  R"~({"name":"Firebase Cloud Messaging","kind":"messaging","evidence":"library com.google.firebase_firebase-messaging"})~"}),
             joined(
                 {kNoAdId, R"~("Contains ads (App content → Ads): Yes.")~",
                  R"~("Firebase is in the build but has no configuration (no google-services.json, no talvo.toml [android.firebase]), so it never starts: no device IDs collected")~",
                  kAdMobAnswer, kYoursToAdd, kHttpsAnswer}))});
    rows.push_back(
        {"Firebase set up through the player configuration",
         "<div>",
         manifestOf({}),
         {{.name = "base/root/META-INF/com.google.firebase_firebase-messaging.version", .bytes = "24.0.0"},
          {.name = std::string(talvo_core::kBundlePlayerConfigEntry),
           .bytes =
               R"~({"firebase":{"appId":"1:2:android:3","apiKey":"k","projectId":"p","messagingSenderId":"2"}})~"}},
         "",
         reportJson(
             "", false, joined({kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             R"~({"name":"Firebase Cloud Messaging","kind":"messaging","evidence":"library com.google.firebase_firebase-messaging"})~",
             joined(
                 {kNoAdId, kNoAds,
                  R"~("Device or other IDs: collected (the Firebase installation ID and push token), for App functionality; not shared")~",
                  kYoursToAdd, kHttpsAnswer}))});
    rows.push_back(
        {"capabilities used and undeclared, one permission twice, never READ_MEDIA",
         R"~(<camera on-capture="save"><file-picker type="image">)~",
         manifestOf({permission("android.permission.CAMERA"),
                     permission("android.permission.CAMERA", "uses-permission-sdk-23")}),
         {},
         "",
         reportJson(
             R"~("camera","location","photo_library")~", false,
             joined(
                 {R"~({"area":"Permissions","name":"CAMERA","verdict":"ok","note":"camera: tag <camera>"})~",
                  R"~({"area":"Permissions","name":"CAMERA","verdict":"ok","note":"camera: tag <camera>"})~",
                  R"~({"area":"Permissions","name":"ACCESS_FINE_LOCATION","verdict":"usedUndeclared","note":"Location (while in use) (<camera on-capture=\"save\">) needs it"})~",
                  R"~({"area":"Permissions","name":"ACCESS_COARSE_LOCATION","verdict":"usedUndeclared","note":"Location (while in use) (<camera on-capture=\"save\">) needs it"})~",
                  kNoAdSdk, kHttpsByDefault, kPhoneTail}),
             "",
             joined(
                 {kNoAdId, kNoAds,
                  R"~("Photos and videos → Photos or videos: only if captured media leaves the device (the RYX uses camera)")~",
                  R"~("Location → Precise location: only if the location leaves the device (shown on screen only: not collected) (the RYX uses location (while in use))")~",
                  R"~("Photos and videos → Photos or videos: only if selected media leaves the device (the RYX uses photo library)")~",
                  kYoursToAdd, kHttpsAnswer}))});
    return rows;
}

class AndroidAudit : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AndroidAudit, GivesTheWholeReportAndKeepsWhatItCallsUsed) {
    const BundleRow row = bundleRows()[GetParam()];
    SCOPED_TRACE(row.what);
    TempFolder temp;
    std::string markup = temp.mkdir("app");
    if (!row.markup.empty()) temp.write("app/index.ryx", row.markup);
    std::vector<ZipEntry> entries{{.name = "base/manifest/AndroidManifest.xml", .bytes = compiledXml(row.manifest)}};
    if (row.map) entries.push_back({.name = kMapEntry, .bytes = *row.map});
    entries.insert(entries.end(), row.entries.begin(), row.entries.end());
    std::string bundle = temp / "app.aab";
    talvo_core::testing::writeZip(bundle, entries);

    auto use = std::make_shared<const RyxUse>(RyxUse::scan(markup));
    talvo_core::SystemProcessRunner runner;
    talvo_core::StoreAuditReport report = StoreAudit(runner).android(bundle, use);
    base::Value json = report.toJson();
    json.set("artifact", "app.aab");
    base::Result<base::Value> expected = base::parseJson(row.expected);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    EXPECT_EQ(base::dumpJson(json, 2), base::dumpJson(*expected, 2));
    EXPECT_EQ(report.artifact(), bundle);

    // What the audit calls used (an OK finding, or an ordinary permission) is exactly what the repack keeps.
    AndroidNeeds needs(use);
    std::vector<const talvo_core::AuditItem*> permissionItems;
    for (const talvo_core::AuditItem& item : report.items())
        if (item.area == "Permissions" && item.verdict != talvo_core::AuditVerdict::usedUndeclared &&
            item.name != "normal permissions")
            permissionItems.push_back(&item);
    std::size_t next = 0;
    for (const XmlSpec& child : row.manifest.children) {
        if (child.name != "uses-permission" && child.name != "uses-permission-sdk-23") continue;
        const std::string& name = child.attributes.front().second;
        bool ordinary = !talvo_core::sensitivePermission(name) && name != "android.permission.VIBRATE";
        bool used = ordinary ||
                    (next < permissionItems.size() && permissionItems[next++]->verdict == talvo_core::AuditVerdict::ok);
        EXPECT_EQ(needs.keepsPermission(name), used) << name;
    }
    EXPECT_EQ(next, permissionItems.size());
}

INSTANTIATE_TEST_SUITE_P(Bundles, AndroidAudit, ::testing::Range<std::size_t>(0, bundleRows().size()));

/// Audits a bundle of `entries` against no markup.
talvo_core::StoreAuditReport auditOf(const TempFolder& temp, const std::vector<ZipEntry>& entries) {
    std::string bundle = temp / "app.aab";
    talvo_core::testing::writeZip(bundle, entries);
    talvo_core::SystemProcessRunner runner;
    return StoreAudit(runner).android(bundle, std::make_shared<const RyxUse>());
}

std::string auditError(const TempFolder& temp, const std::vector<ZipEntry>& entries) {
    try {
        (void)auditOf(temp, entries);
    } catch (const talvo_core::FormatError& error) {
        return error.what();
    }
    return "audited";
}

ZipEntry manifestEntry(const std::string& bytes) {
    return {.name = "base/manifest/AndroidManifest.xml", .bytes = bytes};
}

TEST(AndroidAuditBadInput, EachFailsWithTheFormatErrorItNames) {
    TempFolder temp;
    std::string notZip = temp.write("not.aab", "PK but not a zip at all");
    talvo_core::SystemProcessRunner runner;
    EXPECT_THROW(StoreAudit(runner).android(notZip, std::make_shared<const RyxUse>()), talvo_core::FormatError);
    EXPECT_THROW(StoreAudit(runner).android(temp / "missing.aab", std::make_shared<const RyxUse>()),
                 talvo_core::FormatError);

    EXPECT_EQ(auditError(temp, {{.name = "base/dex/classes.dex", .bytes = "dex"}}),
              "Not an Android App Bundle: no base/manifest/AndroidManifest.xml.");
    std::string manifest = compiledXml(manifestOf({}));
    EXPECT_EQ(auditError(temp, {manifestEntry(manifest.substr(0, manifest.size() - 3))}), "Truncated protobuf.");
    EXPECT_EQ(auditError(temp, {manifestEntry("\x0b")}), "Unknown protobuf wire type 3.");
    EXPECT_EQ(auditError(temp, {manifestEntry(textNodeBytes())}), "Not a compiled XML file.");
    XmlSpec deep = manifestOf({});
    XmlSpec* at = &deep;
    for (int depth = 1; depth <= 1000; ++depth) {
        at->children.push_back({.name = "x"});
        at = &at->children.back();
    }
    EXPECT_EQ(auditError(temp, {manifestEntry(compiledXml(deep))}), "compiled XML nested deeper than 1000 elements");

    // A network security config that cannot be decoded fails the audit as the manifest would.
    EXPECT_EQ(auditError(temp, {manifestEntry(compiledXml(manifestOf({}, {}, {{"networkSecurityConfig", "@xml/n"}}))),
                                {.name = "base/res/xml/n.xml", .bytes = "\x0f"}}),
              "Unknown protobuf wire type 7.");
}

TEST(AndroidAuditBadInput, EntriesPastTheirCapsAreRefusedByName) {
    TempFolder temp;
    ZipEntry huge{.name = "base/manifest/AndroidManifest.xml",
                  .generate =
                      [left = talvo_core::kMostCompiledXmlBytes + 1](char* out, std::size_t most) mutable {
                          std::size_t n = std::min(most, left);
                          std::memset(out, 0, n);
                          left -= n;
                          return n;
                      },
                  .size = talvo_core::kMostCompiledXmlBytes + 1};
    EXPECT_EQ(auditError(temp, {huge}), "base/manifest/AndroidManifest.xml in the bundle inflates past 16 MiB.");
    std::string config(talvo_core::kBundlePlayerConfigEntry);
    EXPECT_EQ(auditError(temp, {manifestEntry(compiledXml(manifestOf({}))),
                                {.name = config, .bytes = std::string(talvo_core::kMostPlayerConfigBytes + 1, ' ')}}),
              config + " in the bundle inflates past 1 MiB.");
}

TEST(AndroidAuditBadInput, BrokenMapBytesLongLinesAndAConfigThatIsNotJsonAreNoFailure) {
    TempFolder temp;
    std::string map = "com.onesignal.\xff\xfe"
                      "A -> a:\r\n" +
                      std::string(70 * 1024, 'x') + " -> b:\n" + classes("com.onesignal.", 4);
    std::string longLine = "com.onesignal.Long" + std::string(64 * 1024, 'y') + " -> c:\n";
    talvo_core::StoreAuditReport report =
        auditOf(temp, {manifestEntry(compiledXml(manifestOf({}))),
                       {.name = kMapEntry, .bytes = map + longLine},
                       {.name = "base/root/META-INF/com.google.firebase_firebase-messaging.version", .bytes = "1"},
                       {.name = std::string(talvo_core::kBundlePlayerConfigEntry), .bytes = "{not json"},
                       {.name = "base/res/xml/unused.xml", .bytes = "\x0f"}});
    // Four whole classes and one with broken bytes make five; the line past 64 KiB is not read.
    ASSERT_EQ(report.sdks().size(), 2u);
    EXPECT_EQ(report.sdks()[1], (talvo_core::AuditSdk{"OneSignal", "messaging", "5 classes under com.onesignal."}));
    EXPECT_NE(std::find(report.answers().begin(), report.answers().end(),
                        "Firebase is in the build but has no configuration (no google-services.json, no talvo.toml "
                        "[android.firebase]), so it never starts: no device IDs collected"),
              report.answers().end());
}

TEST(AndroidAudit, AMissingNetworkConfigCountsAsNoneAndResourcesAreSearchedAcrossPieces) {
    TempFolder temp;
    std::string resources(256 * 1024 - 6, 'r');
    resources += "google_app_id";
    resources += std::string(300 * 1024, 'r');
    talvo_core::StoreAuditReport report =
        auditOf(temp, {manifestEntry(compiledXml(manifestOf({}, {}, {{"networkSecurityConfig", "@xml/gone"}}))),
                       {.name = "base/resources.pb", .bytes = resources},
                       {.name = "base/root/META-INF/com.google.firebase_firebase-messaging.version", .bytes = "1"}});
    EXPECT_EQ(report.items()[1], (talvo_core::AuditItem{"Network", "https only", talvo_core::AuditVerdict::ok,
                                                        "the platform default (no network security config)"}));
    EXPECT_EQ(
        report.answers()[2],
        "Device or other IDs: collected (the Firebase installation ID and push token), for App functionality; not "
        "shared");
}

} // namespace
