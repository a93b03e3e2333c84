#include "talvo_core/src/store/build/ios_store_build.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "base/value.h"
#include "talvo_core/src/install/signing.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/build/system_signing.h"
#include "talvo_core/tests/tools/bundle_reader.h"
#include "talvo_core/tests/tools/ios_fixtures.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using talvo_core::BuildStep;
using talvo_core::StoreBuildEngine;
using talvo_core::StoreBuildRequest;
using talvo_core::StoreBuildResult;
using talvo_core::testing::contentOf;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

using talvo_core::testing::appleToolFakes;

using talvo_core::testing::kCertificate;
using talvo_core::testing::kIdentityHash;
using talvo_core::testing::kOtherCertificate;
using talvo_core::testing::playerInfoPlist;
using talvo_core::testing::profile;

// The engine, process runner and signing service are the real ones; just the tools they start are
// replaced. Tests change the request or overwrite the files from SetUp, then call build() and read
// lines_, begun_ and the tool log.
class IosStoreBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // TMPDIR points here, and expectNoWorkLeft() needs the folder to exist, because is_empty
        // throws for a missing path.
        fs::create_directories(temp_ / "tmp");
        temp_.write("player/Runner.app/Info.plist", playerInfoPlist());
        temp_.write("player/Runner.app/Runner", "main binary");
        // The two entries under Frameworks meet different fates: the Swift library is left out of
        // the package, while App.framework stays and has to be signed before the app.
        temp_.write("player/Runner.app/Frameworks/libswiftCore.dylib", "swift");
        temp_.write("player/Runner.app/Frameworks/App.framework/App", "flutter app");
        temp_.write("app/index.ryx", "<screen><text>Notes</text></screen>");
        // Two identities with different purposes: a store build has to pick the Distribution one
        // and pass over the Development one, though both belong to the same team.
        temp_.write(
            "keychain.txt",
            "  1) " + kIdentityHash +
                " \"Apple Distribution: Example Developer (AB12CD34EF)\"\n"
                "  2) 1111111111111111111111111111111111111111 \"Apple Development: Example Developer (AB12CD34EF)\"\n"
                "     2 valid identities found\n");
        // This profile fits the default request in team, bundle id and certificate, and its last
        // argument is the push environment. Tests that need a misfit overwrite this same file, so
        // that the search finds no second, fitting profile.
        temp_.write("home/Library/MobileDevice/Provisioning Profiles/store.mobileprovision",
                    profile("Notes Store", "AB12CD34EF.com.example.notes", "2099-01-31T10:00:00Z", false, kCertificate,
                            "production"));
    }

    // The smallest request that builds. It has no icon or splash, so the assets step does not run,
    // and no team, so the identity must be clear from the keychain alone.
    StoreBuildRequest request() const {
        return {.appId = "com.example.notes",
                .player = {.path = temp_ / "player/Runner.app", .isZip = false},
                .name = "Notes",
                .bundleId = "com.example.notes",
                .version = "1.2.0",
                .buildNumber = 7,
                .releaseUrl = "file://{bundle}/app/index.ryx",
                .filesFolder = temp_ / "app",
                .output = temp_ / "build/Notes.ipa"};
    }

    // Each tool gets a full path into the folder of fakes, so neither PATH nor an installed Xcode
    // affects the result.
    talvo_core::AppleTools tools() const {
        return {.ditto = appleToolFakes() + "/ditto",
                .plutil = appleToolFakes() + "/plutil",
                .plistBuddy = appleToolFakes() + "/PlistBuddy",
                .xcrun = appleToolFakes() + "/xcrun",
                .codesign = appleToolFakes() + "/codesign",
                .xcodeSelect = appleToolFakes() + "/xcode-select"};
    }

    // Waits for the task to end, at most 120 seconds, so the signing service, the engine and the
    // request it refers to all outlive the build. Lines and steps are added to the members without
    // clearing them: a second build in one test would append to the first one's.
    StoreBuildResult build(const StoreBuildRequest& request, talvo_core::AppleTools tools) {
        talvo_core::SystemSigningService signing(runner_, appleToolFakes() + "/security");
        StoreBuildEngine engine(runner_, signing, codec_, std::move(tools));
        return base::runTask(engine.build(
                                 request, [this](const talvo_core::ProcessLine& line) { lines_.push_back(line.line); },
                                 [this](const BuildStep& step) {
                                     // A step reports more than one state. Recording it on running
                                     // alone lists each step once, in the order of starting.
                                     if (step.state == talvo_core::StepState::running) begun_.push_back(step.id);
                                 }),
                             std::chrono::seconds(120));
    }
    StoreBuildResult build(const StoreBuildRequest& request) { return build(request, tools()); }

    /// The recorded calls of one tool, each as its argument list.
    std::vector<std::vector<std::string>> calls(const std::string& tool) const {
        std::vector<std::vector<std::string>> found;
        std::istringstream log(contentOf(temp_ / "tools.log"));
        for (std::string line; std::getline(log, line);) {
            // Each log line is a JSON array with the tool's name first and its arguments after it.
            // Arguments may hold spaces or line breaks, which JSON keeps apart.
            base::Value call = base::parseJson(line).value();
            std::vector<std::string> arguments;
            for (const base::Value& item : *call.asList()) arguments.push_back(item.asString());
            if (arguments.front() != tool) continue;
            // With the name removed, index 0 is the first real argument, which the index checks in
            // the tests rely on.
            arguments.erase(arguments.begin());
            found.push_back(std::move(arguments));
        }
        return found;
    }
    std::vector<std::string> plistBuddyCommands() const {
        std::vector<std::string> commands;
        // The second argument of a PlistBuddy call is the command text.
        for (const auto& call : calls("PlistBuddy")) commands.push_back(call[1]);
        return commands;
    }
    // Matches a whole line, not a part of one, so a changed word anywhere in the sentence fails
    // the test.
    bool logHas(const std::string& text) const { return std::find(lines_.begin(), lines_.end(), text) != lines_.end(); }
    // The engine works under TMPDIR, so an empty folder shows that it removed its working folder,
    // after success and failure alike.
    void expectNoWorkLeft() const { EXPECT_TRUE(fs::is_empty(temp_ / "tmp")); }

    // Must stay the first member: the variables below are initialised from its path. Members are
    // destroyed in reverse order, so the folder also outlasts them.
    TempFolder temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_ / "tmp"};
    // Profiles are looked up below HOME, so this keeps the developer's own profiles out of the
    // test.
    ScopedEnv home_{"HOME", temp_ / "home"};
    ScopedEnv log_{"APPLE_TOOLS_LOG", temp_ / "tools.log"};
    ScopedEnv keychain_{"FAKE_KEYCHAIN", temp_ / "keychain.txt"};
    toolkit::PixbufImageCodec codec_;
    talvo_core::SystemProcessRunner runner_;
    std::vector<std::string> lines_;
    std::vector<std::string> begun_;
};

