#include "talvo_core/src/store/build/android_store_build.h"

#include "base/json.h"
#include "base/task.h"
#include "base/value.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/build/artwork.h"
#include "talvo_core/src/store/proto/proto_xml.h"
#include "talvo_core/tests/tools/bundle_reader.h"
#include "talvo_core/tests/tools/store_player.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "talvo_core/tests/tools/upload_keystore.h"
#include "toolkit/painting/pixbuf_image_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using talvo_core::AndroidStoreBuildEngine;
using talvo_core::AndroidStoreBuildRequest;
using talvo_core::AndroidStoreBuildResult;
using talvo_core::BuildStep;
using talvo_core::RgbaImage;
using talvo_core::StepState;
using talvo_core::testing::contentOf;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;
using toolkit::PixbufImageCodec;

constexpr const char* kPassword = "s3cret-Upload-pw";

/// A PNG whose header declares `width` × `height` pixels around the data of a 1 × 1 image.
std::string pngDeclaring(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png = toolkit::encodePng(std::vector<std::uint8_t>{1, 2, 3, 255}, 1, 1);
    auto put = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    put(29, toolkit::pngCrc32("IHDR", std::span<const std::uint8_t>(png.data() + 16, 13)));
    return std::string(png.begin(), png.end());
}

// The upload keystore, made once with the real keytool.
class AndroidStoreBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new TempFolder();
        const talvo_core::ProcessRunResult made =
            talvo_core::testing::makeUploadKeystore(*keys_ / "upload.jks", kPassword);
        ASSERT_EQ(made.exitCode, 0) << made.output();
    }
    static void TearDownTestSuite() {
        delete keys_;
        keys_ = nullptr;
    }

    void SetUp() override {
        fs::create_directories(temp_ / "tmp");
        talvo_core::testing::writeStorePlayer(temp_ / "player.aab");
        temp_.write("app/index.ryx", "<screen><text>Hello</text></screen>");
        temp_.write("app/screens/home.ryx", "<screen><text>Home</text></screen>");
        temp_.write("app/assets/a.json", "{}");
        icon_ = temp_.write("icon.png", codec_.encodePng(RgbaImage::filled(256, 256, 0xff8000, 255)));
    }

    AndroidStoreBuildRequest request() const {
        return {.player = temp_ / "player.aab",
                .output = temp_ / "build/app.aab",
                .uploadKey = {.path = *keys_ / "upload.jks", .alias = "upload", .password = kPassword},
                .applicationId = "org.acme.app",
                .appId = "org.acme.app",
                .versionCode = 7,
                .versionName = "1.2",
                .label = "Acme",
                .releaseUrl = "file://{bundle}/app/index.ryx",
                .filesFolder = temp_ / "app"};
    }

    AndroidStoreBuildResult build(AndroidStoreBuildRequest request) {
        AndroidStoreBuildEngine engine(runner_, codec_);
        return base::runTask(
            engine.build(
                std::move(request), [this](const talvo_core::ProcessLine& line) { lines_.push_back(line.line); },
                [this](const BuildStep& step) {
                    steps_.push_back(step.id + " " + std::string(talvo_core::stepStateName(step.state)));
                }),
            std::chrono::seconds(120));
    }

    bool logHas(const std::string& text) const { return std::find(lines_.begin(), lines_.end(), text) != lines_.end(); }
    /// Nothing of a build is left in the temporary folder.
    void expectNoWorkLeft() const { EXPECT_TRUE(fs::is_empty(temp_ / "tmp")); }

    static inline TempFolder* keys_ = nullptr;
    TempFolder temp_;
    ScopedEnv tmpdir_{"TMPDIR", temp_ / "tmp"};
    PixbufImageCodec codec_;
    std::string icon_;
    talvo_core::SystemProcessRunner runner_;
    std::vector<std::string> lines_;
    std::vector<std::string> steps_;
};

