#include "corvane/platform/secure_storage.h"

#include "base/task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvane::SecureStorage;

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

constexpr auto kHangGuard = std::chrono::seconds(10);

std::string failureOf(SecureStorage& storage, const std::string& call)
{
    if (call == "read") {
        auto read = base::runTask(storage.read("store.token"), kHangGuard);
        return read.ok() ? "" : read.error().message;
    }
    auto status = call == "write" ? base::runTask(storage.write("store.token", "s3cr3t-value"), kHangGuard)
                                  : base::runTask(storage.remove("store.token"), kHangGuard);
    return status.ok() ? "" : status.error().message;
}

// Every call fails with the sentence, so callers can show it and move on.
void expectEveryCallRefused(SecureStorage& storage)
{
    for (const char* call : {"read", "write", "remove"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(failureOf(storage, call), SecureStorage::kUnavailableMessage);
    }
}

TEST(SecureStorage, WithoutASessionBusTheProbeAnswersFalseAndCallsAreRefused)
{
    std::filesystem::path runtime = std::filesystem::temp_directory_path() / "corvane-secure-storage-runtime";
    std::filesystem::create_directories(runtime);
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv emptyRuntime("XDG_RUNTIME_DIR", runtime.c_str());
    SecureStorage& storage = SecureStorage::builtIn();
    EXPECT_FALSE(base::runTask(storage.probe(), kHangGuard));
    expectEveryCallRefused(storage);
}

TEST(SecureStorage, ABusWithoutAKeyringAnswersFalseWithoutHanging)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    SecureStorage& storage = SecureStorage::builtIn();
    // Never touch a real keyring: the calls below run only where no Secret Service answers.
    if (base::runTask(storage.probe(), kHangGuard))
        GTEST_SKIP() << "a Secret Service answers on this bus";
    expectEveryCallRefused(storage);
}

TEST(SecureStorage, AnEmptyKeyIsRefusedBeforeTheKeyringIsAsked)
{
    auto read = base::runTask(SecureStorage::builtIn().read(""), kHangGuard);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "A secret needs a key.");
}

} // namespace
