#pragma once

// The network layer under test: a loopback server reached as two origins (127.0.0.1 and
// localhost), fake secure storage and keyring probe, an in-memory offline-copy store, and a
// temporary folder.

#include "talvoapps/src/controls/database/ryx_sync_vault.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/tests/controls/language/warnings_support.h"

#include "base/http.h"
#include "base/task.h"
#include "base/tests/ended_tasks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace talvoapps {

class FakeSecureStorage final : public RyxSecureStorage {
public:
    base::Task<std::optional<std::string>> read(std::string name) override {
        if (readDelay.count() > 0) co_await base::delay(readDelay);
        auto it = entries.find(name);
        co_return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> write(std::string name, std::string value) override {
        entries[name] = value;
        co_return;
    }
    base::Task<void> remove(std::string name) override {
        entries.erase(name);
        co_return;
    }

    std::map<std::string, std::string> entries;
    std::chrono::milliseconds readDelay{0};
};

class MemoryLastGood final : public LastGoodStore {
public:
    base::Task<std::optional<std::string>> read(std::string key) override {
        auto it = copies.find(key);
        co_return it == copies.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> write(std::string key, std::string text) override {
        copies[key] = text;
        co_return;
    }
    std::map<std::string, std::string> copies;
};

inline std::string encoded(std::string_view text) { return RequestValues::encodeComponent(text); }

class NetworkTest : public WarningsTest {
protected:
    void SetUp() override {
        WarningsTest::SetUp();
        installFakes();
        char pattern[] = "/tmp/network-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder / "app");
        route();
        ASSERT_TRUE(server127.listen(0).ok());
    }
    void TearDown() override {
        base::testing::endTestTasks();
        server127.close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void installFakes() {
        keyring = std::make_shared<FakeSecureStorage>();
        NetworkManager::secureStorage().set([this] { return std::static_pointer_cast<RyxSecureStorage>(keyring); });
        NetworkManager::keyringUnlocked().set([this](std::chrono::milliseconds) -> base::Task<std::optional<bool>> {
            ++probeCalls;
            co_return unlocked;
        });
    }

    std::string url127(std::string_view path) const { return server127.baseUrl() + std::string(path); }
    std::string urlLocalhost(std::string_view path) const {
        return "http://localhost:" + std::to_string(server127.port()) + std::string(path);
    }

    std::string get(std::string path) { return base::runTask(NetworkManager::get(std::move(path))); }
    std::string fetch(RyxFetchRequest request) { return base::runTask(NetworkManager::fetcher(std::move(request))); }
    std::string lastHeader(std::string_view name) const {
        return seen.empty() ? "-" : seen.back().headers.get(name).value_or("-");
    }

    static NetworkManager::Services withPageVariables(std::vector<std::string> names) {
        NetworkManager::Services services = NetworkManager::services().get();
        services.pageVariableNames = [names] { return names; };
        return services;
    }
    static NetworkManager::Services withAssets(std::vector<std::pair<std::string, std::string>> assets) {
        NetworkManager::Services services = NetworkManager::services().get();
        services.assetPaths = [assets] {
            std::vector<std::string> paths;
            for (const auto& [path, text] : assets) paths.push_back(path);
            return paths;
        };
        services.readAsset = [assets](const std::string& path) -> base::Result<std::string> {
            for (const auto& [asset, text] : assets) {
                if (asset == path) return text;
            }
            return base::Error("no asset " + path);
        };
        return services;
    }

    std::shared_ptr<FakeSecureStorage> keyring;
    std::optional<bool> unlocked = true;
    int probeCalls = 0;
    std::filesystem::path folder;
    base::HttpServer server127;
    std::vector<base::HttpServerRequest> seen;
    int loopHits = 0;

private:
    static std::string query(const base::HttpServerRequest& request, const std::string& name) {
        auto it = request.query.find(name);
        return it == request.query.end() ? std::string() : it->second;
    }

    void route() {
        using Request = base::HttpServerRequest;
        using Response = base::HttpServerResponse;
        server127.route("/", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.status = 404;
            response.body = "nothing here";
        });
        server127.route("/set", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.headers.add("Set-Cookie", query(request, "c"));
            response.body = "<text>ok</text>";
        });
        auto echo = [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.body = "<text>" + request.method + " " + request.path + " " + request.body + "</text>";
        };
        server127.route("/echo", echo);
        server127.route("/app/echo", echo);
        server127.route("/api/echo", echo);
        server127.route("/status", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.status = std::atoi(query(request, "code").c_str());
            response.body = "status";
        });
        server127.route("/page", [this](const Request& request, Response& response) {
            seen.push_back(request);
            if (std::string offline = query(request, "x-offline"); !offline.empty())
                response.headers.add("x-offline", offline);
            response.body = query(request, "body");
        });
        server127.route("/raw", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.contentType = query(request, "type");
            response.body = query(request, "body");
        });
        server127.route("/redirect", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.status = 302;
            response.headers.add("Location", query(request, "to"));
        });
        server127.route("/loop", [this](const Request& request, Response& response) {
            seen.push_back(request);
            ++loopHits;
            response.status = 302;
            response.headers.add("Location", "/loop?n=" + std::to_string(std::atoi(query(request, "n").c_str()) + 1));
        });
        server127.route("/revoke", [this](const Request& request, Response& response) {
            seen.push_back(request);
            response.status = 401;
            response.headers.add("x-app-auth", "Required");
            response.body = "no";
        });
    }
};

} // namespace talvoapps