TEST_F(IosStoreBuild, BuildsSignsAndPackagesWithTheFakes) {
    StoreBuildRequest req = request();
    // My-App does not reach the plist. The expected commands number the two others 0 and 1, so a
    // dropped scheme leaves no gap in the array.
    req.urlSchemes = {"myapp", "My-App", "x+y.z"};
    req.purposes = {{"NSMicrophoneUsageDescription", "Notes records your voice memos."}};
    // An earlier package at the output path, to show that a successful build replaces it.
    temp_.write("build/Notes.ipa", "older");
    StoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_EQ(result.ipaPath, req.output);
    // No assets step appears between configure and provision, because the request has neither icon
    // nor splash colour. For the same reason xcrun is not called.
    EXPECT_EQ(begun_, (std::vector<std::string>{"stage", "configure", "provision", "sign", "verify", "package"}));
    EXPECT_TRUE(calls("xcrun").empty());
    // Order matters here. PlistBuddy refuses to add a key that exists, so a Delete comes before
    // each fresh Add, and an array or dict must be there before its children. The release address
    // is inside the bundle, so the keys for the local network and for plain http are removed.
    EXPECT_EQ(plistBuddyCommands(), (std::vector<std::string>{
                                        "Set :CFBundleIdentifier com.example.notes",
                                        "Set :CFBundleShortVersionString 1.2.0",
                                        "Set :CFBundleVersion 7",
                                        "Delete :CFBundleURLTypes",
                                        "Add :CFBundleURLTypes array",
                                        "Add :CFBundleURLTypes:0 dict",
                                        "Add :CFBundleURLTypes:0:CFBundleURLName string com.example.notes",
                                        "Add :CFBundleURLTypes:0:CFBundleURLSchemes array",
                                        "Add :CFBundleURLTypes:0:CFBundleURLSchemes:0 string myapp",
                                        "Add :CFBundleURLTypes:0:CFBundleURLSchemes:1 string x+y.z",
                                        "Delete :NSLocalNetworkUsageDescription",
                                        "Delete :NSBonjourServices",
                                        "Delete :NSAppTransportSecurity",
                                        "Set :MinimumOSVersion 15.0",
                                        "Delete :ITSAppUsesNonExemptEncryption",
                                        "Add :ITSAppUsesNonExemptEncryption bool false",
                                        "Delete :GADApplicationIdentifier",
                                    }));
    // The request gives no camera sentence, so a neutral one is written; the microphone sentence
    // is the request's own.
    EXPECT_TRUE(logHas("NSCameraUsageDescription: neutral"));
    EXPECT_TRUE(logHas("NSMicrophoneUsageDescription: yours"));
    // The one library left out is libswiftCore.dylib from SetUp.
    EXPECT_TRUE(logHas("Minimum iOS 15.0: 1 bundled Swift libraries left out. https only. No ads: no AdMob app id. "
                       "Export compliance: only exempt encryption."));
    EXPECT_TRUE(logHas("Identity: Apple Distribution: Example Developer (AB12CD34EF)"));
    EXPECT_TRUE(logHas("Profile: Notes Store (AB12CD34EF.com.example.notes, expires 2099-01-31)"));
    EXPECT_TRUE(logHas("Notes 1.2.0 (7) → " + req.output));

    std::vector<std::vector<std::string>> plutilEdits;
    // A replace call reads -replace, key, value type, value, so 1 and 3 are the key and its new
    // text.
    for (auto& call : calls("plutil"))
        if (call[0] == "-replace") plutilEdits.push_back({call[1], call[3]});
    EXPECT_EQ(plutilEdits,
              (std::vector<std::vector<std::string>>{
                  {"CFBundleDisplayName", "Notes"},
                  {"NSCameraUsageDescription", "Notes uses the camera when you use a feature that needs it."},
                  {"NSMicrophoneUsageDescription", "Notes records your voice memos."}}));

    // Every codesign call: the framework that stayed, the app with its entitlements, the check.
    std::vector<std::vector<std::string>> signs = calls("codesign");
    // Inner code is signed first, because the app's signature seals what lies inside it. Signing
    // the framework afterwards would make the app's seal invalid. The removed Swift library gets
    // no call.
    ASSERT_EQ(signs.size(), 3u);
    EXPECT_EQ(signs[0][0], "-f");
    EXPECT_EQ(signs[0][2], kIdentityHash);
    EXPECT_TRUE(signs[0][4].ends_with("/Runner.app/Frameworks/App.framework")) << signs[0][4];
    // The first six arguments are fixed. The paths after them lie in a working folder whose name
    // is not known here, so only their endings are compared.
    EXPECT_EQ(std::vector<std::string>(signs[1].begin(), signs[1].begin() + 6),
              (std::vector<std::string>{"-f", "-s", kIdentityHash, "--timestamp=none", "--generate-entitlement-der",
                                        "--entitlements"}));
    EXPECT_TRUE(signs[1][6].ends_with("/entitlements.plist"));
    EXPECT_TRUE(signs[1][7].ends_with("/ipa/Payload/Runner.app"));
    EXPECT_EQ(std::vector<std::string>(signs[2].begin(), signs[2].begin() + 3),
              (std::vector<std::string>{"--verify", "--deep", "--strict"}));

    // The .ipa replaced the older one and holds the app's files, configuration and profile.
    std::string ipa = contentOf(req.output);
    // A zip file begins with PK, and its entry names are stored uncompressed, so the search below
    // can look for them in the raw bytes.
    EXPECT_TRUE(ipa.starts_with("PK"));
    // The package is first written under this name beside the output. A leftover would mean that
    // it was not moved into place.
    EXPECT_FALSE(fs::exists(req.output + ".part"));
    for (const char* entry :
         {"Payload/Runner.app/app/index.ryx", "Payload/Runner.app/player_config.json",
          "Payload/Runner.app/embedded.mobileprovision", "Payload/Runner.app/_CodeSignature/CodeResources"})
        EXPECT_NE(ipa.find(entry), std::string::npos) << entry;
    EXPECT_EQ(ipa.find("libswiftCore.dylib"), std::string::npos);
    expectNoWorkLeft();
}

