// App sign-in over a loopback app server: pairing answers, the browser sign-in with its callback
// rules (its scheme, its state, once, while waiting, within 10 minutes), sign-out and settings.

#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/secure_storage.h"
#include "talvoapps/src/controls/element/system_variables.h"
#include "talvoapps/src/controls/language/ryx_app_run.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/services/auth_manager.h"

#include "base/clock.h"
#include "base/http.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvoapps {
namespace {

base::Task<bool> record(std::vector<std::string>* opened, std::string url) {
    opened->push_back(std::move(url));
    co_return true;
}

base::Task<void> signIn(std::vector<std::string>* seen) {
    std::optional<std::string> markup = co_await AuthManager::login();
    seen->push_back("markup " + markup.value_or("none"));
}

class AuthManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/app/auth/token", [this](const base::HttpServerRequest& request, base::HttpServerResponse& out) {
            seen_.push_back(request.method + " " + request.path + " " + request.body);
            out.status = status_;
            out.body = answer_;
        });
        server_.route("/auth/exchange", [this](const base::HttpServerRequest& request, base::HttpServerResponse& out) {
            seen_.push_back("GET exchange " + request.query.at("code"));
            out.body = "<text>signed in</text>";
        });
        server_.route("/auth/logout", [this](const base::HttpServerRequest& request, base::HttpServerResponse& out) {
            seen_.push_back(request.method + " logout");
            out.body = "<text>bye</text>";
        });
        ASSERT_TRUE(server_.listen(0).ok());
        NetworkManager::baseUrl = server_.baseUrl() + "/";
        NetworkManager::secureStorage().set([] { return std::shared_ptr<RyxSecureStorage>(); });
        DeviceActions::externalLauncher().set([this](std::string url) { return record(&opened_, std::move(url)); });
    }
    void TearDown() override {
        base::cancelSpawnedTasks();
        NetworkManager::baseUrl.clear();
    }
    static std::string error() { return AuthReadings::readings().error->value().asString(); }
    static std::string errorCode() { return AuthReadings::readings().errorCode->value().asString(); }
    static std::string stateOf(const std::string& url) { return url.substr(url.find("state=") + 6); }

    base::HttpServer server_;
    int status_ = 200;
    std::string answer_;
    std::vector<std::string> seen_;
    std::vector<std::string> opened_;
};

TEST_F(AuthManagerTest, PairingAnswers) {
    const struct {
        const char* code;
        int status;
        const char* body;
        std::optional<std::string> result;
        const char* code_;
    } rows[] = {
        {"  ", 200, R"({"token":"t"})", "invalid", ""},
        {" 1234 ", 200, R"({"token":"tok-1"})", std::nullopt, ""},
        {"1", 200, R"({"token":""})", "bad-response", ""},
        {"1", 200, R"({"token":5})", "bad-response", ""},
        {"1", 200, "not json", "bad-response", ""},
        {"1", 409, R"({"error":{"code":"already_linked"}})", "invalid", "already_linked"},
        {"1", 403, "forbidden", "invalid", ""},
        {"1", 400, R"({"error":"expired"})", "invalid", "expired"},
        {"1", 502, R"({"error":"x"})", "offline", ""},
    };
    for (const auto& row : rows) {
        status_ = row.status;
        answer_ = row.body;
        seen_.clear();
        EXPECT_EQ(base::runTask(AuthManager::pair(row.code)), row.result) << row.status << " " << row.body;
        EXPECT_EQ(error(), row.result.value_or("")) << row.body;
        EXPECT_EQ(errorCode(), row.code_) << row.body;
        EXPECT_EQ(AuthReadings::readings().pairing->value(), base::Value(false));
        if (std::string_view(row.code).find_first_not_of(' ') == std::string_view::npos) {
            EXPECT_TRUE(seen_.empty());
        }
    }
    status_ = 200;
    answer_ = R"({"token":"tok-2"})";
    EXPECT_EQ(base::runTask(AuthManager::pair(" 99 ")), std::nullopt);
    EXPECT_EQ(seen_.back(), R"(POST /app/auth/token {"code":"99"})");
    EXPECT_EQ(NetworkManager::bearerToken(), "tok-2");
    server_.close();
    EXPECT_EQ(base::runTask(AuthManager::pair("5")), "offline");
}

