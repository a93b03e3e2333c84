#include "talvo_core/src/store/ship/store_plan.h"

#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/clients/ship_numbers.h"
#include "talvo_core/src/store/ship/plan_scans.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using talvo_core::PlanResult;
using talvo_core::StoreBuildPlan;
using talvo_core::StoreTarget;
using talvo_core::TalvoToml;
using talvo_core::testing::TempFolder;
using Files = std::map<std::string, std::string>;

const std::string kPng = "\x89PNG\r\n\x1a\n....";
const std::string kLottie = R"({"w":200,"h":200,"layers":[]})";

struct PlanCase {
    const char* name;
    std::string toml; // after "[app]\nname = \"Acme\"\n" unless it has its own [app] name
    Files files;      // besides index.ryx
    StoreTarget target = StoreTarget::android;
    std::int64_t build = 1;
    std::string code;    // "" for a plan
    std::string message; // "{dir}" stands for the project folder
    std::vector<std::string> notes = {};
};

class StorePlanTest : public talvo_core::testing::StoreTaskTest {
protected:
    PlanResult resolve(const std::string& toml, const Files& files, StoreTarget target,
                       std::optional<std::int64_t> build, talvo_core::ShipNumbers* numbers = nullptr) {
        const std::string dir = project_.mkdir("p" + std::to_string(++made_));
        project_.write(dir.substr(project_.path().size() + 1) + "/talvo.toml", toml);
        for (const auto& [path, text] : files)
            project_.write(dir.substr(project_.path().size() + 1) + "/" + path, text);
        dir_ = dir;
        return run(StoreBuildPlan::resolve(TalvoToml(dir + "/talvo.toml", talvo_core::parseTalvoToml(toml)), target,
                                           build, numbers));
    }
    static std::vector<std::string> codesOf(const PlanResult& result) {
        std::vector<std::string> codes;
        for (const auto& note : result.notes) codes.push_back(note.code);
        return codes;
    }

    TempFolder project_;
    std::string dir_;
    int made_ = 0;
};

std::string withDir(std::string text, const std::string& dir) {
    for (std::size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}"))
        text.replace(at, 5, dir);
    return text;
}