TEST_F(AndroidStoreBuild, SignsWithTheRealJdk) {
    AndroidStoreBuildRequest req = request();
    req.icon = icon_;
    req.needs = talvo_core::AndroidNeeds(std::make_shared<talvo_core::RyxUse>());
    AndroidStoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_EQ(result.artifact, req.output);
    EXPECT_FALSE(fs::exists(req.output + ".part"));
    EXPECT_EQ(steps_,
              (std::vector<std::string>{"configure running", "configure success", "sign running", "sign success"}));

    talvo_core::ProcessRunResult verified =
        base::runTask(runner_.run("jarsigner", {"-verify", req.output}), std::chrono::seconds(60));
    EXPECT_EQ(verified.exitCode, 0) << verified.output();
    EXPECT_NE(verified.standardOutput.find("jar verified."), std::string::npos) << verified.output();

    std::string echo = "$ jarsigner -keystore " + req.uploadKey.path +
                       " -storepass:env TALVO_UPLOAD_PASSWORD -keypass:env TALVO_UPLOAD_PASSWORD -signedjar " +
                       req.output + ".part ";
    bool echoed = false;
    for (const std::string& line : lines_) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        echoed = echoed || (line.starts_with(echo) && line.ends_with("/unsigned.aab upload"));
    }
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(logHas("TV banner: made from the icon. Play's Android TV review wants the app's name on it: "
                       "talvo.toml [android] tv_banner = \"<a 320×180 PNG>\""));
    EXPECT_TRUE(logHas("applicationId org.acme.app, 1.2 (7), \"Acme\""));
    EXPECT_TRUE(logHas("No web sign-in callback (no auth_callback_scheme)"));
    EXPECT_TRUE(logHas("No ads: no ad SDK, no AdMob app id"));
    EXPECT_TRUE(logHas("No push: no [android.firebase] in talvo.toml"));
    EXPECT_TRUE(logHas(
        "Left out, the RYX never uses them: AudioService (mediaPlayback|microphone), CAMERA, FOREGROUND_SERVICE"));
    EXPECT_TRUE(logHas("Acme 1.2 (7) → " + req.output));

    std::vector<talvo_core::testing::ReadEntry> entries = talvo_core::testing::readZip(contentOf(req.output));
    const auto* config = talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/player_config.json");
    ASSERT_NE(config, nullptr);
    base::Value json = base::parseJson(config->bytes).value();
    EXPECT_EQ(base::dumpJson(json.get("files")), R"(["assets/a.json","index.ryx","screens/home.ryx"])");
    EXPECT_EQ(json.get("releaseUrl").asString(), "file://{bundle}/app/index.ryx");
    EXPECT_NE(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/app/screens/home.ryx"),
              nullptr);
    // The player's copy of the same asset path left its place for the app's.
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/app/index.ryx")->bytes,
              "<screen><text>Hello</text></screen>");
    const auto* mdpi = talvo_core::testing::entryNamed(entries, "base/res/mipmap-mdpi-v4/ic_launcher.png");
    ASSERT_NE(mdpi, nullptr);
    std::optional<RgbaImage> icon = codec_.decode(mdpi->bytes, talvo_core::kMostArtworkPixels);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 48);
    const auto* tv = talvo_core::testing::entryNamed(entries, "base/res/mipmap-television-xhdpi-v4/ic_launcher.png");
    EXPECT_EQ(codec_.decode(tv->bytes, talvo_core::kMostArtworkPixels)->width, 160);
    expectNoWorkLeft();
}

TEST_F(AndroidStoreBuild, AWrongPasswordFailsSigningAndKeepsTheOlderBundle) {
    AndroidStoreBuildRequest req = request();
    req.uploadKey.password = "wrong-password";
    temp_.write("build/app.aab", "older");
    AndroidStoreBuildResult result = build(req);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, "sign");
    EXPECT_EQ(result.message, "Signing with the upload key failed; the log above says why.");
    EXPECT_FALSE(fs::exists(req.output + ".part"));
    EXPECT_EQ(contentOf(req.output), "older");
    for (const std::string& line : lines_) EXPECT_EQ(line.find("wrong-password"), std::string::npos) << line;
    EXPECT_EQ(steps_.back(), "sign failed");
    expectNoWorkLeft();
}

