#include "base/json.h"
#include "base/value.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/compiled_xml.h"
#include "talvo_core/tests/tools/store_player.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "talvo_core/tests/tools/upload_keystore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using talvo_core::testing::compiledXml;
using talvo_core::testing::TempFolder;
using talvo_core::testing::XmlSpec;

/// The driver beside this test binary.
std::string ryxStore() {
    std::error_code error;
    return (std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "ryx-store").string();
}

class RyxStore : public ::testing::Test {
protected:
    void SetUp() override {
        temp_.write("app/index.ryx", R"~(<app><camera/><button haptic="light">Go</button></app>)~");
        XmlSpec manifest{
            .name = "manifest",
            .attributes = {{"package", "com.example.app"}},
            .children = {
                {.name = "uses-permission", .attributes = {{"name", "android.permission.CAMERA"}}},
                {.name = "uses-permission", .attributes = {{"name", "android.permission.VIBRATE"}}},
                {.name = "uses-sdk", .attributes = {{"minSdkVersion", "24"}, {"targetSdkVersion", "35"}}},
                {.name = "application",
                 .attributes = {{"label", "A & B"}},
                 .children = {{.name = "meta-data", .attributes = {{"name", "x"}, {"value", "\"quoted\""}}}}}}};
        talvo_core::testing::writeZip(bundle_,
                                      {{.name = "base/manifest/AndroidManifest.xml", .bytes = compiledXml(manifest)}});
    }

    // An upload keystore "upload.p12" made by the real keytool, alias "upload".
    void makeUploadKey(const std::string& password) {
        const talvo_core::ProcessRunResult key =
            talvo_core::testing::makeUploadKeystore(temp_ / "upload.p12", password);
        ASSERT_EQ(key.exitCode, 0) << key.output();
    }
    talvo_core::ProcessRunResult run(std::vector<std::string> arguments) {
        return base::runTask(runner_.run(ryxStore(), std::move(arguments)));
    }

    TempFolder temp_;
    std::string bundle_ = temp_ / "app.aab";
    talvo_core::SystemProcessRunner runner_;
};

TEST_F(RyxStore, AuditJsonIsTheLibrarysJson) {
    auto use = std::make_shared<const talvo_core::RyxUse>(talvo_core::RyxUse::scan(temp_ / "app"));
    talvo_core::StoreAuditReport report = talvo_core::StoreAudit(runner_).android(bundle_, use);
    talvo_core::ProcessRunResult result = run({"audit", bundle_, "--ryx", temp_ / "app", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, base::dumpJson(report.toJson(), 2) + "\n");
}

TEST_F(RyxStore, AuditTextStartsWithTheSummaryAndGivesALineAFinding) {
    talvo_core::ProcessRunResult result = run({"audit", bundle_, "--ryx", temp_ / "app"});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_TRUE(result.standardOutput.starts_with(
        "1 refused, 0 used but undeclared, 0 declared but unused, 0 kept for the binary, 5 OK\n"
        "✓ Permissions · CAMERA: OK — camera: tag <camera>\n"
        "✓ Permissions · VIBRATE: OK — haptics: haptic=\"light\"\n"))
        << result.standardOutput;
    EXPECT_NE(
        result.standardOutput.find("\n✗ Target API · targetSdkVersion 35: the store refuses it — Play takes phone"),
        std::string::npos);
    EXPECT_NE(result.standardOutput.find("\nNotes:\n  No R8 map in the bundle"), std::string::npos);
}

TEST_F(RyxStore, ManifestPrintsTheDecodedTree) {
    talvo_core::ProcessRunResult result = run({"manifest", bundle_});
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "<manifest package=\"com.example.app\">\n"
                                     "  <uses-permission name=\"android.permission.CAMERA\"/>\n"
                                     "  <uses-permission name=\"android.permission.VIBRATE\"/>\n"
                                     "  <uses-sdk minSdkVersion=\"24\" targetSdkVersion=\"35\"/>\n"
                                     "  <application label=\"A &amp; B\">\n"
                                     "    <meta-data name=\"x\" value=\"&quot;quoted&quot;\"/>\n"
                                     "  </application>\n"
                                     "</manifest>\n");
}

TEST_F(RyxStore, FailuresAndBadUsageSayWhy) {
    std::string notZip = temp_.write("bad.aab", "not a zip");
    talvo_core::ProcessRunResult failed = run({"audit", notZip});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.standardError.starts_with("ryx-store: Not a ZIP archive: " + notZip)) << failed.standardError;
    EXPECT_EQ(run({"audit"}).exitCode, 2);
    EXPECT_EQ(run({"sign", bundle_}).exitCode, 2);
    EXPECT_EQ(run({"manifest", bundle_, "--json"}).exitCode, 2);
}

} // namespace