TEST_F(StorePlanTest, EachRuleStopsWithItsCodeAndSentenceAndKeepsTheNotesBefore) {
    const std::string app = "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\n";
    const std::string wear = app + "[android]\nwear = \"true\"\n";
    const Files phone = {{"index.ryx", "<screen><text>Hi</text></screen>"}};
    const Files watch = {{"index.ryx", R"(<config platform="wear"></config><screen/>)"}};
    const std::vector<PlanCase> cases = {
        {"no id", "[app]\nname = \"Acme\"\n", phone, StoreTarget::android, 1, "no-project",
         "A store build needs a talvo.toml with [app] name and id (the bundle id). Give it a bundle ID in the app's "
         "Settings."},
        {"placeholder", "[app]\nname = \"A\"\nid = \"com.example.demo\"\n", phone, StoreTarget::ios, 1,
         "placeholder-id",
         "[app] id = \"com.example.demo\" is a placeholder: the stores need your own (com.yourname.app), for good."},
        {"bare placeholder", "[app]\nname = \"A\"\nid = \"com.example\"\n", phone, StoreTarget::android, 1,
         "placeholder-id",
         "[app] id = \"com.example\" is a placeholder: the stores need your own (com.yourname.app), for good."},
        {"not a placeholder",
         "[app]\nname = \"A\"\nid = \"com.examples.demo\"\n",
         phone,
         StoreTarget::android,
         1,
         "",
         "",
         {"no-icon"}},
        {"id with a blank", "[app]\nname = \"A\"\nid = \"my app\"\n", phone, StoreTarget::ios, 1, "bad-id",
         "[app] id = \"my app\" is not an ID App Store Connect takes: letters and digits in parts joined by dots, "
         "like com.yourname.app."},
        {"hyphen on Play", "[app]\nname = \"A\"\nid = \"org.acme.my-app\"\n", phone, StoreTarget::android, 1, "bad-id",
         "[app] id = \"org.acme.my-app\" is not an ID Google Play takes: letters and digits in parts joined by dots, "
         "like com.yourname.app."},
        {"one part on Play", "[app]\nname = \"A\"\nid = \"acme\"\n", phone, StoreTarget::android, 1, "bad-id",
         "[app] id = \"acme\" is not an ID Google Play takes: letters and digits in parts joined by dots, like "
         "com.yourname.app."},
        {"hyphen on the App Store",
         "[app]\nname = \"A\"\nid = \"org.acme.my-app\"\n",
         phone,
         StoreTarget::ios,
         1,
         "",
         "",
         {"no-icon"}},
        {"four numbers", app + "version = \"1.2.3.4\"\n", phone, StoreTarget::android, 1, "bad-version",
         "[app] version = \"1.2.3.4\": the stores take one to three numbers, like \"1.0.0\"."},
        {"empty version", app + "version = \"\"\n", phone, StoreTarget::android, 1, "bad-version",
         "[app] version = \"\": the stores take one to three numbers, like \"1.0.0\"."},
        {"plain http", app + "[env]\nprod = \"http://acme.org/app\"\n", phone, StoreTarget::android, 1, "not-https",
         "A store app opens an https:// URL; http://acme.org/app is not one. Or build the files in: leave the Release "
         "URL empty in the app's Settings."},
        {"no markup",
         app,
         {{"readme.txt", "x"}},
         StoreTarget::android,
         1,
         "nothing-to-build",
         "Nothing to build: no [env] prod URL in talvo.toml, and no .ryx files in {dir}."},
        {"markup not UTF-8",
         app,
         {{"index.ryx", "<screen/>"}, {"screens/bad.ryx", "<text>\xff\xfe</text>"}},
         StoreTarget::android,
         1,
         "unreadable-markup",
         "{dir}/screens/bad.ryx could not be read (not UTF-8 text): a store build reads every .ryx file of the app."},
        {"wear word", app + "[android]\nwear = \"yes\"\n", phone, StoreTarget::wear, 1, "bad-wear",
         "[android] wear = \"yes\": true or false."},
        {"watch app for the App Store", app, watch, StoreTarget::ios, 1, "watch-app",
         "This is a watch app (<config platform=\"wear\">, or talvo.toml [android] wear = true): it renders as a "
         "watch on any device, so its store build is the Wear OS one for Google Play (watch), not App Store."},
        {"phone app for the watch", app, phone, StoreTarget::wear, 1, "not-watch-app",
         "This is not a watch app: a Wear OS build needs <config platform=\"wear\"> in its RYX (or talvo.toml "
         "[android] wear = true)."},
        {"watch ads",
         wear,
         {{"index.ryx", "<screen><ad unit=\"x\"/></screen>"}},
         StoreTarget::wear,
         1,
         "wear-ads",
         "This watch app shows ads (an <ad> or an ad_ setting), and AdMob has no ads for Wear OS: the watch build has "
         "no ad SDK. Take them out."},
        {"watch sign-in",
         wear,
         {{"index.ryx", "<button on-tap=\"auth:login\">In</button>"}},
         StoreTarget::wear,
         1,
         "wear-sign-in",
         "This watch app signs in on the web (auth:login), and a Wear OS watch has no browser to sign in with. Take "
         "it out of the watch app."},
        {"build zero", app, phone, StoreTarget::android, 0, "bad-build-number",
         "a build number takes a whole number from 1."},
        {"ads without an id",
         app,
         {{"index.ryx", "<screen><ad unit=\"x\"/></screen>"}},
         StoreTarget::android,
         1,
         "no-admob-id",
         "This app shows ads (its RYX has an <ad> or an ad_ setting), so the build needs its own AdMob app id: "
         "talvo.toml [android] admob_app_id = \"ca-app-pub-…~…\" (AdMob → Apps → App settings). A store build never "
         "carries Google's test id."},
        {"slash in the AdMob id", app + "[ios]\nadmob_app_id = \" ca-app-pub-123/456 \"\n", phone, StoreTarget::ios, 1,
         "bad-admob-id",
         "[ios] admob_app_id = \"ca-app-pub-123/456\" is not an AdMob app id (ca-app-pub-<digits>~<digits>)."},
        {"icon missing", app + "[android]\nicon = \"art/icon.png\"\n", phone, StoreTarget::android, 1, "missing-file",
         "{dir}/art/icon.png is not there (talvo.toml [android] icon)."},
        {"icon a folder",
         app + "[ios]\nicon = \"art\"\n",
         {{"index.ryx", "<screen/>"}, {"art/x.png", kPng}},
         StoreTarget::ios,
         1,
         "missing-file",
         "{dir}/art is not there (talvo.toml [ios] icon)."},
        {"tv banner missing",
         app + "[android]\nicon = \"i.png\"\ntv_banner = \"tv.png\"\n",
         {{"index.ryx", "<screen/>"}, {"i.png", kPng}},
         StoreTarget::android,
         1,
         "missing-file",
         "{dir}/tv.png is not there (talvo.toml [android] tv_banner)."},
        {"logo size 23",
         app + "splash_logo = \"logo.png\"\nsplash_logo_size = \"23\"\n",
         {{"index.ryx", "<screen/>"}, {"logo.png", kPng}},
         StoreTarget::ios,
         1,
         "bad-splash-logo-size",
         "[app] splash_logo_size = \"23\" is not a size in points from 24 to 400 (the app icon is about 60).",
         {}},
        {"logo size 12.5",
         app + "splash_logo = \"logo.png\"\nsplash_logo_size = \" 12.5 \"\n",
         {{"index.ryx", "<screen/>"}, {"logo.png", kPng}},
         StoreTarget::ios,
         1,
         "bad-splash-logo-size",
         "[app] splash_logo_size = \"12.5\" is not a size in points from 24 to 400 (the app icon is about 60)."},
        {"logo size without a logo",
         app + "splash_logo_size = \"abc\"\n",
         phone,
         StoreTarget::ios,
         1,
         "",
         "",
         {"no-icon"}},
        {"logo and image",
         app + "splash_logo = \"logo.png\"\n[ios]\nsplash_image = \"s.png\"\n",
         {{"index.ryx", "<screen/>"}, {"logo.png", kPng}, {"s.png", kPng}},
         StoreTarget::ios,
         1,
         "splash-logo-and-image",
         "talvo.toml has both [app] splash_logo and [ios] splash_image; the launch screen shows one. Keep the one you "
         "want."},
        {"logo on Android",
         app + "splash_logo = \"logo.png\"\n",
         {{"index.ryx", "<screen/>"}, {"logo.png", kPng}},
         StoreTarget::android,
         1,
         "",
         "",
         {"splash-logo-ios-only", "no-icon"}},
        {"animation not a Lottie",
         app + "splash_animation = \"anim.json\"\n",
         {{"index.ryx", "<screen/>"}, {"anim.json", R"({"w":1,"h":1})"}},
         StoreTarget::android,
         1,
         "bad-splash-animation",
         "[app] splash_animation = \"anim.json\" is not a Lottie: a .json with its size (w, h) and layers, as Lottie "
         "exports it."},
        {"tile zero without an animation", app + "splash_animation_tile = \"0\"\n", phone, StoreTarget::android, 1,
         "bad-splash-animation-tile",
         "[app] splash_animation_tile = \"0\" is not a size: the logo's size in the animation's own canvas units "
         "(its w, h)."},
        {"tile words", app + "splash_animation_tile = \"abc\"\n", phone, StoreTarget::ios, 1,
         "bad-splash-animation-tile",
         "[app] splash_animation_tile = \"abc\" is not a size: the logo's size in the animation's own canvas units "
         "(its w, h)."},
        {"watch banner and animation",
         wear + "tv_banner = \"tv.png\"\n[app]\nsplash_animation = \"a.json\"\n",
         {{"index.ryx", "<screen/>"}, {"a.json", kLottie}},
         StoreTarget::wear,
         1,
         "",
         "",
         {"wear-no-banner", "wear-no-splash", "no-icon"}},
        {"sign-in scheme",
         app + "[android]\nauth_scheme = \"1acme\"\n",
         phone,
         StoreTarget::android,
         1,
         "bad-auth-scheme",
         "The web sign-in scheme \"1acme\" is not a URL scheme (a letter, then letters, digits, + . -). talvo.toml "
         "[android] auth_scheme, or the RYX's <config auth_callback_scheme>.",
         {"no-icon"}},
        {"unworded camera",
         app,
         {{"index.ryx", "<camera id=\"c\"></camera>"}},
         StoreTarget::ios,
         1,
         "",
         "",
         {"no-icon", "unworded-purpose"}},
        {"worded camera",
         app + "[permissions]\ncamera = \"To scan receipts.\"\n",
         {{"index.ryx", "<camera id=\"c\"></camera>"}},
         StoreTarget::ios,
         1,
         "",
         "",
         {"no-icon"}},
        {"missing files noted before a stop",
         app,
         {{"index.ryx", R"(<img src="a.png"><img src="/b/c.png"><audio src="s.mp3"><img src="d.webp">)"}},
         StoreTarget::android,
         0,
         "bad-build-number",
         "a build number takes a whole number from 1.",
         {"missing-from-bundle"}},
    };
    for (const PlanCase& row : cases) {
        SCOPED_TRACE(row.name);
        const PlanResult result = resolve(row.toml, row.files, row.target, row.build);
        EXPECT_EQ(codesOf(result), row.notes);
        if (row.code.empty()) {
            EXPECT_TRUE(result.ok()) << (result.problems.empty() ? "" : result.problems[0].message);
            continue;
        }
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_FALSE(result.plan.has_value());
        EXPECT_EQ(result.problems[0].code, row.code);
        EXPECT_EQ(result.problems[0].message, withDir(row.message, dir_));
    }
}