TEST_F(AuthManagerTest, ABrowserSignInTakesOnlyItsOwnCallbackOnce) {
    base::spawn(signIn(&seen_), "login");
    ASSERT_TRUE(base::Loop::runUntil([&] { return AuthManager::waiting(); }, 5000));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_TRUE(opened_[0].starts_with(server_.baseUrl() + "/auth/login?state=")) << opened_[0];
    const std::string state = stateOf(opened_[0]);
    EXPECT_EQ(state.size(), 32u);
    EXPECT_FALSE(AuthManager::takeCallback("https://evil.example/?code=1&state=" + state)); // another scheme
    EXPECT_FALSE(AuthManager::takeCallback("talvoapps-auth://done?code=1&state=guess"));    // another state
    EXPECT_TRUE(AuthManager::takeCallback("talvoapps-auth://done?code=a%26b%3Dc%20d&state=" + state));
    EXPECT_FALSE(AuthManager::takeCallback("talvoapps-auth://done?code=2&state=" + state)); // only once
    ASSERT_TRUE(base::Loop::runUntil([&] { return seen_.size() == 2; }, 5000));
    EXPECT_EQ(seen_[0], "GET exchange a&b=c d"); // the code arrives whole, as one value
    EXPECT_EQ(seen_[1], "markup <text>signed in</text>");
    EXPECT_FALSE(AuthManager::takeCallback("talvoapps-auth://late?code=3&state=" + state)); // nothing waits
}

TEST_F(AuthManagerTest, ASignInWithoutACodeOrPastItsTimeGivesNothing) {
    base::FakeClock clock;
    base::ClockOverride over(clock);
    AuthManager::configure("myapp", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    base::spawn(signIn(&seen_), "login");
    ASSERT_TRUE(base::Loop::runUntil([&] { return AuthManager::waiting(); }, 5000));
    EXPECT_TRUE(AuthManager::takeCallback("MyApp:/back?state=" + stateOf(opened_.back()))); // no code
    ASSERT_TRUE(base::Loop::runUntil([&] { return !seen_.empty(); }, 5000));
    EXPECT_EQ(seen_.back(), "markup none");
    base::spawn(signIn(&seen_), "login");
    ASSERT_TRUE(base::Loop::runUntil([&] { return AuthManager::waiting(); }, 5000));
    clock.advance(AuthManager::kSignInLimit);
    ASSERT_TRUE(base::Loop::runUntil([&] { return seen_.size() == 2; }, 5000));
    EXPECT_EQ(seen_.back(), "markup none");
    base::spawn(signIn(&seen_), "login");
    ASSERT_TRUE(base::Loop::runUntil([&] { return AuthManager::waiting(); }, 5000));
    RyxAppRun::start(); // the app's run ends: the sign-in with it
    ASSERT_TRUE(base::Loop::runUntil([&] { return seen_.size() == 3; }, 5000));
    EXPECT_FALSE(AuthManager::waiting());
    NetworkManager::baseUrl.clear();
    EXPECT_EQ(base::runTask(AuthManager::login()), std::nullopt); // no base address: nothing opens
    EXPECT_EQ(opened_.size(), 3u);
}

TEST_F(AuthManagerTest, SignOutDropsTheSessionEvenWhenTheServerIsGone) {
    base::runTask(NetworkManager::setBearerToken("tok"));
    EXPECT_EQ(base::runTask(AuthManager::logout()), "<text>bye</text>");
    EXPECT_EQ(seen_.back(), "POST logout");
    EXPECT_EQ(NetworkManager::bearerToken(), std::nullopt);
    base::runTask(NetworkManager::setBearerToken("tok"));
    server_.close();
    base::runTask(AuthManager::logout());
    EXPECT_EQ(NetworkManager::bearerToken(), std::nullopt);
}

TEST_F(AuthManagerTest, SettingsChangeOnlyWhatIsGiven) {
    AuthManager::configure(std::nullopt, std::nullopt, std::string("/in"), std::nullopt, std::string(""));
    EXPECT_EQ(AuthManager::settings().loginPath, "/in");
    EXPECT_EQ(AuthManager::settings().tokenPath, "");
    EXPECT_EQ(AuthManager::settings().exchangePath, "/auth/exchange");
    EXPECT_EQ(AuthManager::settings().callbackScheme, std::nullopt);
    AuthManager::configure(std::string(""), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(AuthManager::settings().callbackScheme, std::nullopt);
    EXPECT_EQ(AuthManager::serverCode(R"({"error":{"code":7}})"), "");
    EXPECT_EQ(AuthManager::serverCode("[1]"), "");
    RyxAppRun::start();
    EXPECT_EQ(AuthManager::settings().loginPath, "/auth/login"); // another app starts afresh
}

} // namespace
} // namespace talvoapps