TEST_F(IosStoreBuild, TheAssetCatalogueAndItsEighteenArguments) {
    StoreBuildRequest req = request();
    req.icon = temp_.write("icon.png", codec_.encodePng(talvo_core::RgbaImage::filled(64, 64, 0x3366ff, 255)));
    req.splashColor = "ff8000";
    StoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    // Assets come third, after stage and configure, and before provision and sign: the compiler
    // writes into the app, and a change after signing would break the signature.
    EXPECT_EQ(begun_[2], "assets");
    std::vector<std::vector<std::string>> actool = calls("xcrun");
    ASSERT_EQ(actool.size(), 1u);
    // The exact count also guards the fixed indexes used below.
    ASSERT_EQ(actool[0].size(), 18u);
    std::vector<std::string> fixed = actool[0];
    // Arguments 1, 3 and 15 are paths in the working folder. Cutting each down to its last part
    // leaves a value that is the same on every run.
    fixed[1] = fixed[1].substr(fixed[1].rfind('/'));
    fixed[3] = fixed[3].substr(fixed[3].rfind('/'));
    fixed[15] = fixed[15].substr(fixed[15].rfind('/'));
    EXPECT_EQ(fixed, (std::vector<std::string>{"actool", "/Assets.xcassets", "--compile", "/Runner.app", "--platform",
                                               "iphoneos", "--minimum-deployment-target", "15.0", "--target-device",
                                               "iphone", "--target-device", "ipad", "--app-icon", "AppIcon",
                                               "--output-partial-info-plist", "/assets-info.plist", "--errors",
                                               "--warnings"}));
    std::vector<std::string> commands = plistBuddyCommands();
    // Checked first because the sizes are unsigned: with fewer than three commands the subtraction
    // below would wrap around.
    ASSERT_GE(commands.size(), 3u);
    // PlistBuddy's Merge skips keys that are already there, so the player's own icon entries have
    // to go before the compiler's partial plist is merged in.
    EXPECT_EQ(commands[commands.size() - 3], "Delete :CFBundleIcons");
    EXPECT_EQ(commands[commands.size() - 2], "Delete :CFBundleIcons~ipad");
    EXPECT_TRUE(commands.back().starts_with("Merge ") && commands.back().ends_with("/assets-info.plist"));
}