TEST_F(StorePlanTest, ReferencesTheBuiltInFilesLackAreCountedAndOnlyPlainPathsCount) {
    const std::string app = "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\n[android]\nicon = \"i.png\"\n";
    const std::string longName(201, 'a');
    const PlanResult four =
        resolve(app,
                {{"i.png", kPng},
                 {"index.ryx", R"(<img src="a.png"><img src="/b/c.png"><audio src="s.mp3"><img src="d.webp">)"},
                 {"screens/x.ryx", R"(<img src="../a.png"><img src="here.png"><img src="https://x.org/y.png">)"
                                   R"(<img src="$pic.png"><img src="{{pic}}.png"><img src="../../out.png">)"
                                   R"(<img src=")" +
                                       longName + R"(.png">)"},
                 {"screens/here.png", kPng}},
                StoreTarget::android, 1);
    ASSERT_TRUE(four.ok());
    ASSERT_EQ(four.notes.size(), 1u);
    EXPECT_EQ(four.notes[0].message,
              "4 files the RYX refers to are not in the app: a.png (from index.ryx), b/c.png (from index.ryx), s.mp3 "
              "(from index.ryx), …. Built-in files can't fetch what a server makes; serve the app instead: "
              "talvo.toml [env] prod = \"https://…\".");
    EXPECT_TRUE(four.notes[0].warning);

    const PlanResult one =
        resolve(app, {{"i.png", kPng}, {"index.ryx", R"(<img src="a.png, other.png">)"}, {"other.png", kPng}},
                StoreTarget::android, 1);
    ASSERT_EQ(one.notes.size(), 1u);
    EXPECT_TRUE(one.notes[0].message.starts_with("1 file the RYX refers to is not in the app: a.png (from index.ryx)."))
        << one.notes[0].message;

    // A served app skips the bundle checks.
    const PlanResult served =
        resolve(app + "[env]\nprod = \"https://acme.org/app/\"\n",
                {{"i.png", kPng}, {"index.ryx", R"(<img src="a.png">)"}}, StoreTarget::android, 1);
    ASSERT_TRUE(served.ok());
    EXPECT_TRUE(served.notes.empty());
    EXPECT_EQ(served.plan->bundleFolder, std::nullopt);
    EXPECT_EQ(served.plan->startUrl, "https://acme.org/app/");
}