TEST_F(AndroidStoreBuild, WithoutJarsigner) {
    ScopedEnv javaHome("JAVA_HOME", "");
    ScopedEnv home("HOME", temp_.path());
    ScopedEnv path("PATH", temp_.mkdir("no-tools"));
    AndroidStoreBuildResult result = build(request());
    EXPECT_EQ(result.failedStep, "sign");
    ASSERT_TRUE(result.message);
    EXPECT_TRUE(result.message->starts_with("Java's jarsigner did not run (")) << *result.message;
    EXPECT_NE(result.message->find("). It comes with Java. Install a JDK 17 or later: "), std::string::npos)
        << *result.message;
    expectNoWorkLeft();
}

TEST_F(AndroidStoreBuild, LeavesTheDataKeyFileOut) {
    temp_.write("app/talvo-sync.key", "secret key");
    AndroidStoreBuildResult result = build(request());
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    for (const auto& entry : talvo_core::testing::readZip(contentOf(request().output)))
        EXPECT_EQ(entry.name.find("talvo-sync.key"), std::string::npos) << entry.name;
    EXPECT_TRUE(logHas("Left out talvo-sync.key: the app's data key never goes into a build."));
    EXPECT_TRUE(logHas("Permissions: the player's all (no RYX here to tell what the app uses)"));
}