TEST_F(IosStoreBuild, AFailingAssetCompilerAndTheColourReader) {
    ScopedEnv fails("FAKE_ACTOOL_FAILS", "1");
    StoreBuildRequest req = request();
    req.icon = temp_.write("icon.png", codec_.encodePng(talvo_core::RgbaImage::filled(64, 64, 0x3366ff, 255)));
    req.splashColor = "ff8000";
    StoreBuildResult result = build(req);
    EXPECT_EQ(result.failedStep, "assets");
    EXPECT_EQ(result.message,
              "actool could not compile the icon and launch screen. Is the icon a 1024×1024 PNG without alpha?");
    // Each pair of digits is divided by 255, so 80 becomes 128 / 255, about 0.502. The hash sign
    // is optional, blanks around the colour are ignored, letter case does not matter, and five
    // digits give none.
    EXPECT_EQ(talvo_core::parseRgb("ff8000"), (std::array<double, 3>{1.0, 128 / 255.0, 0.0}));
    EXPECT_EQ(talvo_core::parseRgb(" #FFFFFF "), (std::array<double, 3>{1.0, 1.0, 1.0}));
    EXPECT_EQ(talvo_core::parseRgb("#12345"), std::nullopt);
    expectNoWorkLeft();
}

TEST_F(IosStoreBuild, WithoutAppleToolsStageFailsAfterOneCommand) {
    // Default tools are started by bare name, so an empty folder as PATH keeps them from being
    // found even on a Mac that has them.
    ScopedEnv path("PATH", temp_.mkdir("no-tools"));
    StoreBuildResult result = build(request(), talvo_core::AppleTools{});
    EXPECT_EQ(result.failedStep, "stage");
    EXPECT_EQ(result.message, "Could not unpack the player.");
    // Two lines mean that the build stopped at once: the echoed command and the sentence, with no
    // second command tried.
    ASSERT_EQ(lines_.size(), 2u);
    // The destination has a name unknown to the test, so it is taken from the line itself. This
    // comparison therefore pins the command and the source; the next one pins the destination's
    // ending.
    EXPECT_EQ(lines_[0], "$ ditto " + request().player.path + " " + lines_[0].substr(lines_[0].rfind(' ') + 1));
    EXPECT_TRUE(lines_[0].ends_with("/player/Runner.app"));
    EXPECT_EQ(lines_[1], "Could not unpack the player.");
    expectNoWorkLeft();
}

// One way for a build to fail. The change may edit the request, the prepared files or both, and
// the message is a function of the changed request because some sentences quote its values or
// paths.
struct IosFailure {
    const char* name;
    std::function<void(StoreBuildRequest&, const TempFolder&)> change;
    const char* step;
    std::function<std::string(const StoreBuildRequest&)> message;
    const char* codesignRefuses = nullptr; // a path text the fake codesign will not sign
};

// Joins the prepared folders and helpers with a parameter, so each failure below runs as a test of
// its own in a fresh folder.
class IosFailures : public IosStoreBuild, public ::testing::WithParamInterface<IosFailure> {};

TEST_P(IosFailures, EndTheBuildWithTheSentence) {
    StoreBuildRequest req = request();
    // Runs after SetUp has written the defaults, so a file written here replaces the fitting one.
    GetParam().change(req, temp_);
    // Set just for the cases that name a path, and kept outside the if so that the variable still
    // holds while the build runs.
    std::optional<ScopedEnv> refuses;
    if (GetParam().codesignRefuses) refuses.emplace("FAKE_CODESIGN_REFUSES", GetParam().codesignRefuses);
    temp_.write("build/Notes.ipa", "older");
    StoreBuildResult result = build(req);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, GetParam().step);
    EXPECT_EQ(result.message, GetParam().message(req));
    // The failing step is also the last one begun: nothing may start after it.
    EXPECT_EQ(begun_.back(), GetParam().step);
    // A failed build must not cost the user the package from an earlier one.
    EXPECT_EQ(contentOf(req.output), "older");
    expectNoWorkLeft();
}

// A second Distribution identity, of another team, to add to the keychain listing.
const char* kDistribution2 =
    "  3) 2222222222222222222222222222222222222222 \"Apple Distribution: Other (ZZ98YY76XX)\"\n";