TEST_F(StorePlanTest, AFolderWithALinkLoopAndManyFilesResolvesWithoutFollowingLinks) {
    const std::string app = "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\n";
    TempFolder outside;
    outside.write("secret.ryx", "<screen><ad unit=\"x\"/></screen>");
    Files files = {{"index.ryx", "<screen/>"}};
    for (int i = 0; i < 10'000; ++i) files["many/f" + std::to_string(i) + ".txt"] = "x";
    resolve(app, files, StoreTarget::android, 1); // makes the folder
    fs::create_directory_symlink(dir_, dir_ + "/loop");
    fs::create_directory_symlink(outside.path(), dir_ + "/elsewhere");
    const PlanResult result = run(StoreBuildPlan::resolve(
        TalvoToml(dir_ + "/talvo.toml", talvo_core::parseTalvoToml(app)), StoreTarget::android, 1, nullptr));
    ASSERT_TRUE(result.ok()) << result.problems[0].message;
    EXPECT_FALSE(result.plan->usesAds) << "a link led the scan into another folder";
}

TEST_F(StorePlanTest, TheBuildNumberComesFromTheStoreWhenNoneIsGiven) {
    const std::string app = "[app]\nname = \"Acme\"\nid = \"org.acme.app\"\nversion = \"1.2\"\n";
    talvo_core::testing::PlayFake play;
    const std::string edits = "/api/applications/org.acme.app/edits";
    struct Tokens final : talvo_core::PlayTokenSource {
        base::Task<std::string> accessToken() override { co_return "access-1"; }
        std::string label() const override { return "ship@proj"; }
    };
    bool connected = true;
    talvo_core::ShipNumberSources sources;
    sources.playTokens = [&connected]() -> base::Task<std::unique_ptr<talvo_core::PlayTokenSource>> {
        if (!connected) co_return nullptr;
        co_return std::make_unique<Tokens>();
    };
    sources.play = {play.base() + "/api", play.base() + "/upload"};
    talvo_core::ShipNumbers numbers(sources);
    const Files files = {{"index.ryx", R"(<img src="gone.png">)"}};

    play.queue("POST " + edits, {200, R"({"id":"e1"})"});
    play.queue("GET " + edits + "/e1/tracks", {200, R"({"tracks":[{"releases":[{"versionCodes":["41"]}]}]})"});
    play.queue("GET " + edits + "/e1/bundles", {200, "{}"});
    PlanResult latest = resolve(app, files, StoreTarget::android, std::nullopt, &numbers);
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(latest.plan->buildNumber, 42);
    EXPECT_EQ(latest.plan->defaultOutput(), dir_ + "/build/Acme-1.2-42.aab");

    play.queue("POST " + edits, {404, R"({"error":{"message":"No app."}})"});
    PlanResult none = resolve(app, files, StoreTarget::android, std::nullopt, &numbers);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.plan->buildNumber, 1);
    EXPECT_EQ(codesOf(none), (std::vector<std::string>{"missing-from-bundle", "no-app-record", "no-icon"}));
    EXPECT_EQ(none.notes[1].message, "Google Play has no app org.acme.app yet: build 1. Make it in Play Console, and "
                                     "upload its first .aab there by hand (Play's rule) before uploading here.");

    play.queue("POST " + edits, {500, R"({"error":{"message":"Backend error."}})"});
    PlanResult failed = resolve(app, files, StoreTarget::android, std::nullopt, &numbers);
    ASSERT_EQ(failed.problems.size(), 1u);
    EXPECT_EQ(failed.problems[0].code, "store-number");
    EXPECT_EQ(failed.problems[0].message, "Google Play: PlayApiException: open edit failed (500): Backend error. "
                                          "Accounts checks the key again; or a build number N.");

    connected = false;
    PlanResult unconnected = resolve(app, files, StoreTarget::wear, std::nullopt, &numbers);
    ASSERT_EQ(unconnected.problems.size(), 1u);
    EXPECT_EQ(unconnected.problems[0].code, "not-watch-app");
    PlanResult noKey = resolve(app, files, StoreTarget::android, std::nullopt, &numbers);
    ASSERT_EQ(noKey.problems.size(), 1u);
    EXPECT_EQ(noKey.problems[0].message, "The build number comes from Google Play, which needs it connected: connect "
                                         "Google Play under Accounts. Or give one: a build number 1.");
    EXPECT_EQ(codesOf(noKey), (std::vector<std::string>{"missing-from-bundle"}));
}

