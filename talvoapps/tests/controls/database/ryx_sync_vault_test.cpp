#include "talvoapps/src/controls/database/ryx_sync_vault.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/loop.h"
#include "base/notifier.h"
#include "base/tests/scoped_env.h"
#include "ryx_sync/src/sync_protocol.h"
#include "talvoapps/src/controls/language/ryx_warnings.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using talvoapps::SecureRyxSyncVault;

class FakeKeyring final : public talvoapps::RyxSecureStorage {
public:
    std::map<std::string, std::string> entries;
    std::optional<std::string> failWith;

    base::Task<std::optional<std::string>> read(std::string name) override {
        if (failWith) throw base::Exception(*failWith);
        auto it = entries.find(name);
        co_return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> write(std::string name, std::string value) override {
        if (failWith) throw base::Exception(*failWith);
        entries[name] = value;
        co_return;
    }
};

std::vector<std::string> warnings() {
    std::vector<std::string> out;
    if (auto list = talvoapps::RyxWarnings::notifier().value())
        for (const auto& warning : *list) out.push_back(warning.kind + ": " + warning.message);
    return out;
}

struct VaultTest : ::testing::Test {
    fs::path folder;
    std::shared_ptr<FakeKeyring> keyring = std::make_shared<FakeKeyring>();
    bool usable = true;
    base::Hook<std::shared_ptr<talvoapps::RyxSecureStorage>()>::Override storage = SecureRyxSyncVault::storage().scoped(
        [this] { return std::static_pointer_cast<talvoapps::RyxSecureStorage>(keyring); });
    base::Hook<base::Task<bool>()>::Override check =
        SecureRyxSyncVault::keyringUsable().scoped([this]() -> base::Task<bool> { co_return usable; });

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-vault-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        talvoapps::RyxScope::setSupportFolder(folder / "support");
        talvoapps::RyxWarnings::setEnabled(true);
        SecureRyxSyncVault::resetWarning();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path vaultFile() const { return folder / "support" / SecureRyxSyncVault::kFileName; }

    std::string installId(const std::string& app) {
        SecureRyxSyncVault vault;
        return base::runTask(talvoapps::installKey(vault, app)).installId();
    }
};

TEST_F(VaultTest, AnUnlockedKeyringKeepsTheSeedAndNoFileIsMade) {
    std::string first = installId("com.example.a");
    EXPECT_EQ(keyring->entries.count("ryx_sync.install.com.example.a"), 1u);
    EXPECT_EQ(keyring->entries["ryx_sync.install.com.example.a"].size(), 43u);
    EXPECT_FALSE(fs::exists(vaultFile()));
    EXPECT_EQ(installId("com.example.a"), first);
    EXPECT_NE(installId("com.example.b"), first);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(VaultTest, WithoutAKeyringTheSeedGoesToAnOwnerOnlyFileWithOneWarning) {
    usable = false;
    std::string first = installId("com.example.a");
    installId("com.example.b");
    ASSERT_TRUE(fs::exists(vaultFile()));
    struct stat info {};
    ASSERT_EQ(::stat(vaultFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto stored = base::parseJson(*base::readFile(vaultFile()));
    EXPECT_EQ(stored->size(), 2u);
    EXPECT_EQ(warnings(), std::vector<std::string>{
                              "db: RYX Sync: this build can't use the device's keychain (no unlocked keyring), so this "
                              "install's sync key is kept in the app's own files. A store build signed with its "
                              "entitlements uses the keychain."});

    // The file wins over a keyring that is unlocked later.
    usable = true;
    EXPECT_EQ(installId("com.example.a"), first);
    EXPECT_TRUE(keyring->entries.empty());
}

TEST_F(VaultTest, AFileThatIsNotAnObjectIsMovedAsideNotOverwritten) {
    usable = false;
    ASSERT_TRUE(base::ensureDirectory(vaultFile().parent_path()).ok());
    ASSERT_TRUE(base::writeFile(vaultFile(), "[\"not an object\"]").ok());
    installId("com.example.a");
    auto stored = base::parseJson(*base::readFile(vaultFile()));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->size(), 1u);
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(vaultFile().parent_path())) {
        if (entry.path().filename().string().starts_with("ryx_sync_vault.json.unreadable-")) {
            ++aside;
            EXPECT_EQ(*base::readFile(entry.path()), "[\"not an object\"]");
        }
    }
    EXPECT_EQ(aside, 1);
    auto seen = warnings();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("could not be read, so it was moved aside to ryx_sync_vault.json.unreadable-"),
              std::string::npos);
}

TEST_F(VaultTest, AnUnreadableSeedGivesANewKeyWithAWarning) {
    keyring->entries["ryx_sync.install.app"] = "not base64!";
    std::string id = installId("app");
    EXPECT_EQ(id.size(), 22u);
    EXPECT_NE(keyring->entries["ryx_sync.install.app"], "not base64!");
    keyring->entries["ryx_sync.install.app"] = base::b64u("short");
    installId("app");
    auto seen = warnings();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0],
              "db: RYX Sync: an unreadable install key (the text is not base64url); this install starts a new one");
    EXPECT_EQ(seen[1],
              "db: RYX Sync: an unreadable install key (a seed is 32 bytes, not 5); this install starts a new one");
}