// The cases follow the order of the steps, from stage to package. Each changes one thing in a
// setup that would otherwise build, so the failure can come from that alone. The names become part
// of the test names, where GoogleTest accepts just letters and digits and no duplicates. In the
// last case Notes.ipa.part is made a folder with a file in it, so the package cannot be written
// under that name.
INSTANTIATE_TEST_SUITE_P(
    Sentences, IosFailures,
    ::testing::Values(
        IosFailure{"NotAZip",
                   [](auto& r, const TempFolder& t) {
                       // The request says zip while the file holds plain text, so unpacking is
                       // what fails.
                       r.player = {t.write("player.zip", "no zip"), true};
                   },
                   "stage", [](const auto&) { return std::string("Could not unpack the player."); }},
        IosFailure{"Simulator",
                   [](auto& r, const TempFolder& t) {
                       std::string plist = playerInfoPlist();
                       // The platform name in Info.plist is what tells a simulator player from a
                       // device player. The 8 is the length of iPhoneOS.
                       plist.replace(plist.find("iPhoneOS"), 8, "iPhoneSimulator");
                       t.write("player/Runner.app/Info.plist", plist);
                   },
                   "stage",
                   [](const auto&) {
                       return std::string("That player is a simulator build. A store build needs the device player "
                                          "(talvoapps-player.zip).");
                   }},
        IosFailure{"DataKeyInTheFiles", [](auto&, const TempFolder& t) { t.write("app/talvo-sync.key", "key"); },
                   "configure", [](const auto&) { return std::string("Could not copy the RYX files into the app."); }},
        IosFailure{"NoSplashAnimation", [](auto& r, const TempFolder& t) { r.splashAnimation = t / "splash.json"; },
                   "configure",
                   [](const auto& r) {
                       return "The splash animation " + *r.splashAnimation +
                              " is not there (talvo.toml [app] splash_animation).";
                   }},
        IosFailure{
            "ABundleIdThatWouldAddACommand",
            [](auto& r, const TempFolder&) { r.bundleId = "com.example.notes\nDelete :CFBundleExecutable"; },
            "configure",
            [](const auto& r) { return "Could not set Info.plist (Set :CFBundleIdentifier " + r.bundleId + ")."; }},
        IosFailure{"AVersionWithABlank", [](auto& r, const TempFolder&) { r.version = "1.0 beta"; }, "configure",
                   [](const auto&) {
                       // The version, like the bundle id above, becomes part of a PlistBuddy
                       // command. A blank or a line break there could change the command or add
                       // another, so such values end the build, and the sentence quotes the
                       // command that was not accepted.
                       return std::string("Could not set Info.plist (Set :CFBundleShortVersionString 1.0 beta).");
                   }},
        IosFailure{"AnAdMobIdOfAnotherForm", [](auto& r, const TempFolder&) { r.admobAppId = "ca-app-pub-1~2 x"; },
                   "configure",
                   [](const auto&) {
                       // The id is checked the same way: the part after the blank makes it no
                       // valid AdMob app id.
                       return std::string(
                           "Could not set Info.plist (Add :GADApplicationIdentifier string ca-app-pub-1~2 x).");
                   }},
        IosFailure{"ASetThatFails",
                   [](auto&, const TempFolder& t) { t.write("player/Runner.app/Info.plist", playerInfoPlist(false)); },
                   "configure",
                   [](const auto&) { return std::string("Could not set Info.plist (Set :CFBundleVersion 7)."); }},
        IosFailure{"AnUnreadableInfoPlist",
                   [](auto&, const TempFolder& t) { t.write("player/Runner.app/Info.plist", "not a plist"); },
                   "configure",
                   [](const auto&) { return std::string("Could not set the app's name (\"Notes\") in Info.plist."); }},
        IosFailure{"AdsSdkWithoutAnId",
                   [](auto&, const TempFolder& t) { t.write("player/Runner.app/Runner", "...GADMobileAds..."); },
                   "configure",
                   [](const auto&) {
                       // The SDK's name in the app's main binary is enough to detect it. The
                       // request has no AdMob app id, and together the two would give an app that
                       // fails at launch.
                       return std::string("This player links Google Mobile Ads, which crashes an app without an AdMob "
                                          "app id at launch. An app without ads is built from the no-ads player "
                                          "(talvoapps-player-noads.zip).");
                   }},
        IosFailure{"ColourOnlyNeedsTheIcon", [](auto& r, const TempFolder&) { r.splashColor = "#ff8000"; }, "assets",
                   [](const auto&) {
                       // A splash colour alone is enough to start the assets step, which then
                       // stops for want of an icon.
                       return std::string("A launch screen needs the app's icon too: [ios] icon = \"icon.png\".");
                   }},
        IosFailure{"NoIdentity",
                   [](auto&, const TempFolder& t) { t.write("keychain.txt", "     0 valid identities found\n"); },
                   "provision",
                   [](const auto&) {
                       return std::string("No Apple Distribution identity in the keychain. Make one in Xcode → "
                                          "Settings → Accounts → Manage Certificates → + → Apple Distribution.");
                   }},
        IosFailure{"TwoTeams",
                   [](auto&, const TempFolder& t) {
                       // Both identities could sign for the store, and the request names no team.
                       // The build lists them and asks instead of taking the first.
                       t.write("keychain.txt", "  1) " + kIdentityHash +
                                                   " \"Apple Distribution: Example Developer (AB12CD34EF)\"\n" +
                                                   kDistribution2);
                   },
                   "provision",
                   [](const auto&) {
                       return std::string("Apple Distribution identities for more than one team: Apple Distribution: "
                                          "Example Developer (AB12CD34EF), Apple Distribution: Other (ZZ98YY76XX). "
                                          "Say which in talvo.toml: [ios] team = \"TEAMID\".");
                   }},
        IosFailure{"NoneOfTheTeam", [](auto& r, const TempFolder&) { r.team = "QQ11QQ11QQ"; }, "provision",
                   [](const auto&) {
                       // The request names a team, so the identity that is there does not count,
                       // though it is the only one for distribution.
                       return std::string("No Apple Distribution identity for team QQ11QQ11QQ. The keychain has: Apple "
                                          "Distribution: Example Developer (AB12CD34EF).");
                   }},
        IosFailure{"NoStoreProfile", [](auto& r, const TempFolder&) { r.bundleId = "com.example.other"; }, "provision",
                   [](const auto&) {
                       // The new bundle id is well formed and passes configure. It fails at
                       // provision, where the one profile is for com.example.notes.
                       return "No App Store provisioning profile for com.example.other (team AB12CD34EF). talvo build "
                              "ios --new-profile makes one with your App Store Connect key, or make one at " +
                              std::string(talvo_core::kAppleDeveloperSite) +
                              " → Profiles → + → App Store Connect, for the App ID com.example.other and your Apple "
                              "Distribution certificate, then open the downloaded file.";
                   }},
        IosFailure{
            "ProfileOfAnotherCertificate",
            [](auto&, const TempFolder& t) {
                // Team, app id and date still fit; just the certificate differs from the one in
                // the keychain. The sentence is a different one from that for having no profile,
                // because the user has to do something else.
                t.write("home/Library/MobileDevice/Provisioning Profiles/store.mobileprovision",
                        profile("Notes Store", "AB12CD34EF.com.example.notes", "2099-01-31T10:00:00Z", false,
                                kOtherCertificate));
            },
            "provision",
            [](const auto&) {
                return "The App Store profile \"Notes Store\" was made for a different Apple Distribution "
                       "certificate than the one in this computer's keychain (Apple Distribution: Example "
                       "Developer (AB12CD34EF)), so App Store Connect would refuse the upload (ITMS-90179). talvo "
                       "build ios --new-profile makes a profile for this certificate with your App Store Connect "
                       "key, or make one at " +
                       std::string(talvo_core::kAppleDeveloperSite) +
                       " → Profiles → + → App Store Connect, for the App ID com.example.notes and the "
                       "certificate that expires latest, then open the downloaded file.";
            }},
        IosFailure{
            "PushWithoutAps",
            [](auto& r, const TempFolder& t) {
                // A push token is a firm need, so a profile without a push environment ends the
                // build. With usesNotifications alone the same profile is accepted, as a later
                // test shows.
                r.wantsPushToken = true;
                t.write("home/Library/MobileDevice/Provisioning Profiles/store.mobileprovision",
                        profile("Notes Store", "AB12CD34EF.com.example.notes", "2099-01-31T10:00:00Z", false,
                                kCertificate));
            },
            "provision",
            [](const auto&) {
                return "This app registers for push notifications (<notification register> in its RYX), and the "
                       "profile \"Notes Store\" has no Push Notifications, so iPhones would never get a push "
                       "token. Turn on Push Notifications for com.example.notes in " +
                       std::string(talvo_core::kAppleDeveloperSite) +
                       " → Certificates, Identifiers & Profiles → Identifiers, then edit and save the profile (or "
                       "make it again), download it, and build again.";
            }},
        IosFailure{"AFrameworkThatWillNotSign", [](auto&, const TempFolder&) {}, "sign",
                   [](const auto&) {
                       // The framework is signed before the app, so the build ends here and the
                       // sentence names the framework.
                       return std::string("Could not sign App.framework. If a keychain prompt appeared, click \"Always "
                                          "Allow\" and run it again.");
                   },
                   "App.framework"},
        IosFailure{"TheAppThatWillNotSign", [](auto&, const TempFolder&) {}, "sign",
                   [](const auto&) {
                       // Here the refused path is the app's own. The framework before it was
                       // signed, so the sentence speaks of the app.
                       return std::string("Could not sign the app. If a keychain prompt appeared, click \"Always "
                                          "Allow\" and run it again.");
                   },
                   "Payload/Runner.app"},
        IosFailure{"SwiftSupportMissing",
                   [](auto&, const TempFolder& t) { t.mkdir("player/Runner.app/Frameworks/libswiftFoundation.dylib"); },
                   "package",
                   [](const auto&) {
                       // The library is made as a folder, and unlike the libswiftCore.dylib file
                       // it is still in the app when packaging starts. Packaging then wants
                       // Xcode's copy for SwiftSupport, and there is none.
                       return std::string("Xcode's toolchain has no libswiftFoundation.dylib for SwiftSupport.");
                   }},
        IosFailure{"ThePackageCannotBeWritten",
                   [](auto&, const TempFolder& t) { t.write("build/Notes.ipa.part/keep", "x"); }, "package",
                   [](const auto& r) { return "Could not write " + r.output + "."; }}),
    [](const ::testing::TestParamInfo<IosFailure>& info) { return std::string(info.param.name); });

