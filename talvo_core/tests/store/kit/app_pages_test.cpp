#include "talvo_core/src/store/kit/app_pages.h"

#include "base/http.h"
#include "base/json.h"
#include "base/loop.h"
#include "talvo_core/src/store/audit/audit_report.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/tests/tools/store_fakes.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using talvo_core::AppPageAnswer;
using talvo_core::AppPageDraft;
using talvo_core::AppPagesClient;
using talvo_core::AppPagesFile;
using talvo_core::testing::contentOf;
using talvo_core::testing::TempFolder;

AppPageDraft goodDraft() {
    AppPageDraft draft;
    draft.appName = " Weather ";
    draft.developerName = "Ada Lovelace";
    draft.contactEmail = " ada@example.com ";
    draft.serverHost = "api.weather.example";
    draft.data = {{"Email address", {"Accounts"}, {}, false}};
    draft.onDevice = {{"Camera", "Photos stay on the phone"}};
    return draft;
}

TEST(AppPageDraft, TheContactEmailTest) {
    struct Case {
        const char* email;
        bool ok;
    };
    const Case cases[] = {
        {"a@b.c", true},    {"  a@b.c  ", true}, {"a@b", false},  {"a@@b.c", false}, {"a@b@c.d", false},
        {"a b@c.d", false}, {"@b.c", false},     {"a@.c", false}, {"", false},       {"ada@example.com", true},
    };
    for (const Case& c : cases) {
        AppPageDraft draft = goodDraft();
        draft.contactEmail = c.email;
        EXPECT_EQ(draft.problems().empty(), c.ok) << c.email;
    }
}

TEST(AppPageDraft, ProblemsInOrderOnePerUnnamedItem) {
    AppPageDraft draft = goodDraft();
    draft.developerName = " ";
    draft.supportUrl = "http://example.com";
    draft.data = {{" ", {}, {}, false}, {"", {}, {}, true}};
    draft.security = "";
    EXPECT_EQ(draft.problems(), (std::vector<std::string>{
                                    "Your name (or your company's) is needed: the page says who makes the app.",
                                    "The support site must start with https://.", "Each collected item needs a name.",
                                    "Each collected item needs a name.", "Say how the information is protected."}));
}

TEST(AppPageDraft, JsonBothWays) {
    AppPageDraft draft = goodDraft();
    draft.supportUrl = "  "; // blank: written as null
    const base::Value json = draft.toJson();
    EXPECT_EQ(base::dumpJson(json),
              R"({"app_name":"Weather","developer_name":"Ada Lovelace","contact_email":"ada@example.com",)"
              R"("support_url":null,"server_host":"api.weather.example",)"
              R"("data":[{"label":"Email address","purposes":["Accounts"],"shared_with":[],"optional":false}],)"
              R"("on_device":[{"label":"Camera","note":"Photos stay on the phone"}],)"
              R"("security":")" +
                  std::string(talvo_core::kDefaultSecurity) + R"(","retention":")" +
                  std::string(talvo_core::kDefaultRetention) + R"("})");
    AppPageDraft back = AppPageDraft::of(json);
    EXPECT_EQ(back.appName, "Weather");
    EXPECT_EQ(back.supportUrl, std::nullopt);
    EXPECT_EQ(back.data, draft.data);

    // Odd values are read as text, wrong elements skipped, missing texts defaulted.
    AppPageDraft odd = AppPageDraft::of(
        base::parseJson(
            R"({"app_name":7,"data":[1,{"label":"X","purposes":["a",2],"optional":"yes"}],"on_device":["no",{}]})")
            .value());
    EXPECT_EQ(odd.appName, "7");
    ASSERT_EQ(odd.data.size(), 1u);
    EXPECT_EQ(odd.data[0].purposes, (std::vector<std::string>{"a", "2"}));
    EXPECT_FALSE(odd.data[0].optional);
    ASSERT_EQ(odd.onDevice.size(), 1u);
    EXPECT_EQ(odd.security, talvo_core::kDefaultSecurity);

    AppPageDraft changed = draft.copyWith({.developerName = "Grace", .supportUrl = [] { return std::nullopt; }});
    EXPECT_EQ(changed.developerName, "Grace");
    EXPECT_EQ(changed.supportUrl, std::nullopt);
    EXPECT_EQ(changed.serverHost, draft.serverHost);
}

talvo_core::RyxUse usingCapabilities(std::vector<std::string> ids) {
    talvo_core::RyxUse use;
    for (std::string& id : ids) use.report.capabilities.push_back({{.id = std::move(id)}, {}});
    return use;
}