namespace {

TEST_F(RyxStore, BuildAndroidRunsTheBuildOfARequestFile) {
    talvo_core::testing::writeStorePlayer(temp_ / "player.aab");
    makeUploadKey("driver-pw-1");
    base::Value request =
        base::Value::map({{"player", temp_ / "player.aab"},
                          {"output", temp_ / "out/app.aab"},
                          {"uploadKey", base::Value::map({{"path", temp_ / "upload.p12"}, {"alias", "upload"}})},
                          {"applicationId", "org.acme.app"},
                          {"versionCode", 3},
                          {"versionName", "1.0"},
                          {"label", "Acme"},
                          {"releaseUrl", "file://{bundle}/app/index.ryx"},
                          {"filesFolder", temp_ / "app"}});
    std::string file = temp_.write("request.json", base::dumpJson(request, 2));

    talvo_core::ProcessOptions options;
    options.environment["TALVO_UPLOAD_PASSWORD"] = "driver-pw-1";
    talvo_core::ProcessRunResult result =
        base::runTask(runner_.run(ryxStore(), {"build-android", file}, options), std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.output();
    EXPECT_NE(result.standardOutput.find("[configure] Make the store player the app: running\n"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("[sign] Sign it with the upload key: success\n"), std::string::npos);
    EXPECT_NE(result.standardOutput.find(" -storepass:env TALVO_UPLOAD_PASSWORD "), std::string::npos);
    EXPECT_NE(result.standardOutput.find("Left out, the RYX never uses them: AudioService (mediaPlayback|microphone), "
                                         "FOREGROUND_SERVICE"),
              std::string::npos)
        << result.standardOutput;
    EXPECT_EQ(result.output().find("driver-pw-1"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_regular_file(temp_ / "out/app.aab"));

    // Without the password the driver says how to give it.
    talvo_core::ProcessRunResult missing = run({"build-android", file});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.standardError.find("TALVO_UPLOAD_PASSWORD"), std::string::npos);
}

} // namespace

namespace {

TEST_F(RyxStore, PlanPrintsTheProblemOrTheFieldsThenTheNotes) {
    temp_.write("project/talvo.toml", "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\nversion = \"1.2\"\n");
    temp_.write("project/index.ryx", R"(<screen><img src="gone.png"></screen>)");
    talvo_core::ProcessRunResult planned = run({"plan", temp_ / "project", "--target", "android", "--build", "4"});
    ASSERT_EQ(planned.exitCode, 0) << planned.output();
    EXPECT_NE(planned.standardOutput.find("appId: org.acme.app\n"), std::string::npos) << planned.standardOutput;
    EXPECT_NE(planned.standardOutput.find("buildNumber: 4\n"), std::string::npos);
    EXPECT_NE(planned.standardOutput.find("defaultOutput: " + temp_ / "project/build/Acme-1.2-4.aab\n"),
              std::string::npos);
    EXPECT_NE(planned.standardOutput.find("\nwarning missing-from-bundle: 1 file the RYX refers to is not in the app"),
              std::string::npos);

    talvo_core::ProcessRunResult watch = run({"plan", temp_ / "project", "--target", "wear", "--build", "4"});
    EXPECT_EQ(watch.exitCode, 1);
    EXPECT_TRUE(watch.standardOutput.starts_with("problem not-watch-app: This is not a watch app"))
        << watch.standardOutput;
    EXPECT_EQ(run({"plan", temp_ / "project", "--target", "tv"}).exitCode, 2);
}

TEST_F(RyxStore, ShipBuildsAndAuditsAnAndroidProjectWithTheRealJdk) {
    talvo_core::testing::writeStorePlayer(temp_ / "player.aab");
    makeUploadKey("driver-pw-2");
    temp_.write("project/talvo.toml", "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\nversion = \"1.2\"\n");
    temp_.write("project/index.ryx", "<screen><text>Hi</text></screen>");
    temp_.mkdir("home");
    temp_.mkdir("tmp");

    talvo_core::ProcessOptions options;
    options.environment["TALVO_UPLOAD_PASSWORD"] = "driver-pw-2";
    options.environment["HOME"] = temp_ / "home";
    options.environment["TMPDIR"] = temp_ / "tmp";
    talvo_core::ProcessRunResult result =
        base::runTask(runner_.run(ryxStore(),
                                  {"ship", temp_ / "project", "--target", "android", "--build", "5", "--player",
                                   temp_ / "player.aab", "--keystore", temp_ / "upload.p12", "--alias", "upload"},
                                  options),
                      std::chrono::seconds(120));
    ASSERT_EQ(result.exitCode, 0) << result.output();
    EXPECT_NE(result.standardOutput.find("note no-icon: No [android] icon in talvo.toml"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("[sign] Sign it with the upload key: success\n"), std::string::npos);
    EXPECT_NE(result.standardOutput.find("\ndone\nresult: version 1.2, build 5, artifact " +
                                         temp_ / "project/build/Acme-1.2-5.aab, audit "),
              std::string::npos)
        << result.standardOutput;
    EXPECT_NE(result.standardOutput.find(", uploaded no\n"), std::string::npos);
    EXPECT_EQ(result.output().find("driver-pw-2"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(temp_ / "tmp"));
}

} // namespace