TEST_F(IosStoreBuild, PurposesNeutralLocationAlwaysAndPushEntitlements) {
    // The method name in the binary shows that the player can ask for location at all times, which
    // needs a second purpose key. Its sentence is taken from the while-in-use one, as the request
    // gives no other.
    temp_.write("player/Runner.app/Runner", "calls requestAlwaysAuthorization here");
    StoreBuildRequest req = request();
    req.purposes = {{"NSLocationWhenInUseUsageDescription", "Notes tags a note with where you wrote it."}};
    req.usesNotifications = true;
    // A release address with plain http on the network, in place of files inside the bundle.
    req.releaseUrl = "http://192.0.2.1:47320/index.ryx";
    StoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    std::vector<std::vector<std::string>> edits;
    // The display name is left out of the comparison, as the first build test covers it.
    for (auto& call : calls("plutil"))
        if (call[0] == "-replace" && call[1] != "CFBundleDisplayName") edits.push_back({call[1], call[3]});
    EXPECT_EQ(edits, (std::vector<std::vector<std::string>>{
                         {"NSCameraUsageDescription", "Notes uses the camera when you use a feature that needs it."},
                         {"NSLocationAlwaysAndWhenInUseUsageDescription", "Notes tags a note with where you wrote it."},
                         {"NSLocationWhenInUseUsageDescription", "Notes tags a note with where you wrote it."}}));
    // "http://" keeps the local-network keys.
    for (const std::string& command : plistBuddyCommands())
        EXPECT_EQ(command.find("NSLocalNetwork"), std::string::npos);
    // Notifications sign the profile's push environment in.
    std::vector<talvo_core::testing::ReadEntry> entries = talvo_core::testing::readZip(contentOf(req.output));
    // The working folder is gone after the build, so the entitlements used for signing are read
    // back from the package.
    const auto* entitlements =
        talvo_core::testing::entryNamed(entries, "Payload/Runner.app/_CodeSignature/entitlements.plist");
    ASSERT_NE(entitlements, nullptr);
    // The profile from SetUp carries the production push environment, and it has to arrive in the
    // entitlements unchanged, together with the bundle id and the team.
    EXPECT_EQ(entitlements->bytes,
              talvo_core::storeEntitlementsPlist("production", true, "com.example.notes", "AB12CD34EF"));
}