TEST_F(AndroidStoreBuild, AdsSignInPushSplashAndTheMarkupsOrientation) {
    temp_.write("app/index.ryx", "<config orientation=\"landscape\"/><screen><text>Hello</text></screen>");
    AndroidStoreBuildRequest req = request();
    req.admobAppId = "ca-app-pub-1~2";
    req.authScheme = "acme";
    req.firebase = std::map<std::string, std::string>{{"projectId", "acme-push"}, {"appId", "1:2:android:3"}};
    req.notificationIcon = temp_.write("bell.png", "bell");
    req.splashAnimation = temp_.write("splash.json", "{\"v\":\"5.7\"}");
    req.syncKey = "sync-key";
    req.dataKey = "data-stamp";
    AndroidStoreBuildResult result = build(req);
    ASSERT_TRUE(result.ok) << result.message.value_or("");
    EXPECT_TRUE(logHas("Web sign-in returns on acme://"));
    EXPECT_TRUE(logHas("Ads: AdMob app id ca-app-pub-1~2"));
    EXPECT_TRUE(logHas("Push: Firebase project acme-push, the app's notification icon"));
    EXPECT_FALSE(std::any_of(lines_.begin(), lines_.end(),
                             [](const std::string& line) { return line.starts_with("TV banner"); }));
    std::vector<talvo_core::testing::ReadEntry> entries = talvo_core::testing::readZip(contentOf(req.output));
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/notification_icon.png")->bytes,
              "bell");
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/splash/animation.json")->bytes,
              "{\"v\":\"5.7\"}");
    // The player's own icons and banner stay without an icon.
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/res/drawable-xhdpi-v4/tv_banner.png")->bytes,
              "player banner");
    base::Value config =
        base::parseJson(
            talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/player_config.json")->bytes)
            .value();
    EXPECT_EQ(
        base::dumpJson(config),
        R"({"projectName":"Acme","developUrl":"","stagingUrl":"","releaseUrl":"file://{bundle}/app/index.ryx","env":"release","appId":"org.acme.app","syncKey":"sync-key","dataKey":"data-stamp","firebase":{"appId":"1:2:android:3","projectId":"acme-push"},"notificationIcon":"assets/store/notification_icon.png","files":["assets/a.json","index.ryx","screens/home.ryx"],"splash":{"animation":"file://{bundle}/splash/animation.json"}})");
    talvo_core::XmlElement manifest = talvo_core::ProtoXml::decode(
        talvo_core::testing::entryNamed(entries, "base/manifest/AndroidManifest.xml")->bytes);
    const talvo_core::XmlElement* application = manifest.child("application");
    ASSERT_NE(application, nullptr);
    for (const talvo_core::XmlElement& activity : application->children)
        if (activity.attribute("name") == "com.example.player.MainActivity") {
            EXPECT_EQ(activity.attribute("screenOrientation"), "sensorLandscape");
        }
}

struct ConfigureFailure {
    const char* name;
    std::function<void(AndroidStoreBuildRequest&, const TempFolder&)> change;
    std::function<std::string(const AndroidStoreBuildRequest&)> message;
};

class AndroidConfigureFailures : public AndroidStoreBuild, public ::testing::WithParamInterface<ConfigureFailure> {};

TEST_P(AndroidConfigureFailures, StopConfigureAndLeaveNothing) {
    AndroidStoreBuildRequest req = request();
    req.icon = icon_;
    GetParam().change(req, temp_);
    fs::create_directories(fs::path(req.output).parent_path());
    temp_.write("build/app.aab", "older");
    AndroidStoreBuildResult result = build(req);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, "configure");
    // A sentence ending in "(" is followed by the reader's own words.
    const std::string expected = GetParam().message(req);
    ASSERT_TRUE(result.message);
    if (expected.ends_with("(")) EXPECT_TRUE(result.message->starts_with(expected)) << *result.message;
    else EXPECT_EQ(*result.message, expected);
    EXPECT_EQ(steps_, (std::vector<std::string>{"configure running", "configure failed"}));
    EXPECT_EQ(lines_.back(), *result.message);
    EXPECT_EQ(contentOf(req.output), "older");
    EXPECT_FALSE(fs::exists(req.output + ".part"));
    expectNoWorkLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Sentences, AndroidConfigureFailures,
    ::testing::Values(
        ConfigureFailure{"NoPlayer", [](auto& r, auto&) { r.player += ".gone"; },
                         [](const auto& r) { return "The store player " + r.player + " is not there."; }},
        ConfigureFailure{"NoKeystore", [](auto& r, auto&) { r.uploadKey.path += ".gone"; },
                         [](const auto& r) { return "The upload keystore " + r.uploadKey.path + " is not there."; }},
        ConfigureFailure{
            "PlayerNotAZip", [](auto& r, const TempFolder& t) { r.player = t.write("bad.aab", "no zip"); },
            [](const auto&) { return std::string("The store player is not a readable bundle (Not a zip archive)."); }},
        ConfigureFailure{"MalformedManifest",
                         [](auto& r, const TempFolder& t) {
                             talvo_core::testing::writeStorePlayer(t / "bad.aab",
                                                                   talvo_core::testing::storePlayerEntries("\x0a\x7f"));
                             r.player = t / "bad.aab";
                         },
                         [](const auto&) { return std::string("The store player's manifest could not be read ("); }},
        ConfigureFailure{"IconNotAnImage", [](auto& r, const TempFolder& t) { r.icon = t.write("icon.txt", "text"); },
                         [](const auto& r) { return "Could not size the icon (" + *r.icon + ") for mdpi."; }},
        ConfigureFailure{"IconTooLarge",
                         [](auto& r, const TempFolder& t) { r.icon = t.write("huge.png", pngDeclaring(30000, 30000)); },
                         [](const auto& r) { return "Could not size the icon (" + *r.icon + ") for mdpi."; }},
        ConfigureFailure{
            "BannerNotAnImage", [](auto& r, const TempFolder& t) { r.tvBanner = t.write("tv.png", "text"); },
            [](const auto& r) { return "Could not size the TV banner (" + *r.tvBanner + ") to 320×180."; }},
        ConfigureFailure{"NoNotificationIcon",
                         [](auto& r, const TempFolder& t) { r.notificationIcon = t / "bell.png"; },
                         [](const auto& r) {
                             return "The notification icon " + *r.notificationIcon +
                                    " is not there (talvo.toml [android] notification_icon).";
                         }},
        ConfigureFailure{"NoSplashAnimation",
                         [](auto& r, const TempFolder& t) { r.splashAnimation = t / "splash.json"; },
                         [](const auto& r) {
                             return "The splash animation " + *r.splashAnimation +
                                    " is not there (talvo.toml [app] splash_animation).";
                         }}),
    [](const ::testing::TestParamInfo<ConfigureFailure>& info) { return std::string(info.param.name); });

} // namespace
