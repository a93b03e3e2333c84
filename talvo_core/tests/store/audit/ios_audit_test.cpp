#include "base/json.h"
#include "base/tests/test_paths.h"
#include "base/value.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/ios_scene_rule.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

using talvo_core::AuditItem;
using talvo_core::AuditVerdict;
using talvo_core::RyxUse;
using talvo_core::StoreAudit;
using talvo_core::StoreAuditReport;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" +
           body + "\n</plist>\n";
}

const char* kInfoPlist = R"~(<dict>
  <key>CFBundleName</key><string>Runner</string>
  <key>NSBluetoothAlwaysUsageDescription</key><string>To find the scale.</string>
  <key>NSCameraUsageDescription</key><string>Not used unless a feature asks.</string>
  <key>NSMicrophoneUsageDescription</key><string>To record voice notes.</string>
  <key>NSUserTrackingUsageDescription</key><string>Ads.</string>
  <key>MinimumOSVersion</key><string>15.0</string>
  <key>DTSDKName</key><string>iphoneos27.0</string>
  <key>SKAdNetworkItems</key><array><dict><key>SKAdNetworkIdentifier</key><string>x.skadnetwork</string></dict></array>
  <key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/></dict>
</dict>)~";

const char* kEntitlements = R"~(<dict>
  <key>aps-environment</key><string>production</string>
  <key>application-identifier</key><string>TEAM.com.example.runner</string>
  <key>com.apple.developer.associated-domains</key><array><string>applinks:example.com</string></array>
  <key>get-task-allow</key><false/>
</dict>)~";

const char* kMessagingPrivacy = R"~(<dict>
  <key>NSPrivacyTracking</key><false/>
  <key>NSPrivacyCollectedDataTypes</key><array><dict>
    <key>NSPrivacyCollectedDataType</key><string>NSPrivacyCollectedDataTypeDeviceID</string>
    <key>NSPrivacyCollectedDataTypeLinked</key><false/>
    <key>NSPrivacyCollectedDataTypeTracking</key><false/>
    <key>NSPrivacyCollectedDataTypePurposes</key><array><string>NSPrivacyCollectedDataTypePurposeAppFunctionality</string></array>
  </dict></array>
  <key>NSPrivacyAccessedAPITypes</key><array><dict>
    <key>NSPrivacyAccessedAPIType</key><string>NSPrivacyAccessedAPICategoryUserDefaults</string>
    <key>NSPrivacyAccessedAPITypeReasons</key><array><string>CA92.1</string></array>
  </dict></array>
</dict>)~";

const char* kAdsPrivacy = R"~(<dict>
  <key>NSPrivacyTracking</key><true/>
  <key>NSPrivacyTrackingDomains</key><array><string>googleads.g.doubleclick.net</string><integer>5</integer></array>
  <key>NSPrivacyCollectedDataTypes</key><array><dict>
    <key>NSPrivacyCollectedDataType</key><string>NSPrivacyCollectedDataTypeDeviceID</string>
    <key>NSPrivacyCollectedDataTypeLinked</key><true/>
    <key>NSPrivacyCollectedDataTypeTracking</key><true/>
    <key>NSPrivacyCollectedDataTypePurposes</key><array><string>NSPrivacyCollectedDataTypePurposeThirdPartyAdvertising</string></array>
  </dict><string>not a dictionary</string></array>
</dict>)~";

const char* kMarkup =
    R"~(<app><mic/><notification register="yes" title="Hi"/><file-picker type="image" source="gallery"/></app>)~";

/// Writes the fixture Runner.app into `folder`, with its signed entitlements beside it.
std::string writeRunnerApp(const TempFolder& temp, const std::string& folder) {
    temp.write(folder + "/Runner.app/Info.plist", plist(kInfoPlist));
    temp.write(folder + "/Runner.app/Runner",
               std::string("\x7f"
                           "ELF...CLLocationManager\0AVCaptureDevice\0advertisingIdentifier",
                           62));
    temp.write(folder + "/Runner.app/Frameworks/App.framework/App", "FIRCrashlytics PHPhotoLibrary");
    temp.write(folder + "/Runner.app/Frameworks/GoogleMobileAds.framework/GoogleMobileAds", "GADMobileAds");
    temp.write(folder + "/Runner.app/Frameworks/FirebaseMessaging.framework/PrivacyInfo.xcprivacy",
               plist(kMessagingPrivacy));
    temp.write(folder + "/Runner.app/GoogleMobileAdsResources.bundle/PrivacyInfo.xcprivacy", plist(kAdsPrivacy));
    temp.write(folder + "/Runner.entitlements", plist(kEntitlements));
    return temp / (folder + "/Runner.app");
}

