#include "talvo_core/src/preview/preview_account.h"
#include "talvo_core/src/preview/preview_api.h"
#include "talvo_core/src/preview/preview_bundle.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "talvo_core/src/project/file_secret_store.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <zip.h>

namespace {

using talvo_core::PreviewApi;
using talvo_core::PreviewBundle;
using talvo_core::PreviewError;
using talvo_core::PreviewLimits;
using talvo_core::testing::TempFolder;

PreviewError decodeError(const PreviewApi& api, int status, const std::string& body) {
    try {
        api.decode(status, body);
    } catch (const PreviewError& error) {
        return error;
    }
    ADD_FAILURE() << "no PreviewError for " << status << " " << body;
    return PreviewError(-1, "", "");
}

TEST(PreviewApi, DecodesAnswersAndTheServicesErrors) {
    PreviewApi api("http://127.0.0.1:9", std::nullopt, "Corvane on test");
    EXPECT_EQ(api.decode(200, "").size(), 0u);
    PreviewError plain = decodeError(api, 500, "");
    EXPECT_EQ(plain.code, "http_500");
    EXPECT_EQ(plain.message, "127.0.0.1 said 500.");
    PreviewError coded =
        decodeError(api, 403, R"({"error":{"code":"quota","message":"Too many apps.","hint":"Remove one."}})");
    EXPECT_EQ(coded.code, "quota");
    EXPECT_EQ(std::string(coded.what()), "Too many apps. Remove one.");
    EXPECT_EQ(coded.body.get("error").get("code").asString(), "quota");
    PreviewError list = decodeError(api, 200, "[]");
    EXPECT_EQ(list.code, "bad_response");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.message, "127.0.0.1 did not answer like the talvoapps.com API.");
    EXPECT_EQ(list.hint, "Is http://127.0.0.1:9 the right address (TALVO_SITE)?");
    EXPECT_EQ(decodeError(api, 502, "<html>proxy</html>").code, "bad_response");
    try {
        api.decode(400, R"({"error":"nope"})");
        ADD_FAILURE();
    } catch (const PreviewError&) {
        ADD_FAILURE() << "a text error object is a type error";
    } catch (const base::Exception&) {}
    EXPECT_EQ(talvo_core::uriComponent("a/b c"), "a%2Fb%20c");
}

TEST(PreviewApi, TheTokenNeverGoesOverPlainHttpToAnotherComputer) {
    PreviewApi api("http://preview.example.com", std::string("secret-token"), "Corvane on test");
    try {
        base::runTask(api.apps());
        ADD_FAILURE() << "the token was sent over plain http";
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.code, "insecure_site");
        EXPECT_EQ(error.status, 0);
    }
}

/// A loopback preview service with scripted answers.
class PreviewServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/api/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            requests_.push_back(request);
            std::string key = request.method + " " + request.path;
            auto scripted = answers_.find(key);
            if (scripted == answers_.end() || scripted->second.empty()) {
                response.status = 404;
                return;
            }
            auto [status, body] = scripted->second.front();
            if (scripted->second.size() > 1) scripted->second.erase(scripted->second.begin());
            response.status = status;
            response.body = body;
            response.contentType = "application/json";
        });
        ASSERT_TRUE(server_.listen(0).ok());
    }
    void script(const std::string& key, std::vector<std::pair<int, std::string>> answers) { answers_[key] = answers; }
    PreviewApi api(std::optional<std::string> token = {}) {
        PreviewApi api(server_.baseUrl() + "/", std::move(token), "Corvane on test");
        api.timeoutMs = 0; // the poll waits run on a fake clock; loopback answers come at once
        return api;
    }
    std::vector<const base::HttpServerRequest*> requestsTo(const std::string& path) const {
        std::vector<const base::HttpServerRequest*> found;
        for (const auto& request : requests_)
            if (request.path == path) found.push_back(&request);
        return found;
    }

    base::HttpServer server_;
    std::map<std::string, std::vector<std::pair<int, std::string>>> answers_;
    std::vector<base::HttpServerRequest> requests_;
    TempFolder folder_;
};