TEST_F(IosStoreBuild, SwiftSupportComesFromXcodesToolchain) {
    temp_.mkdir("player/Runner.app/Frameworks/libswiftFoundation.dylib");
    // Same layout as in Xcode: the library lies in a versioned Swift folder of the default
    // toolchain, below the developer folder.
    temp_.write("Xcode/Toolchains/XcodeDefault.xctoolchain/usr/lib/swift-5.5/iphoneos/libswiftFoundation.dylib", "lib");
    ScopedEnv developer("FAKE_XCODE_DEVELOPER", temp_ / "Xcode");
    StoreBuildResult result = build(request());
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_TRUE(logHas("SwiftSupport: 1 libraries"));
    // The library goes beside Payload in the package, not into the app. The result is just
    // compared with null, so a temporary list of entries will do; tests that read an entry's bytes
    // keep the list in a variable.
    EXPECT_NE(talvo_core::testing::entryNamed(talvo_core::testing::readZip(contentOf(request().output)),
                                              "SwiftSupport/iphoneos/libswiftFoundation.dylib"),
              nullptr);
    // xcode-select is asked directly, never echoed.
    for (const std::string& line : lines_)
        EXPECT_FALSE(line.starts_with("$ " + appleToolFakes() + "/xcode-select")) << line;
}