/// Zips the fixture's Payload folder as an .ipa.
std::string writeRunnerIpa(const TempFolder& temp) {
    writeRunnerApp(temp, "ipa/Payload");
    std::vector<talvo_core::testing::ZipEntry> entries;
    std::string root = temp / "ipa";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            entries.push_back(
                {.name = fs::relative(entry.path(), root).string(), .bytes = base::readFile(entry.path()).valueOr("")});
    std::string ipa = temp / "Runner.ipa";
    talvo_core::testing::writeZip(ipa, entries);
    return ipa;
}

const char* kUsageStringsWithTools =
    R"~({"area":"Usage strings (Info.plist)","name":"NSBluetoothAlwaysUsageDescription","verdict":"declaredUnused","note":"nothing in the app or the binary needs it"},)~"
    R"~({"area":"Usage strings (Info.plist)","name":"NSCameraUsageDescription","verdict":"keep","note":"the app doesn't use it, but the binary calls AVCaptureDevice (Runner), and App Store Connect rejects a binary that does without the key (ITMS-90683); the wording should say it is unused unless a feature asks"},)~"
    R"~({"area":"Usage strings (Info.plist)","name":"NSMicrophoneUsageDescription","verdict":"ok","note":"Microphone: tag <mic>"},)~"
    R"~({"area":"Usage strings (Info.plist)","name":"NSPhotoLibraryUsageDescription","verdict":"usedUndeclared","note":"Photo library (<file-picker type=\"image\" source=\"gallery\">) needs it"},)~"
    R"~({"area":"Usage strings (Info.plist)","name":"NSLocationWhenInUseUsageDescription","verdict":"usedUndeclared","note":"the binary calls CLLocationManager (Runner); App Store Connect asks for the key (ITMS-90683)"},)~";

const char* kTrackingAndAds =
    R"~({"area":"Tracking and ads","name":"GADApplicationIdentifier","verdict":"usedUndeclared","note":"the binary links Google Mobile Ads, which crashes an app without an id at launch"},)~";
const char* kIdfaAndAdSdk =
    R"~({"area":"Tracking and ads","name":"reads the IDFA (advertisingIdentifier)","verdict":"declaredUnused","note":"Runner: the app shows no ads"},)~"
    R"~({"area":"Tracking and ads","name":"ad SDK in the build","verdict":"declaredUnused","note":"Google Mobile Ads (AdMob), and the app shows no ads"},)~";

const char* kSdks =
    R"~("sdks":[{"name":"Google Mobile Ads (AdMob)","kind":"ads","evidence":"Frameworks/GoogleMobileAds.framework"},)~"
    R"~({"name":"Firebase Crashlytics","kind":"diagnostics","evidence":"symbols in Frameworks/App.framework/App"},)~"
    R"~({"name":"Firebase Cloud Messaging","kind":"messaging","evidence":"Frameworks/FirebaseMessaging.framework"}],)~";

const char* kMarkupAnswers =
    R"~("Google Mobile Ads (AdMob): Identifiers (Device ID), Usage Data (Product Interaction, Advertising Data), Diagnostics, Coarse Location, for Third-Party Advertising and Analytics, per Google's guidance (tracking only if you ask for ATT consent)",)~"
    R"~("User Content → Audio Data: only if recordings are sent to or stored by your server (the RYX uses microphone)",)~"
    R"~("User Content → Photos or Videos: only if selected media is uploaded to your server (the RYX uses photo library)",)~"
    R"~("Anything your own server receives (accounts, form fields, uploads) is yours to add.")~";