TEST_F(PreviewServiceTest, AnswersOfTheListCalls) {
    script("GET /api/preview/apps", {{200, ""}});
    script("GET /api/pair/devices", {{200, ""}});
    EXPECT_THROW(base::runTask(api().apps()), base::Exception);
    EXPECT_TRUE(base::runTask(api().devices()).empty());
    script("GET /api/cli/me", {{200, R"({"limits":{"max_bytes":1e7,"max_files":200,"extensions":[".RYX","png"]}})"},
                               {200, R"({"plan":"pro"})"}});
    talvo_core::PreviewAccountInfo me = base::runTask(api("tok").me());
    EXPECT_EQ(me.plan, "free");
    EXPECT_EQ(me.limits.maxBytes, 10'000'000);
    EXPECT_EQ(me.limits.extensions, (std::set<std::string>{"png", "ryx"}));
    EXPECT_EQ(requests_.back().headers.get("authorization"), "Bearer tok");
    EXPECT_EQ(requests_.back().headers.get("x-talvo-client"), "Corvane on test");
    EXPECT_EQ(requests_.back().headers.get("accept"), "application/json");
    try {
        base::runTask(api().me());
        ADD_FAILURE();
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.message, server_.baseUrl() + " sent no upload limits.");
    }
    script("DELETE /api/preview/apps/my app", {{200, "{}"}});
    base::runTask(api().removeApp("my app"));
}

TEST_F(PreviewServiceTest, PairingWaitsThenIsClaimedAndTheTokenIsSaved) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    talvo_core::FileSecretStore store(folder_ / "credentials.json");
    talvo_core::PreviewAccount account(store);
    script("POST /api/pair/start", {{200, R"({"pairing_code":"AB-12","qr":"talvo:AB12","mac_secret":"m1"})"}});
    script("POST /api/pair/status", {{200, R"({"state":"waiting"})"}, {200, R"({"state":"claimed"})"}});
    script("POST /api/pair/approve", {{200, R"({"token":"tok-9"})"}});
    std::vector<std::string> shown;
    PreviewApi service = api();
    talvo_core::AccountResult result = base::runTask(account.pair(
        service,
        [&](std::string phone, std::string words) -> base::Task<std::optional<bool>> {
            shown = {phone, words};
            co_return true;
        },
        [] { return true; }, "Corvane on test",
        [&](const talvo_core::PairStart& start) {
            EXPECT_EQ(start.expiresIn, 600);
            EXPECT_EQ(start.interval, 2);
            EXPECT_FALSE(start.existingAccount);
            EXPECT_EQ(talvo_core::spacedCode(start.code), "A B 1 2");
        }));
    EXPECT_EQ(result.end, talvo_core::AccountEnd::done);
    EXPECT_EQ(shown, (std::vector<std::string>{"A phone", "?"}));
    EXPECT_EQ(base::runTask(account.token()), "tok-9");
    EXPECT_EQ(requestsTo("/api/pair/status").size(), 2u);
    base::Value start = base::parseJson(requestsTo("/api/pair/start")[0]->body).value();
    EXPECT_EQ(start.get("device").asString(), "mac");
    EXPECT_EQ(start.get("install_secret").asString().size(), 43u);
    base::Value approve = base::parseJson(requestsTo("/api/pair/approve")[0]->body).value();
    EXPECT_EQ(approve.get("allow"), base::Value(true));
}

TEST_F(PreviewServiceTest, AZeroExpiryEndsWithoutAStatusCall) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    talvo_core::FileSecretStore store(folder_ / "credentials.json");
    talvo_core::PreviewAccount account(store);
    script("POST /api/pair/start",
           {{200, R"({"pairing_code":"X","mac_secret":"m","expires_in":0,"owner":"existing"})"}});
    PreviewApi service = api();
    auto result = base::runTask(account.pair(
        service, [](std::string, std::string) -> base::Task<std::optional<bool>> { co_return true; }, {}, "n", {}));
    EXPECT_EQ(result.end, talvo_core::AccountEnd::expired);
    EXPECT_TRUE(requestsTo("/api/pair/status").empty());
}