TEST_F(StorePlanTest, TheRequestsCarryThePlanFieldByField) {
    const std::string toml =
        "[app]\nname = \"My App!\"\nid = \"org.acme.app\"\nversion = \"2.1\"\n"
        "splash_logo = \"logo.png\"\nsplash_logo_size = \"96\"\nsplash_animation = \"a.json\"\n"
        "splash_animation_tile = \"1.5\"\n"
        "[ios]\nicon = \"i.png\"\nteam = \"ABCDE12345\"\nsplash_color = \"#112233\"\n"
        "url_schemes = \"acme, Acme2 x-y\"\nnon_exempt_encryption = \"true\"\n"
        "admob_app_id = \"ca-app-pub-1~2\"\n"
        "[android]\nicon = \"i.png\"\nadmob_app_id = \"ca-app-pub-1~2\"\nauth_scheme = \" acme \"\n"
        "tv_banner = \"tv.png\"\n[permissions]\ncamera = \"To scan.\"\n";
    const Files files = {{"index.ryx", R"(<config orientation="landscape"></config><camera id="c"></camera>)"},
                         {"i.png", kPng},
                         {"tv.png", kPng},
                         {"logo.png", kPng},
                         {"a.json", kLottie}};
    const PlanResult ios = resolve(toml, files, StoreTarget::ios, 7);
    ASSERT_TRUE(ios.ok()) << ios.problems[0].message;
    const talvo_core::StoreBuildRequest request =
        ios.plan->iosRequest(std::string("/staged"), std::string("1:key"), "/out/App.ipa", "/players/p.zip", "sync-1");
    EXPECT_EQ(request.appId, "org.acme.app");
    EXPECT_EQ(request.bundleId, "org.acme.app");
    EXPECT_EQ(request.syncKey, "sync-1");
    EXPECT_EQ(request.dataKey, "1:key");
    EXPECT_EQ(request.orientation, talvo_core::AppOrientation::landscape);
    EXPECT_EQ(request.admobAppId, "ca-app-pub-1~2") << "as resolved, whether or not the app shows ads";
    EXPECT_TRUE(request.nonExemptEncryption);
    EXPECT_EQ(request.player.path, "/players/p.zip");
    EXPECT_TRUE(request.player.isZip);
    EXPECT_EQ(request.name, "My App!");
    EXPECT_EQ(request.version, "2.1");
    EXPECT_EQ(request.buildNumber, 7);
    EXPECT_EQ(request.releaseUrl, "file://{bundle}/app/index.ryx");
    EXPECT_EQ(request.filesFolder, "/staged");
    EXPECT_EQ(request.output, "/out/App.ipa");
    EXPECT_EQ(request.urlSchemes, (std::vector<std::string>{"acme", "cme2", "x-y"}));
    EXPECT_EQ(request.purposes, (StoreBuildPlan::Pairs{{"NSCameraUsageDescription", "To scan."}}));
    EXPECT_EQ(request.icon, dir_ + "/i.png");
    EXPECT_EQ(request.splashColor, "#112233");
    EXPECT_EQ(request.splashImage, std::nullopt);
    EXPECT_EQ(request.splashLogo, dir_ + "/logo.png");
    EXPECT_EQ(request.splashLogoSize, 96);
    EXPECT_EQ(request.splashAnimation, dir_ + "/a.json");
    EXPECT_EQ(request.splashAnimationTile, 1.5);
    EXPECT_EQ(request.team, "ABCDE12345");
    EXPECT_EQ(ios.plan->defaultOutput(), dir_ + "/build/MyApp-2.1-7.ipa");

    const PlanResult android = resolve(toml, files, StoreTarget::android, 7);
    ASSERT_TRUE(android.ok()) << android.problems[0].message;
    EXPECT_EQ(android.plan->androidPlayer(), talvo_core::PlayerFlavor::storeAndroidNoAds);
    const talvo_core::AndroidStoreBuildRequest play =
        android.plan->androidRequest(std::string("/staged"), std::nullopt, {"/k.jks", "upload", "pw"}, "/out/app.aab",
                                     "/players/p.aab", std::nullopt);
    EXPECT_EQ(play.appId, "org.acme.app");
    EXPECT_EQ(play.applicationId, "org.acme.app");
    EXPECT_EQ(play.admobAppId, std::nullopt) << "only with ads on Android";
    EXPECT_EQ(play.authScheme, "acme");
    EXPECT_EQ(play.label, "My App!");
    EXPECT_EQ(play.versionName, "2.1");
    EXPECT_EQ(play.versionCode, 7);
    EXPECT_EQ(play.icon, dir_ + "/i.png");
    EXPECT_EQ(play.tvBanner, dir_ + "/tv.png");
    EXPECT_EQ(play.splashAnimation, dir_ + "/a.json");
    EXPECT_EQ(play.orientation, talvo_core::AppOrientation::landscape);
    EXPECT_EQ(play.uploadKey.alias, "upload");
    EXPECT_EQ(play.player, "/players/p.aab");
    ASSERT_TRUE(play.needs.has_value());
    EXPECT_FALSE(play.needs->use().ryxAds) << "ads are switched off for an app without ads";
    EXPECT_TRUE(play.needs->use().uses("camera"));
    EXPECT_EQ(android.plan->splashLogo, std::nullopt);

    const PlanResult named = resolve("[app]\nname = \"!!!\"\nid = \"org.acme.w\"\n[android]\nwear = \"true\"\n",
                                     {{"index.ryx", "<screen/>"}}, StoreTarget::wear, 3);
    ASSERT_TRUE(named.ok());
    EXPECT_EQ(named.plan->defaultOutput(), dir_ + "/build/App-1.0.0-3-wear.aab");
    EXPECT_EQ(named.plan->androidPlayer(), talvo_core::PlayerFlavor::storeWear);
}