TEST(AppPageDraft, SuggestedFromTheAuditAndTheMarkup) {
    using Sdks = std::vector<talvo_core::AuditSdk>;
    AppPageDraft one = AppPageDraft::suggest("Weather", usingCapabilities({"location", "camera", "contacts"}),
                                             Sdks{{"Privacy Sandbox Attribution", "ads", ""}}, "api.example");
    ASSERT_EQ(one.data.size(), 1u);
    EXPECT_EQ(one.data[0].sharedWith, (std::vector<std::string>{"Privacy Sandbox Attribution"}));
    EXPECT_EQ(one.data[0].purposes, (std::vector<std::string>{"Advertising", "Analytics"}));
    ASSERT_EQ(one.onDevice.size(), 2u);
    EXPECT_EQ(one.onDevice[0].label, "Camera"); // sorted by label
    EXPECT_EQ(one.onDevice[1].label, "Location");
    EXPECT_EQ(one.serverHost, "api.example");
    EXPECT_EQ(one.developerName, "");

    AppPageDraft two = AppPageDraft::suggest("Weather", {},
                                             Sdks{{"Privacy Sandbox Attribution", "ads", ""},
                                                  {"AdMob", "ads", ""},
                                                  {"Crashlytics", "diagnostics", ""},
                                                  {"Firebase Cloud Messaging", "messaging", ""},
                                                  {"Adjust", "attribution", ""}},
                                             std::nullopt);
    std::vector<std::string> labels;
    for (const auto& item : two.data) labels.push_back(item.label + " / " + item.sharedWith[0]);
    EXPECT_EQ(labels, (std::vector<std::string>{"Device identifiers, app interactions and approximate location / AdMob",
                                                "App activity / Adjust", "Crash logs and diagnostics / Crashlytics",
                                                "Device identifier for notifications / Google (Firebase)"}));
}

TEST(AppPagesFile, WriteKeepsTheLastPublishedAnswer) {
    TempFolder root;
    const AppPagesFile file = AppPagesFile::in(root.path());
    EXPECT_EQ(file.path(), root / "store/pages.json");
    AppPageAnswer published{.ok = true,
                            .slug = "weather",
                            .privacyUrl = "https://t.example/p/weather/privacy",
                            .supportUrl = "https://t.example/p/weather/support",
                            .isPublic = true};
    file.write(goodDraft(), published);
    AppPageDraft second = goodDraft();
    second.developerName = "Grace";
    file.write(second, std::nullopt); // a failed publish: the earlier answer stays
    auto [draft, answer] = file.read();
    ASSERT_TRUE(draft && answer);
    EXPECT_EQ(draft->developerName, "Grace");
    EXPECT_EQ(answer->privacyUrl, "https://t.example/p/weather/privacy");
    EXPECT_EQ(answer->updatedAt, std::nullopt);
    EXPECT_TRUE(answer->isPublic);
    EXPECT_TRUE(contentOf(file.path()).ends_with("}\n"));
    EXPECT_EQ(file.draftOr([] { return AppPageDraft{}; }, "Renamed").appName, "Renamed");
}

TEST(AppPagesFile, DamagedFilesReadAsNothing) {
    struct Case {
        std::string text;
        bool draft, published;
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {R"({"draft": "text", "published": {"slug": "s", "public": true}})", false, true},
        {R"({"draft": {"app_name": "A"}, "published": [1]})", true, false},
        {R"({"draft": {"app_na)", false, false},
        {"[1]", false, false},
        {deep, false, false},
    };
    for (const Case& c : cases) {
        TempFolder root;
        root.write("store/pages.json", c.text);
        auto [draft, answer] = AppPagesFile::in(root.path()).read();
        EXPECT_EQ(draft.has_value(), c.draft) << c.text.substr(0, 60);
        EXPECT_EQ(answer.has_value(), c.published) << c.text.substr(0, 60);
        EXPECT_EQ(AppPagesFile::in(root.path()).draftOr([] { return AppPageDraft{.appName = "Fresh"}; }, "A").appName,
                  c.draft ? "A" : "Fresh");
    }
    TempFolder big;
    const std::string path = big.write("store/pages.json", "{}");
    std::filesystem::resize_file(path, 20ull * 1024 * 1024);
    EXPECT_FALSE(AppPagesFile::in(big.path()).read().first);
}

/// The family's pages service: answers `POST /apps/pages` as scripted, or never.
class PagesServiceFake {
public:
    PagesServiceFake() {
        server_.route("/apps/pages",
                      [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
                          requests.push_back(request);
                          if (silent) {
                              held_ = response.stream();
                              return;
                          }
                          response.status = answer.status;
                          response.body = answer.body;
                          response.contentType = "application/json";
                          for (const auto& [name, value] : answer.headers) response.headers.set(name, value);
                      });
        EXPECT_TRUE(server_.listen(0).ok());
    }
    std::string base() const { return server_.baseUrl() + "/"; }

    talvo_core::testing::FakeAnswer answer;
    bool silent = false;
    std::vector<base::HttpServerRequest> requests;

private:
    base::HttpServer server_;
    std::shared_ptr<base::HttpStream> held_;
};

class AppPagesClientTest : public talvo_core::testing::StoreTaskTest {
protected:
    void TearDown() override {
        base::Loop::runUntil([] { return base::exchangesUnderWay() == 0; }, 5000);
    }
    AppPageAnswer publish(const std::string& androidId = "com.example.weather") {
        return run(AppPagesClient(fake_.base()).publish(androidId, "com.example.Weather", goodDraft(), "key-1"));
    }
    PagesServiceFake fake_;
};

