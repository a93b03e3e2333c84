// The phone dialogs of the run area: pairing, linked phones and the player download.

#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/task.h"
#include "corvane/services/run/preview_publisher.h"
#include "corvane/tests/test_support.h"
#include "corvane/tests/tools/host_helpers.h"
#include "corvane/ui/kit/talvo.h"
#include "corvane/ui/preview/get_player_dialog.h"
#include "corvane/ui/preview/linked_devices_dialog.h"
#include "corvane/ui/preview/pairing_dialog.h"
#include "talvo_core/src/preview/preview_account.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/tests/tools/temp_folder.h"
#include "toolkit/controls/buttons.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/builders.h"
#include "toolkit/widgets/sized_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::hasKey;

TEST(PhoneDialogWords, PlayerSizesAndNames) {
    struct Case {
        std::optional<std::int64_t> bytes;
        const char* text;
    };
    for (const Case& c : {Case{48200000, " (48 MB)"}, Case{950001, " (951 KB)"}, Case{1000000, " (1 MB)"},
                          Case{999999, " (1000 KB)"}, Case{1, " (1 KB)"}, Case{std::nullopt, ""}}) {
        EXPECT_EQ(GetPlayerDialog::sizeText(c.bytes), c.text);
    }
    EXPECT_EQ(GetPlayerDialog::playerName(talvo_core::PlayerFlavor::android), "Android");
    EXPECT_EQ(GetPlayerDialog::playerName(talvo_core::PlayerFlavor::simulator), "iOS Simulator");
    EXPECT_EQ(GetPlayerDialog::playerName(talvo_core::PlayerFlavor::device), "iPhone");
}

TEST(PhoneDialogWords, LinkedRowDetails) {
    auto parse = [](const char* json) { return base::parseJson(json).value(); };
    struct Case {
        const char* device;
        const char* details;
    };
    for (const Case& c :
         {Case{R"({"last_seen_at":"2026-11-06T10:00:00Z"})", "seen 2026-11-06"},
          Case{R"({"this":true,"last_seen_at":"2026-11-06T10:00:00Z"})", "this computer · seen 2026-11-06"},
          Case{R"({"last_seen_at":"2026-11"})", ""}, Case{R"({})", ""}, Case{R"({"this":true})", "this computer"}}) {
        EXPECT_EQ(linkedDeviceDetails(parse(c.device)), c.details) << c.device;
    }
    EXPECT_EQ(linkedAppDetails(parse(R"({"kind":"url","url":"https://x.example"})")), "https://x.example");
    EXPECT_EQ(linkedAppDetails(parse(R"({"version":{"number":7}})")), "version 7");
    EXPECT_EQ(linkedAppDetails(parse(R"({})")), "version -");
}

TEST(PhoneDialogWords, TheQrPainterRepaintsOnlyForAnotherGrid) {
    QrPainter one(talvo_core::qrModules("talvo:AB12"));
    QrPainter same(talvo_core::qrModules("talvo:AB12"));
    QrPainter other(talvo_core::qrModules("talvo:CD34"));
    EXPECT_FALSE(same.shouldRepaint(one));
    EXPECT_TRUE(other.shouldRepaint(one));
}

/// A publisher over a scripted loopback service, and a window to open the dialogs in.
class PhoneDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("app/home.ryx", "<app></app>");
        server.route("/api/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            const std::string key = request.method + " " + request.path;
            requests.push_back(key);
            response.contentType = "application/json";
            if (key == "POST /api/pair/start" && holdStart) {
                held.push_back(response.stream());
                return;
            }
            auto scripted = answers.find(key);
            if (scripted != answers.end() && !scripted->second.empty()) {
                std::tie(response.status, response.body) = scripted->second.front();
                if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
                return;
            }
            response.status = 404;
            response.body = R"({"error":{"code":"not_found","message":"No such thing."}})";
        });
        ASSERT_TRUE(server.listen(0).ok());
        publisher = std::make_shared<PreviewPublisher>(PreviewPublisher::Args{.dir = folder / "app",
                                                                              .name = "Shop",
                                                                              .store = &store,
                                                                              .site = server.baseUrl(),
                                                                              .hostName = "test",
                                                                              .timeoutMs = 0});
        host.pumpWidget(Talvo::themed(
            toolkit::Navigator::make({.home = toolkit::Builder::make({.builder = [this](toolkit::BuildContext& c) {
                                          context = &c;
                                          return toolkit::SizedBox::make({});
                                      }})})));
    }
    void TearDown() override {
        // A pairing still waiting on the held answer must not resume into the next test.
        base::cancelSpawnedTasks();
        held.clear();
        publisher->close();
        host.pumpWidget(toolkit::SizedBox::make({}));
    }
    int count(const std::string& key) const {
        return static_cast<int>(std::count(requests.begin(), requests.end(), key));
    }
    bool settle(const std::function<bool()>& done) { return testing::settleUntil(host, done); }
    bool shows(const std::string& text) { return !toolkit::find::text(host, text).empty(); }
    void link() { base::runTask(talvo_core::PreviewAccount(store).save("tok-1")); }

    talvo_core::testing::TempFolder folder;
    talvo_core::FileSecretStore store{folder / "credentials.json"};
    base::HttpServer server;
    std::map<std::string, std::vector<std::pair<int, std::string>>> answers;
    std::vector<std::string> requests;
    bool holdStart = false;
    std::vector<std::shared_ptr<base::HttpStream>> held;
    std::shared_ptr<PreviewPublisher> publisher;
    toolkit::HeadlessHost host{{1000, 900}};
    toolkit::BuildContext* context = nullptr;
};