TEST_F(IosStoreBuild, NotificationsAloneSignWithoutAPushEnvironmentAndTheOrientationIsWritten) {
    temp_.write("home/Library/MobileDevice/Provisioning Profiles/store.mobileprovision",
                profile("Notes Store", "AB12CD34EF.com.example.notes", "2099-01-31T10:00:00Z", false, kCertificate));
    StoreBuildRequest req = request();
    // Notifications without a push token need no push environment, so the build goes through with
    // the profile just written, which has none.
    req.usesNotifications = true;
    req.orientation = talvo_core::AppOrientation::landscape;
    req.nonExemptEncryption = true;
    req.admobAppId = "ca-app-pub-1~2";
    StoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    std::vector<std::vector<std::string>> orientation;
    // Orientations are a list, so they are written as JSON; the type argument separates these
    // calls from the ones that write text.
    for (auto& call : calls("plutil"))
        if (call[0] == "-replace" && call[2] == "-json") orientation.push_back({call[1], call[3]});
    // The iPad has a key of its own, and both must be written, or the iPad would keep the player's
    // orientations.
    EXPECT_EQ(orientation, (std::vector<std::vector<std::string>>{
                               {"UISupportedInterfaceOrientations",
                                R"(["UIInterfaceOrientationLandscapeRight","UIInterfaceOrientationLandscapeLeft"])"},
                               {"UISupportedInterfaceOrientations~ipad",
                                R"(["UIInterfaceOrientationLandscapeRight","UIInterfaceOrientationLandscapeLeft"])"}}));
    std::vector<std::string> commands = plistBuddyCommands();
    // With no icon there are no merge commands after these, so the ad keys are the last six. With
    // an AdMob app id, the Delete that otherwise ends the list is followed by the id and the ad
    // network entry.
    EXPECT_EQ(std::vector<std::string>(commands.end() - 6, commands.end()),
              (std::vector<std::string>{
                  "Delete :GADApplicationIdentifier", "Add :GADApplicationIdentifier string ca-app-pub-1~2",
                  "Delete :SKAdNetworkItems", "Add :SKAdNetworkItems array", "Add :SKAdNetworkItems:0 dict",
                  "Add :SKAdNetworkItems:0:SKAdNetworkIdentifier string cstr6suwn9.skadnetwork"}));
    // With non-exempt encryption declared, the answer false must not be written. The question
    // stays open until App Store Connect asks it.
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "Add :ITSAppUsesNonExemptEncryption bool false"),
              commands.end());
    EXPECT_TRUE(logHas("Minimum iOS 15.0: 1 bundled Swift libraries left out. https only. AdMob app id ca-app-pub-1~2. "
                       "Export compliance: App Store Connect asks after the upload."));
    std::vector<talvo_core::testing::ReadEntry> entries = talvo_core::testing::readZip(contentOf(req.output));
    const auto* entitlements =
        talvo_core::testing::entryNamed(entries, "Payload/Runner.app/_CodeSignature/entitlements.plist");
    ASSERT_NE(entitlements, nullptr);
    // No push environment in the profile means no such key in the signature: an entitlement that
    // the profile does not grant would make the signature unacceptable.
    EXPECT_EQ(entitlements->bytes.find("aps-environment"), std::string::npos);
}

TEST_F(IosStoreBuild, ThePlayerConfigurationOfTheSplash) {
    talvo_core::RgbaImage logo = talvo_core::RgbaImage::filled(100, 100, 0, 0);
    // The visible block is 60 pixels wide in a logo of 100, so a logo size of 120 gives the
    // logo_tile of 120 × 60 / 100 = 72 expected below.
    talvo_core::composite(logo, talvo_core::RgbaImage::filled(60, 40, 0xffffff, 255), 20, 30);
    StoreBuildRequest req = request();
    req.syncKey = "sync";
    req.splashLogo = temp_.write("logo.png", codec_.encodePng(logo));
    req.splashLogoSize = 120;
    req.splashAnimation = temp_.write("splash.json", "{}");
    req.splashAnimationTile = 88;
    req.splashColor = "#102030";
    // No build is needed: the request writes its own configuration and uses the codec to measure
    // the logo. Parsing and dumping it again removes differences in layout. The animation's
    // address is its fixed place inside the bundle, whatever the source file is called.
    EXPECT_EQ(
        base::dumpJson(base::parseJson(req.playerConfigJson(codec_)).value()),
        R"({"projectName":"Notes","developUrl":"","stagingUrl":"","releaseUrl":"file://{bundle}/app/index.ryx","env":"release","appId":"com.example.notes","syncKey":"sync","splash":{"logo_size":120.0,"logo_tile":72.0,"animation_tile":88.0,"color":"#102030","animation":"file://{bundle}/splash/animation.json"}})");
}

TEST_F(IosStoreBuild, AnEscapingErrorStillRemovesTheWorkingFolder) {
    // A profile file that goes away after it was listed cannot be copied: the error escapes.
    StoreBuildRequest req = request();
    // Stands in for the keychain and the profile folder, so that the engine can be handed a
    // profile whose file does not exist.
    class VanishingProfiles final : public talvo_core::SigningService {
    public:
        base::Task<std::vector<talvo_core::SigningIdentity>> identities(std::string) override {
            co_return std::vector<talvo_core::SigningIdentity>{
                {kIdentityHash, "Apple Distribution: Example Developer (AB12CD34EF)"}};
        }
        base::Task<std::vector<talvo_core::ProvisioningProfile>> listProfiles() override {
            talvo_core::ProvisioningProfile profile;
            // Nothing exists at this path, so copying the profile into the app throws, after the
            // profile itself was accepted.
            profile.path = "/nonexistent/store.mobileprovision";
            profile.name = "Gone";
            profile.teamIdentifier = "AB12CD34EF";
            profile.appId = "AB12CD34EF.com.example.notes";
            // One day ahead, so the profile counts as valid and the build gets as far as the copy.
            profile.expirationDate = std::chrono::system_clock::now() + std::chrono::hours(24);
            co_return std::vector<talvo_core::ProvisioningProfile>{profile};
        }
    } signing;
    // Built by hand, because the build() helper makes its own signing service.
    StoreBuildEngine engine(runner_, signing, codec_, tools());
    // Both callbacks are empty, so the engine has to run without listeners. The error must reach
    // the caller as an exception, not as a result with a failed step, and the cleanup has to
    // happen on that way out too.
    EXPECT_THROW(base::runTask(engine.build(req, {}, {}), std::chrono::seconds(60)), base::Exception);
    expectNoWorkLeft();
}

} // namespace