TEST_F(AppPagesClientTest, APublishSendsTheDraftAndReadsTheAddresses) {
    fake_.answer = {200, R"({"status":"ok","slug":"weather","privacy_url":"https://t/p/privacy",)"
                         R"("support_url":"https://t/p/support","updated_at":"2026-12-19T10:00:00Z","public":true})"};
    AppPageAnswer answer = publish();
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.slug, "weather");
    EXPECT_EQ(answer.privacyUrl, "https://t/p/privacy");
    EXPECT_EQ(answer.updatedAt, "2026-12-19T10:00:00Z");
    EXPECT_TRUE(answer.isPublic);
    ASSERT_EQ(fake_.requests.size(), 1u);
    const base::HttpServerRequest& request = fake_.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.get("Accept"), "application/json");
    EXPECT_TRUE(request.headers.get("Content-Type").value_or("").starts_with("application/json"));
    base::Value body = base::parseJson(request.body).value();
    EXPECT_EQ(body.asMap()->keys(),
              (std::vector<std::string>{"key", "bundle_id", "android_id", "app_name", "developer_name", "contact_email",
                                        "support_url", "server_host", "data", "on_device", "security", "retention",
                                        "confirmed"}));
    EXPECT_EQ(body.get("confirmed"), base::Value(true));
    publish("");
    EXPECT_FALSE(base::parseJson(fake_.requests[1].body).value().asMap()->contains("android_id"));
}

TEST_F(AppPagesClientTest, RefusalsBecomeAnswersWithASentence) {
    const std::string host = "127.0.0.1";
    struct Case {
        talvo_core::testing::FakeAnswer answer;
        std::optional<int> status;
        std::optional<std::string> error;
        std::string message;
    };
    const Case cases[] = {
        {{422, R"({"errors":{"contact_email":["Give an address we can write to."]}})"},
         422,
         "invalid",
         "Give an address we can write to."},
        {{422, R"({"message":"The draft is not valid."})"}, 422, "invalid", "The draft is not valid."},
        {{422, R"({"error":"taken","errors":{"slug":[]},"message":"Taken."})"}, 422, "taken", "Taken."},
        {{500, "{}"}, 500, std::nullopt, host + " said 500."},
        {{200, "<html>not json</html>"}, 200, std::nullopt, host + " said 200."},
        {{200, R"({"status":"pending"})"}, 200, std::nullopt, host + " said 200."},
        {{307, "{}", {{"Location", "https://elsewhere.example/apps/pages"}}}, 307, std::nullopt, host + " said 307."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fake_.answer = c.answer;
        AppPageAnswer answer = publish();
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.error, c.error);
        EXPECT_EQ(answer.message, c.message);
        EXPECT_FALSE(answer.isPublic);
    }
}

TEST_F(AppPagesClientTest, AnAnswerPastOneMiBIsNotRead) {
    fake_.answer = {200, R"({"status":"ok","pad":")" + std::string(2 * 1024 * 1024, 'x') + "\"}"};
    EXPECT_EQ(publish().message, "127.0.0.1 could not be reached. Try again.");
}

TEST_F(AppPagesClientTest, NoAnswerWithin15Seconds) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    fake_.silent = true;
    // The request's time limit runs on the program's clock.
    base::Loop::post([&clock] { base::Loop::post([&clock] { clock.advance(std::chrono::seconds(15)); }); });
    AppPageAnswer answer = base::runTask(AppPagesClient(fake_.base()).publish("", "b", goodDraft(), "k"));
    EXPECT_EQ(answer.message, "127.0.0.1 could not be reached. Try again.");
}

TEST(AppPagesClientPlain, NoServiceAndNoPlainHttpElsewhere) {
    AppPageAnswer none = base::runTask(AppPagesClient("").publish("", "b", goodDraft(), "k"));
    EXPECT_EQ(none.message, "This build has no Talvo Apps service.");
    AppPageAnswer plain = base::runTask(AppPagesClient("http://talvo.example/").publish("", "b", goodDraft(), "k"));
    EXPECT_FALSE(plain.ok);
    EXPECT_EQ(plain.message, "The Talvo Apps service address http://talvo.example is not an https address.");
}

TEST_F(AppPagesClientTest, PublishPagesRecordsTheDraftEitherWay) {
    TempFolder root;
    fake_.answer = {200, R"({"status":"ok","privacy_url":"https://t/p/privacy","public":true})"};
    base::runTask(talvo_core::publishPages("a", "b", AppPagesClient(fake_.base()), goodDraft(), "k", root.path()));
    fake_.answer = {500, "{}"};
    AppPageDraft changed = goodDraft();
    changed.developerName = "Grace";
    AppPageAnswer failed =
        base::runTask(talvo_core::publishPages("a", "b", AppPagesClient(fake_.base()), changed, "k", root.path()));
    EXPECT_FALSE(failed.ok);
    auto [draft, answer] = AppPagesFile::in(root.path()).read();
    EXPECT_EQ(draft->developerName, "Grace");
    EXPECT_EQ(answer->privacyUrl, "https://t/p/privacy");
}

} // namespace