TEST_F(PhoneDialogsTest, BeforeTheServiceAnswersTheCodeIsAnEllipsisAndCancelClosesWithoutAFailure) {
    holdStart = true;
    showPairingDialog(*context, publisher);
    base::spawn(publisher->setEnabled(true), "tick");
    ASSERT_TRUE(settle([&] { return hasKey(host, "pairing-code"); }));
    EXPECT_TRUE(shows("Link a phone"));
    EXPECT_TRUE(shows("…"));
    EXPECT_FALSE(hasKey(host, "pairing-qr"));
    testing::tapKey(host, "pairing-cancel", 200ms);
    ASSERT_TRUE(settle([&] { return !hasKey(host, "pairing-dialog"); }));
    EXPECT_EQ(publisher->state(), PublishState::off);
    EXPECT_EQ(publisher->message(), "");
}

TEST_F(PhoneDialogsTest, AClaimWithoutNameOrWordsAsksOnceAndTheDialogCloses) {
    answers["POST /api/pair/start"] = {
        {200, R"({"pairing_code":"AB-12","qr":"talvo:AB12","mac_secret":"m1","interval":0})"}};
    answers["POST /api/pair/status"] = {{200, R"({"state":"claimed"})"}};
    answers["POST /api/pair/approve"] = {{200, R"({"token":"tok-new"})"}};
    showPairingDialog(*context, publisher);
    base::spawn(publisher->setEnabled(true), "tick");
    ASSERT_TRUE(settle([&] { return hasKey(host, "pairing-words"); }));
    EXPECT_TRUE(shows("A phone wants to link"));
    EXPECT_TRUE(shows("?"));
    auto allow = toolkit::find::byKey(host, toolkit::makeKey("pairing-allow"));
    ASSERT_FALSE(allow.empty());
    host.tapAt(allow[0].rect.center());
    host.tapAt(allow[0].rect.center());
    ASSERT_TRUE(settle([&] { return !hasKey(host, "pairing-dialog"); }));
    EXPECT_EQ(count("POST /api/pair/approve"), 1);
}

TEST_F(PhoneDialogsTest, TheQrShowsOnceTheCodeIsKnown) {
    answers["POST /api/pair/start"] = {
        {200, R"({"pairing_code":"AB-12","qr":"talvo:AB12","mac_secret":"m1","interval":1,"expires_in":600})"}};
    answers["POST /api/pair/status"] = {{200, R"({"state":"waiting"})"}};
    showPairingDialog(*context, publisher);
    base::spawn(publisher->setEnabled(true), "tick");
    ASSERT_TRUE(settle([&] { return hasKey(host, "pairing-qr"); }));
    EXPECT_TRUE(shows("A B 1 2"));
    auto qr = toolkit::find::byKey(host, toolkit::makeKey("pairing-qr"));
    EXPECT_EQ(qr[0].rect.width(), 150);
    base::spawn(publisher->setEnabled(false), "untick elsewhere");
    ASSERT_TRUE(settle([&] { return !hasKey(host, "pairing-dialog"); }));
}