std::string reportWithTools(const std::string& artifact) {
    return std::string(R"~({"platform":"ios","artifact":")~") + artifact +
           R"~(","ryxCapabilities":["microphone","notifications","photo_library"],"ryxAds":false,"ryxAdTags":false,"items":[)~" +
           kUsageStringsWithTools + kTrackingAndAds +
           R"~({"area":"Tracking and ads","name":"SKAdNetworkItems","verdict":"declaredUnused","note":"ad attribution"},)~"
           R"~({"area":"Tracking and ads","name":"NSUserTrackingUsageDescription","verdict":"declaredUnused","note":"the App Tracking Transparency prompt: RYX never asks for it"},)~" +
           kIdfaAndAdSdk +
           R"~({"area":"Network","name":"App Transport Security exceptions","verdict":"declaredUnused","note":"{\"NSAllowsArbitraryLoads\":true}"},)~"
           R"~({"area":"Oldest iOS","name":"MinimumOSVersion 15.0","verdict":"ok","note":"iOS 15.0 and later, the players' floor"},)~"
           R"~({"area":"Launch","name":"DTSDKName iphoneos27.0","verdict":"refused","note":"This player was built with the iOS 27 SDK (iphoneos27.0) and has no UIScene lifecycle (no UIApplicationSceneManifest in its Info.plist), so iOS stops it at launch. Use a player built with Xcode 26 (player/build-player.sh does)."},)~"
           R"~({"area":"Entitlements","name":"aps-environment","verdict":"ok","note":"push notifications: tag <notification>"},)~"
           R"~({"area":"Entitlements","name":"com.apple.developer.associated-domains","verdict":"info","note":"[applinks:example.com]"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"2 manifests","verdict":"info","note":"Frameworks/FirebaseMessaging.framework, GoogleMobileAdsResources.bundle"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"the app's own manifest","verdict":"info","note":"none: App Store Connect asks for one (ITMS-91053) only when the app's own code calls a required-reason API; the engine and each plugin carry theirs"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"tracking","verdict":"declaredUnused","note":"declared by GoogleMobileAdsResources.bundle; domains googleads.g.doubleclick.net"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"collects DeviceID","verdict":"info","note":"AppFunctionality, ThirdPartyAdvertising; linked yes, tracking yes (Frameworks/FirebaseMessaging.framework, GoogleMobileAdsResources.bundle)"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"required-reason API UserDefaults","verdict":"info","note":"CA92.1"}],)~" +
           kSdks +
           R"~("answers":["Do you or your partners use data for tracking? Yes: declared by GoogleMobileAdsResources.bundle.",)~"
           R"~("DeviceID: collected, for AppFunctionality, ThirdPartyAdvertising; linked to the user yes; used for tracking yes (from Frameworks/FirebaseMessaging.framework, GoogleMobileAdsResources.bundle)",)~" +
           kMarkupAnswers + R"~(],"notes":[]})~";
}

std::string reportWithoutTools(const std::string& artifact) {
    return std::string(R"~({"platform":"ios","artifact":")~") + artifact +
           R"~(","ryxCapabilities":["microphone","notifications","photo_library"],"ryxAds":false,"ryxAdTags":false,"items":[)~"
           R"~({"area":"Usage strings (Info.plist)","name":"NSMicrophoneUsageDescription","verdict":"usedUndeclared","note":"Microphone (tag <mic>) needs it"},)~"
           R"~({"area":"Usage strings (Info.plist)","name":"NSPhotoLibraryUsageDescription","verdict":"usedUndeclared","note":"Photo library (<file-picker type=\"image\" source=\"gallery\">) needs it"},)~"
           R"~({"area":"Usage strings (Info.plist)","name":"NSLocationWhenInUseUsageDescription","verdict":"usedUndeclared","note":"the binary calls CLLocationManager (Runner); App Store Connect asks for the key (ITMS-90683)"},)~"
           R"~({"area":"Usage strings (Info.plist)","name":"NSCameraUsageDescription","verdict":"usedUndeclared","note":"the binary calls AVCaptureDevice (Runner); App Store Connect asks for the key (ITMS-90683)"},)~" +
           kTrackingAndAds + kIdfaAndAdSdk +
           R"~({"area":"Network","name":"https only","verdict":"ok","note":"no App Transport Security exceptions"},)~"
           R"~({"area":"Entitlements","name":"not signed yet","verdict":"info","note":"they come from the provisioning profile at signing"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"0 manifests","verdict":"info","note":""},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"the app's own manifest","verdict":"info","note":"none: App Store Connect asks for one (ITMS-91053) only when the app's own code calls a required-reason API; the engine and each plugin carry theirs"},)~"
           R"~({"area":"Privacy manifests (PrivacyInfo.xcprivacy)","name":"tracking","verdict":"ok","note":"no manifest declares tracking"}],)~" +
           kSdks + R"~("answers":["Do you or your partners use data for tracking? No.",)~" + kMarkupAnswers +
           R"~(],"notes":[]})~";
}