TEST_F(PreviewServiceTest, ASecondPublishSendsTheManifestAlone) {
    folder_.write("app/home.ryx", "<app></app>");
    folder_.write("app/img/logo.png", "png");
    script("POST /api/preview/apps/shop/versions/check",
           {{200, R"({"missing":["home.ryx","img/logo.png"]})"}, {200, R"({"missing":[]})"}});
    script("POST /api/preview/apps/shop/versions", {{200, R"({"number":1})"}, {200, R"({"number":2})"}});
    PreviewLimits limits{1'000'000, 10, {"ryx", "png"}};
    PreviewApi service = api("tok");
    for (int number : {1, 2}) {
        base::Value answer = base::runTask(talvo_core::publishToPreview(
            service, folder_ / "app", std::nullopt, "engine/3", std::nullopt, limits, "Shop", "shop"));
        EXPECT_EQ(answer.get("number").asInt(), number);
    }
    auto uploads = requestsTo("/api/preview/apps/shop/versions");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_NE(uploads[0]->body.find("filename=\"bundle.zip\""), std::string::npos);
    EXPECT_EQ(uploads[1]->body.find("name=\"bundle\""), std::string::npos);
    EXPECT_NE(uploads[1]->body.find("\"app_id\":\"shop\""), std::string::npos);
    EXPECT_NE(uploads[1]->body.find("\"engine\":\"engine/3\""), std::string::npos);
    EXPECT_NE(uploads[1]->body.find("\"entry\":\"home.ryx\""), std::string::npos);
}

TEST(PreviewBundle, LeavesOutToolFoldersSecretsAndOtherKinds) {
    TempFolder folder;
    for (const char* path : {"home.ryx", "img/Logo.PNG", ".corvane/x.ryx", "build/x.ryx", "node_modules/m/x.ryx",
                             "deep/talvo-sync.key", "talvo-sync.key", "notes.md", "Makefile", "a/.hidden/x.ryx"})
        folder.write(path, "x");
    PreviewBundle bundle = PreviewBundle::collect(folder.path(), {1000, 100, {"ryx", "png", "key"}});
    std::vector<std::string> paths;
    for (const auto& [path, digest] : bundle.files) paths.push_back(path);
    EXPECT_EQ(paths, (std::vector<std::string>{"home.ryx", "img/Logo.PNG"}));
    EXPECT_EQ(bundle.files[0].second, "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
}

TEST(PreviewBundle, LimitsAreStrict) {
    TempFolder folder;
    for (int i = 0; i < 200; ++i) folder.write("s" + std::to_string(i) + ".ryx", "x");
    EXPECT_NO_THROW(PreviewBundle::collect(folder.path(), {1'000'000, 200, {"ryx"}}));
    folder.write("s200.ryx", "x");
    try {
        PreviewBundle::collect(folder.path(), {1'000'000, 200, {"ryx"}});
        ADD_FAILURE();
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.message, "201 files; My Apps takes up to 200.");
        EXPECT_EQ(error.code, "too_many_files");
    }
    TempFolder big;
    big.write("a.png", std::string(12'345'678, 'b'));
    try {
        PreviewBundle::collect(big.path(), {10'000'000, 10, {"png"}});
        ADD_FAILURE();
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.message, "12.3 MB; My Apps takes up to 10 MB.");
    }
    EXPECT_NO_THROW(PreviewBundle::collect(big.path(), {12'345'678, 1, {"png"}}));
}

TEST(PreviewBundle, TheZipHoldsExactlyTheGivenFiles) {
    TempFolder folder;
    folder.write("home.ryx", "<app/>");
    folder.write("screens/é.ryx", "<screen/>");
    PreviewBundle bundle = PreviewBundle::collect(folder.path(), {1000, 10, {"ryx"}});
    EXPECT_TRUE(bundle.zip({}).empty());
    std::string bytes = bundle.zip({"screens/é.ryx"});
    zip_error_t error;
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(zip_get_num_entries(archive, 0), 1);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "screens/é.ryx");
    zip_close(archive);
}

