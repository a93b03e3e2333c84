#include "corvane/platform/secure_storage.h"

#include "base/clock.h"
#include "base/task.h"

#include <gio/gio.h>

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

// A Secret Service that owns its name on the private bus and never answers a call.
class SilentSecretService {
public:
    SilentSecretService()
    {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address)
            return;
        m_connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!m_connection)
            return;
        g_dbus_connection_add_filter(m_connection, dropCalls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply)
            return;
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        m_owned = answer == 1; // the primary owner
    }
    ~SilentSecretService()
    {
        if (!m_connection)
            return;
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }

    bool owned() const { return m_owned; }

private:
    static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
    {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    GDBusConnection* m_connection = nullptr;
    bool m_owned = false;
};

TEST(SecureStorage, AServiceThatNeverAnswersIsGivenUpOnAfterTheTimeout)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    SilentSecretService silent;
    if (!silent.owned())
        GTEST_SKIP() << "a Secret Service already owns its name on this bus";
    // Virtual time: the time-out fires as soon as nothing else is ready, so without it the probe
    // would wait until the hang guard of real time ends the test.
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    SecureStorage& storage = SecureStorage::builtIn();
    EXPECT_FALSE(base::runTask(storage.probe(), kHangGuard));
    expectEveryCallRefused(storage);
}

TEST(SecureStorage, AnEmptyKeyIsRefusedBeforeTheKeyringIsAsked)
{
    auto read = base::runTask(SecureStorage::builtIn().read(""), kHangGuard);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "A secret needs a key.");
}

} // namespace