/// Every audit runs with a temporary folder of its own, which must be empty again afterwards, and
/// Apple's tools first on PATH (the fakes of the fixtures), or none at all.
class IosAudit : public ::testing::Test {
protected:
    enum class Tools { fakes, none };

    void useTools(Tools tools) {
        std::string fakes = std::string(base::testing::sourceDir()) + "/talvo_core/tests/fixtures/apple_tools";
        path_.emplace("PATH", tools == Tools::fakes ? fakes + ":" + original_ : std::string(temp_ / "no-tools"));
    }

    StoreAuditReport audit(const std::string& artifact, const std::string& markup = kMarkup) {
        temp_.write("markup/index.ryx", markup);
        auto use = std::make_shared<const RyxUse>(RyxUse::scan(temp_ / "markup"));
        return base::runTask(StoreAudit(runner_).ios(artifact, use), std::chrono::seconds(60));
    }

    std::string auditError(const std::string& artifact) {
        try {
            (void)audit(artifact);
        } catch (const talvo_core::FormatError& error) {
            return error.what();
        }
        return "audited";
    }

    std::string jsonOf(const StoreAuditReport& report) { return base::dumpJson(report.toJson(), 2); }
    std::string jsonOf(const std::string& text) { return base::dumpJson(base::parseJson(text).valueOr({}), 2); }

    void TearDown() override {
        for (const fs::directory_entry& entry : fs::directory_iterator(scratch_.path()))
            ADD_FAILURE() << "left behind: " << entry.path();
    }

    TempFolder temp_;
    TempFolder scratch_;
    ScopedEnv tmpdir_{"TMPDIR", scratch_.path()};
    std::string original_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::optional<ScopedEnv> path_;
    talvo_core::SystemProcessRunner runner_;
};

TEST_F(IosAudit, AnAppFolderWithTheToolsIsAuditedInPlace) {
    useTools(Tools::fakes);
    std::string app = writeRunnerApp(temp_, "build");
    EXPECT_EQ(jsonOf(audit(app)), jsonOf(reportWithTools(app)));
    EXPECT_TRUE(fs::exists(app + "/Runner")); // nothing of the app is touched
}

TEST_F(IosAudit, AnIpaWithTheToolsGivesTheSameReport) {
    useTools(Tools::fakes);
    std::string ipa = writeRunnerIpa(temp_);
    EXPECT_EQ(jsonOf(audit(ipa)), jsonOf(reportWithTools(ipa)));
}

TEST_F(IosAudit, WithoutTheToolsAnAppReadsAsUnsignedWithNoPlistAndAnIpaCannotBeUnpacked) {
    useTools(Tools::none);
    std::string app = writeRunnerApp(temp_, "build");
    EXPECT_EQ(jsonOf(audit(app)), jsonOf(reportWithoutTools(app)));
    std::string ipa = writeRunnerIpa(temp_);
    std::string error = auditError(ipa);
    EXPECT_TRUE(error.starts_with("Could not unpack " + ipa + ": The program ditto was not found on PATH.")) << error;
}