TEST(PreviewBundle, MarkupErrorsStopThePublishBeforeAnyRequest) {
    TempFolder folder;
    folder.write("home.ryx", "<app>");
    folder.write("logo.png", "png");
    PreviewApi service("http://127.0.0.1:9", std::nullopt, "test");
    try {
        base::runTask(talvo_core::publishToPreview(service, folder.path(), "id", "e", std::nullopt,
                                                   {1000, 10, {"ryx", "png"}}, "A", "a"));
        ADD_FAILURE();
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.message, "1 error in the app: not published. The phone keeps the version it has.");
        base::Value problem = error.body.get("error").get("problems").at(0);
        EXPECT_EQ(problem.get("message").asString(), "RYX001  <app> is opened here and never closed.");
        EXPECT_EQ(problem.get("file").asString(), "home.ryx");
    }
    folder.write("b.ryx", "<screen>");
    folder.write("c.ryx", "<screen>");
    try {
        base::runTask(talvo_core::publishToPreview(service, folder.path(), "id", "e", std::nullopt, {1000, 10, {"ryx"}},
                                                   "A", "a"));
        ADD_FAILURE();
    } catch (const PreviewError& error) {
        EXPECT_EQ(error.message, "3 errors in the app: not published. The phone keeps the version it has.");
    }
}

TEST(PreviewBundle, SlugsAndClaims) {
    struct Row {
        const char* name;
        const char* slug;
    };
    for (const Row& row :
         std::vector<Row>{{"My First App!", "my-first-app"}, {"!!!", "app"}, {"Café", "caf"}, {"  a  b ", "a-b"}})
        EXPECT_EQ(talvo_core::slugOf(row.name), row.slug);

    TempFolder home;
    std::string first = home.mkdir("one");
    std::string second = home.mkdir("two");
    EXPECT_EQ(talvo_core::claimPreviewAppId(home.path(), "com.x", first), std::nullopt);
    EXPECT_EQ(talvo_core::claimPreviewAppId(home.path(), "com.x", first), std::nullopt);
    EXPECT_EQ(talvo_core::claimPreviewAppId(home.path(), "com.x", second), first);
    std::filesystem::remove(first);
    EXPECT_EQ(talvo_core::claimPreviewAppId(home.path(), "com.x", second), std::nullopt);
    EXPECT_EQ(
        base::parseJson(base::readFile(home / ".talvo/preview-apps.json").value()).value().get("com.x").asString(),
        second);
}

TEST(PreviewAccount, SecretsCodesAndQrGrid) {
    TempFolder folder;
    talvo_core::FileSecretStore store(folder / "credentials.json");
    talvo_core::PreviewAccount account(store);
    base::runTask(store.put(talvo_core::PreviewAccount::kInstallEntry, std::string(39, 'a')));
    std::string secret = base::runTask(account.installSecret());
    EXPECT_EQ(secret.size(), 43u);
    EXPECT_EQ(base::runTask(store.get(talvo_core::PreviewAccount::kInstallEntry)), secret);
    base::runTask(store.put(talvo_core::PreviewAccount::kInstallEntry, std::string(40, 'b')));
    EXPECT_EQ(base::runTask(account.installSecret()), std::string(40, 'b'));

    base::runTask(account.save("tok"));
    EXPECT_EQ(base::runTask(store.get(talvo_core::PreviewAccount::kAccountEntry)),
              "eyJ0b2tlbiI6InRvayIsImVtYWlsIjoiIn0=");
    base::runTask(account.forget());
    EXPECT_EQ(base::runTask(account.token()), std::nullopt);
    EXPECT_EQ(base::runTask(account.installSecret()), std::string(40, 'b'));
    base::runTask(store.put(talvo_core::PreviewAccount::kAccountEntry, "not base64 ###"));
    EXPECT_EQ(base::runTask(account.read()), std::nullopt);

    EXPECT_EQ(talvo_core::spacedCode(""), "");
    std::vector<std::vector<bool>> grid = talvo_core::qrModules("AB-12");
    ASSERT_EQ(grid.size(), 25u);
    for (std::size_t i = 0; i < 25; ++i) {
        ASSERT_EQ(grid[i].size(), 25u);
        for (std::size_t edge : {0u, 1u, 23u, 24u}) {
            EXPECT_FALSE(grid[edge][i]);
            EXPECT_FALSE(grid[i][edge]);
        }
    }
    EXPECT_TRUE(grid[2][2]); // the finder pattern's corner
}

} // namespace