TEST_F(StorePlanTest, StagedFilesArePrivateAndLeaveOutTheDataKey) {
    TempFolder tmp;
    talvo_core::testing::ScopedEnv tmpdir("TMPDIR", tmp.path());
    const PlanResult result =
        resolve("[app]\nname = \"A\"\nid = \"org.acme.app\"\n",
                {{"index.ryx", "<screen/>"}, {"talvo-sync.key", "k"}, {".git/x", "x"}}, StoreTarget::android, 1);
    ASSERT_TRUE(result.ok());
    std::string path;
    {
        const std::optional<talvo_core::PrivateFolder> staged = result.plan->stageFiles();
        ASSERT_TRUE(staged.has_value());
        path = staged->path();
        EXPECT_TRUE(fs::path(path).filename().string().starts_with("talvo-build-files-"));
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(fs::exists(path + "/index.ryx"));
        EXPECT_FALSE(fs::exists(path + "/talvo-sync.key"));
        EXPECT_FALSE(fs::exists(path + "/.git"));
    }
    EXPECT_FALSE(fs::exists(path));
}

TEST(PlanScans, LottieAndAuthScheme) {
    TempFolder folder;
    struct Case {
        const char* name;
        const char* text;
        bool lottie;
    };
    const Case cases[] = {{"a.json", R"({"w":1,"h":2.5,"layers":[]})", true},
                          {"b.JSON", R"({"w":1,"h":2,"layers":[]})", true},
                          {"c.json", R"({"w":"1","h":2,"layers":[]})", false},
                          {"d.json", R"({"w":1,"h":2})", false},
                          {"e.json", "not json", false},
                          {"f.lottie", R"({"w":1,"h":2,"layers":[]})", false}};
    for (const Case& row : cases)
        EXPECT_EQ(talvo_core::isLottie(folder.write(row.name, row.text)), row.lottie) << row.name;
    EXPECT_FALSE(talvo_core::isLottie(folder / "missing.json"));

    folder.write("app/index.ryx", R"(<config auth_callback_scheme = ' acme.app '>)");
    std::optional<talvo_core::MarkupFiles::Unreadable> unreadable;
    const auto markup = talvo_core::MarkupFiles::read(folder / "app", unreadable);
    EXPECT_EQ(talvo_core::authSchemeOf("  ", markup), "acme.app");
    EXPECT_EQ(talvo_core::authSchemeOf(" given ", markup), "given");
}

} // namespace