TEST_F(IosAudit, AnIpaThatIsNotAZipOrHasNoAppFails) {
    useTools(Tools::fakes);
    std::string bad = temp_.write("bad.ipa", "not a zip");
    EXPECT_TRUE(auditError(bad).starts_with("Could not unpack " + bad + ": ditto: ")) << auditError(bad);
    std::string empty = temp_ / "empty.ipa";
    talvo_core::testing::writeZip(empty, {{.name = "Payload/readme.txt", .bytes = "x"}});
    EXPECT_EQ(auditError(empty), "Not an .ipa: no Payload/*.app inside.");
    std::string noPayload = temp_ / "flat.ipa";
    talvo_core::testing::writeZip(noPayload, {{.name = "Runner.app/Info.plist", .bytes = plist("<dict/>")}});
    EXPECT_EQ(auditError(noPayload), "Not an .ipa: no Payload/*.app inside.");
}

/// The findings of `area` for an app folder with this Info.plist, binary and entitlements.
std::vector<AuditItem> itemsOf(const StoreAuditReport& report, const std::string& area) {
    std::vector<AuditItem> items;
    for (const AuditItem& item : report.items())
        if (item.area == area) items.push_back(item);
    return items;
}

TEST_F(IosAudit, OneApiFindingForAKeyAndTheIdfaOnlyUnderTracking) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist", plist("<dict/>"));
    temp_.write("app/Runner.app/Runner", "requestRecordPermission AVAudioRecorder advertisingIdentifier");
    StoreAuditReport report = audit(temp_ / "app/Runner.app", "<div>");
    EXPECT_EQ(itemsOf(report, "Usage strings (Info.plist)"),
              (std::vector<AuditItem>{
                  {"Usage strings (Info.plist)", "NSMicrophoneUsageDescription", AuditVerdict::usedUndeclared,
                   "the binary calls requestRecordPermission (Runner); App Store Connect asks for the "
                   "key (ITMS-90683)"}}));
    EXPECT_EQ(itemsOf(report, "Tracking and ads").front().name, "reads the IDFA (advertisingIdentifier)");
}

TEST_F(IosAudit, PlistValuesOfOtherTypesReadAsMissingAndAListReadsAsNoPlist) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist",
                plist("<dict><key>MinimumOSVersion</key><integer>15</integer>"
                      "<key>GADApplicationIdentifier</key><true/><key>DTSDKName</key><array/></dict>"));
    StoreAuditReport report = audit(temp_ / "app/Runner.app", "<ad unit=\"x\">");
    EXPECT_TRUE(itemsOf(report, "Oldest iOS").empty());
    EXPECT_TRUE(itemsOf(report, "Launch").empty());
    EXPECT_EQ(
        itemsOf(report, "Tracking and ads").front(),
        (AuditItem{"Tracking and ads", "GADApplicationIdentifier", AuditVerdict::usedUndeclared, "the app shows ads"}));

    temp_.write("app/Runner.app/Info.plist", plist("<array><string>NSCameraUsageDescription</string></array>"));
    temp_.write("app/Runner.app/PrivacyInfo.xcprivacy", plist("<array/>"));
    report = audit(temp_ / "app/Runner.app", "<div>");
    EXPECT_TRUE(itemsOf(report, "Usage strings (Info.plist)").empty());
    EXPECT_EQ(itemsOf(report, "Privacy manifests (PrivacyInfo.xcprivacy)").front().name, "0 manifests");
}

TEST_F(IosAudit, CodesignPrintingNothingIsUnsignedAndTheEntitlementsFileIsGone) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist", plist("<dict/>"));
    temp_.write("app/Runner.entitlements", "");
    const char* push = "<notification register=\"1\">";
    EXPECT_EQ(itemsOf(audit(temp_ / "app/Runner.app", push), "Entitlements"),
              (std::vector<AuditItem>{{"Entitlements", "not signed yet", AuditVerdict::info,
                                       "they come from the provisioning profile at signing"}}));
    temp_.write("app/Runner.entitlements", plist("<dict><key>get-task-allow</key><true/></dict>"));
    EXPECT_EQ(itemsOf(audit(temp_ / "app/Runner.app", push), "Entitlements"),
              (std::vector<AuditItem>{{"Entitlements", "aps-environment", AuditVerdict::usedUndeclared,
                                       "the RYX registers for push (<notification register>), and without "
                                       "aps-environment iOS gives the app no push token"}}));
    // TearDown checks that no temporary folder or entitlements file is left.
}