TEST_F(PhoneDialogsTest, TheLinkedDialogListsRemovesAndShowsAFailedRemove) {
    link();
    answers["GET /api/pair/devices"] = {
        {200, R"({"devices":[{"id":"p1","name":"Ada's Pixel","kind":"android","last_seen_at":"2026-11-06T10:00:00Z"},)"
              R"({"id":"m1","name":"Corvane on test","kind":"mac","this":true}]})"}};
    answers["GET /api/preview/apps"] = {{200,
                                         R"({"apps":[{"slug":"shop","name":"Shop","version":{"number":3}},)"
                                         R"({"slug":"site","name":"Site","kind":"url","url":"https://x.example"}]})"}};
    showLinkedDevicesDialog(*context, publisher);
    ASSERT_TRUE(settle([&] { return hasKey(host, "linked-device-p1"); }));
    EXPECT_TRUE(shows("seen 2026-11-06"));
    EXPECT_TRUE(shows("this computer"));
    EXPECT_TRUE(shows("version 3"));
    EXPECT_TRUE(shows("https://x.example"));
    // The service answers the removal with 404: its sentence replaces the lists.
    auto remove = toolkit::find::byKey(host, toolkit::makeKey("linked-app-shop"));
    ASSERT_FALSE(remove.empty());
    host.tapAt({remove[0].rect.right - 20, remove[0].rect.center().dy});
    ASSERT_TRUE(settle([&] { return hasKey(host, "linked-error"); }));
    EXPECT_TRUE(shows("No such thing.") || !toolkit::find::textContaining(host, "No such thing.").empty());
    EXPECT_FALSE(hasKey(host, "linked-app-shop"));
    EXPECT_FALSE(hasKey(host, "linked-erase"));
    EXPECT_TRUE(hasKey(host, "linked-close"));
}

TEST_F(PhoneDialogsTest, ANeverLinkedComputerSeesOnlyTheSentenceAndClose) {
    showLinkedDevicesDialog(*context, publisher);
    ASSERT_TRUE(settle([&] { return hasKey(host, "linked-error"); }));
    EXPECT_TRUE(shows("This computer is not linked to Talvo Apps."));
    EXPECT_FALSE(hasKey(host, "linked-erase"));
    testing::tapKey(host, "linked-close", 200ms);
    ASSERT_TRUE(settle([&] { return !hasKey(host, "linked-dialog"); }));
}

TEST_F(PhoneDialogsTest, AFailedDownloadSaysWhyAndOffersTryAgain) {
    std::optional<bool> answer;
    GetPlayerOptions options;
    options.serviceHost = "127.0.0.1";
    const std::string base = server.baseUrl() + "/cli/latest";
    const std::string home = folder / "home";
    options.players = [home, base](std::function<void(const std::string&)> log, talvo_core::DownloadProgress progress) {
        return talvo_core::Players(home, base, std::move(log), std::move(progress));
    };
    base::spawn(
        [](toolkit::BuildContext* context, GetPlayerOptions options, std::optional<bool>* answer) -> base::Task<void> {
            *answer = co_await GetPlayerDialog::show(*context, talvo_core::PlayerFlavor::android, std::move(options));
        }(context, options, &answer),
        "get player");
    ASSERT_TRUE(settle([&] { return hasKey(host, "get-player-unreachable"); }));
    EXPECT_TRUE(shows("Get the Android player"));
    EXPECT_TRUE(shows("127.0.0.1 can't be reached right now, or this release has no Android player."));
    testing::tapKey(host, "get-player-go", 200ms);
    ASSERT_TRUE(settle([&] { return hasKey(host, "get-player-error"); }));
    EXPECT_TRUE(shows("Try again"));
    testing::tapKey(host, "get-player-not-now", 200ms);
    ASSERT_TRUE(settle([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, false);
}

} // namespace
} // namespace corvane