TEST_F(VaultTest, AMissingEntitlementFallsBackToTheFileAndOtherErrorsReachTheCaller) {
    keyring->failWith = "Error -34018: no entitlement";
    installId("app");
    EXPECT_TRUE(fs::exists(vaultFile()));
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_NE(warnings()[0].find("(Error -34018: no entitlement)"), std::string::npos);

    keyring->failWith = "the keyring broke";
    SecureRyxSyncVault vault;
    EXPECT_THROW(base::runTask(talvoapps::installKey(vault, "other")), base::Exception);
}

// A private session bus with a fake Secret Service that answers locked, unlocked or not at all.
struct FakeSecrets {
    enum class Mode { locked, unlocked, silent };
    GTestDBus* bus = nullptr;
    GDBusConnection* connection = nullptr;
    guint object = 0;
    Mode mode = Mode::unlocked;
    std::vector<GDBusMethodInvocation*> held;

    bool start() {
        bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);
        if (!g_test_dbus_get_bus_address(bus)) return false;
        // A connection of its own to the private bus: the process's shared session connection may
        // already be open to another bus, left by an earlier test in the same process.
        GError* error = nullptr;
        connection = g_dbus_connection_new_for_address_sync(
            g_test_dbus_get_bus_address(bus),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!connection) {
            g_clear_error(&error);
            return false;
        }
        static const char* xml = "<node><interface name='org.freedesktop.DBus.Properties'><method name='Get'>"
                                 "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                 "<arg type='v' direction='out'/></method></interface></node>";
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* self = static_cast<FakeSecrets*>(data);
                if (self->mode == Mode::silent) {
                    self->held.push_back(invocation);
                    return;
                }
                g_dbus_method_invocation_return_value(
                    invocation, g_variant_new("(v)", g_variant_new_boolean(self->mode == Mode::locked)));
            },
            nullptr,
            nullptr,
            {}};
        object = g_dbus_connection_register_object(connection, "/org/freedesktop/secrets/aliases/default",
                                                   info->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(info);
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.secrets", 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        return object != 0 && reply != nullptr;
    }
    ~FakeSecrets() {
        for (auto* invocation : held)
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", g_variant_new_boolean(true)));
        if (connection) {
            if (object) g_dbus_connection_unregister_object(connection, object);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (bus) {
            g_test_dbus_down(bus);
            g_object_unref(bus);
        }
    }
};

TEST(LinuxKeyringUnlocked, AsksTheSecretServiceOverTheSessionBus) {
    FakeSecrets secrets;
    if (!secrets.start()) GTEST_SKIP() << "no private session bus could be started";
    secrets.mode = FakeSecrets::Mode::unlocked;
    EXPECT_EQ(base::runTask(talvoapps::linuxKeyringUnlocked()), true);
    secrets.mode = FakeSecrets::Mode::locked;
    EXPECT_EQ(base::runTask(talvoapps::linuxKeyringUnlocked()), false);
    secrets.mode = FakeSecrets::Mode::silent;
    EXPECT_EQ(base::runTask(talvoapps::linuxKeyringUnlocked(std::chrono::milliseconds(200))), std::nullopt);
}

TEST(LinuxKeyringUnlocked, NoBusAnswersNone) {
    base::testing::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-no-bus");
    EXPECT_EQ(base::runTask(talvoapps::linuxKeyringUnlocked()), std::nullopt);
}

} // namespace