TEST_F(IosAudit, TheAppsOwnManifestAndManifestsThatShareATypeMerge) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist", plist("<dict/>"));
    temp_.write("app/Runner.app/PrivacyInfo.xcprivacy", plist(kMessagingPrivacy));
    temp_.write("app/Runner.app/Frameworks/Ads.framework/PrivacyInfo.xcprivacy", plist(kMessagingPrivacy));
    std::vector<AuditItem> items =
        itemsOf(audit(temp_ / "app/Runner.app", "<div>"), "Privacy manifests (PrivacyInfo.xcprivacy)");
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].name, "2 manifests");
    EXPECT_EQ(items[0].note, "Frameworks/Ads.framework, the app");
    EXPECT_EQ(items[1], (AuditItem{"Privacy manifests (PrivacyInfo.xcprivacy)", "tracking", AuditVerdict::ok,
                                   "no manifest declares tracking"}));
    EXPECT_EQ(items[2].note, "AppFunctionality; linked no, tracking no (Frameworks/Ads.framework, the app)");
}

TEST_F(IosAudit, TwoMandatoryCapabilitiesThatNeedOneKeyGiveTwoFindingsAndTheApiPassNone) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist", plist("<dict/>"));
    temp_.write("app/Runner.app/Runner", "CLLocationManager");
    talvo_core::Disclosure map{.id = "map",
                               .title = "Map",
                               .severity = talvo_core::DisclosureSeverity::mandatory,
                               .iosUsageStrings = {{"NSLocationWhenInUseUsageDescription", "x"}},
                               .signals = {.tags = {"map"}}};
    talvo_core::Disclosure nearby{.id = "nearby",
                                  .title = "Nearby",
                                  .severity = talvo_core::DisclosureSeverity::mandatory,
                                  .iosUsageStrings = {{"NSLocationWhenInUseUsageDescription", "x"}},
                                  .signals = {.tags = {"nearby"}}};
    auto use = std::make_shared<RyxUse>();
    use->report = talvo_core::DisclosureScanner({map, nearby}).scan("<map><nearby>");
    StoreAuditReport report = base::runTask(StoreAudit(runner_).ios(temp_ / "app/Runner.app", use));
    std::vector<AuditItem> items = itemsOf(report, "Usage strings (Info.plist)");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].note, "Map (tag <map>) needs it");
    EXPECT_EQ(items[1].note, "Nearby (tag <nearby>) needs it");
}

TEST(IosSceneRule, TheMajorVersionAndTheSceneLifecycle) {
    auto info = [](const char* sdk, bool scene) {
        base::Value map = base::Value::map({{"DTSDKName", sdk}});
        if (scene) map.set("UIApplicationSceneManifest", base::Value::map());
        return map;
    };
    EXPECT_EQ(talvo_core::IosSceneRule::sdkMajor(info("iphoneos18.2", false)), 18);
    EXPECT_EQ(talvo_core::IosSceneRule::sdkMajor(info("iphonesimulator18.2", false)), std::nullopt);
    EXPECT_EQ(talvo_core::IosSceneRule::sdkMajor(base::Value::map()), std::nullopt);
    EXPECT_EQ(talvo_core::IosSceneRule::problem(info("iphoneos26.0", false)), std::nullopt);
    EXPECT_EQ(talvo_core::IosSceneRule::problem(info("iphoneos27.0", true)), std::nullopt);
    EXPECT_TRUE(talvo_core::IosSceneRule::problem(info("iphoneos27.0", false)).has_value());
}

TEST_F(IosAudit, Sdk26LaunchesWithoutAScene) {
    useTools(Tools::fakes);
    temp_.write("app/Runner.app/Info.plist", plist("<dict><key>DTSDKName</key><string>iphoneos26.0</string></dict>"));
    EXPECT_EQ(itemsOf(audit(temp_ / "app/Runner.app", "<div>"), "Launch"),
              (std::vector<AuditItem>{
                  {"Launch", "DTSDKName iphoneos26.0", AuditVerdict::ok, "launches without a UIScene lifecycle"}}));
}

} // namespace
