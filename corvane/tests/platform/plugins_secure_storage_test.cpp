#include "corvane/platform/secure_storage.h"

#include "corvane/platform/engine_keyring.h"
#include "corvane/tests/test_support.h"
#include "talvoapps/src/controls/device/secure_storage.h"

#include "base/clock.h"
#include "base/hook.h"
#include "base/task.h"

#include <gio/gio.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using corvane::SecureStorage;

using corvane::testing::ScopedEnv;

constexpr auto kHangGuard = std::chrono::seconds(10);

std::string storageFailureOf(SecureStorage& storage, const std::string& call) {
    if (call == "read") {
        auto read = base::runTask(storage.read("store.token"), kHangGuard);
        return read.ok() ? "" : read.error().message;
    }
    auto status = call == "write" ? base::runTask(storage.write("store.token", "s3cr3t-value"), kHangGuard)
                                  : base::runTask(storage.remove("store.token"), kHangGuard);
    return status.ok() ? "" : status.error().message;
}

// Every call fails with the sentence, so callers can show it and move on.
void expectEveryCallRefused(SecureStorage& storage) {
    for (const char* call : {"read", "write", "remove"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(storageFailureOf(storage, call), SecureStorage::kUnavailableMessage);
    }
}

TEST(SecureStorage, WithoutASessionBusTheProbeAnswersFalseAndCallsAreRefused) {
    std::filesystem::path runtime = std::filesystem::temp_directory_path() / "corvane-secure-storage-runtime";
    std::filesystem::create_directories(runtime);
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv emptyRuntime("XDG_RUNTIME_DIR", runtime.c_str());
    SecureStorage& storage = SecureStorage::builtIn();
    EXPECT_FALSE(base::runTask(storage.probe(), kHangGuard));
    expectEveryCallRefused(storage);
}

TEST(SecureStorage, ABusWithoutAKeyringAnswersFalseWithoutHanging) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    SecureStorage& storage = SecureStorage::builtIn();
    // Never touch a real keyring: the calls below run only where no Secret Service answers.
    if (base::runTask(storage.probe(), kHangGuard)) GTEST_SKIP() << "a Secret Service answers on this bus";
    expectEveryCallRefused(storage);
}

// A Secret Service on the private bus, on a connection of its own: `silent` owns the name and
// never answers; `answering` keeps plain-text items in memory, enough of the freedesktop protocol
// for libsecret to store, look up and delete passwords.
class FakeSecretService {
public:
    enum class Mode { silent, answering };

    explicit FakeSecretService(Mode mode) : mode_(mode) {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return;
        connection_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_) return;
        if (mode == Mode::silent) {
            g_dbus_connection_add_filter(connection_, dropCalls, nullptr, nullptr);
        } else {
            node_ = g_dbus_node_info_new_for_xml(kInterfaces, nullptr);
            registerObject(kServicePath, "org.freedesktop.Secret.Service");
            registerObject(kCollectionPath, "org.freedesktop.Secret.Collection");
            registerObject(kDefaultAliasPath, "org.freedesktop.Secret.Collection");
            registerObject(kSessionPath, "org.freedesktop.Secret.Session");
        }
        GVariant* reply = callBus(connection_, "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u));
        if (!reply) return;
        guint32 answer = 0;
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
        owned_ = answer == 1; // the primary owner
    }
    ~FakeSecretService() {
        if (!connection_) return;
        for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
        if (GVariant* released = callBus(connection_, "ReleaseName", g_variant_new("(s)", "org.freedesktop.secrets")))
            g_variant_unref(released);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        if (node_) g_dbus_node_info_unref(node_);
        // The bus tells libsecret's connection that the name left before it answers this call, so
        // once the loop has run, the next test's probe knows.
        if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            if (GVariant* id = callBus(shared, "GetId", nullptr)) g_variant_unref(id);
            g_object_unref(shared);
        }
        while (g_main_context_iteration(nullptr, FALSE)) {}
    }

    bool owned() const { return owned_; }
    /// The stored items' values by their "key" attribute.
    std::map<std::string, std::string> secretsByKey() const {
        std::map<std::string, std::string> secrets;
        for (const auto& [path, item] : items_)
            secrets[item.attributes.count("key") ? item.attributes.at("key") : ""] = item.value;
        return secrets;
    }
    /// The label and attributes of the item whose `attribute` is `value` (the "key" by default).
    std::pair<std::string, std::map<std::string, std::string>> itemFor(const std::string& value,
                                                                       const std::string& attribute = "key") const {
        for (const auto& [path, item] : items_) {
            if (item.attributes.count(attribute) && item.attributes.at(attribute) == value)
                return {item.label, item.attributes};
        }
        return {};
    }
    /// The value of that item, or none.
    std::optional<std::string> valueFor(const std::string& value, const std::string& attribute) const {
        for (const auto& [path, item] : items_) {
            if (item.attributes.count(attribute) && item.attributes.at(attribute) == value) return item.value;
        }
        return std::nullopt;
    }
    /// Keeps an item as an earlier run left it.
    void seed(std::map<std::string, std::string> attributes, std::string label, std::string value) {
        const std::string path = std::string(kCollectionPath) + "/" + std::to_string(++lastItem_);
        registerObject(path, "org.freedesktop.Secret.Item");
        items_[path] = Item{std::move(attributes), std::move(label), std::move(value)};
    }

private:
    struct Item {
        std::map<std::string, std::string> attributes;
        std::string label;
        std::string value;
    };

    static constexpr const char* kServicePath = "/org/freedesktop/secrets";
    static constexpr const char* kCollectionPath = "/org/freedesktop/secrets/collection/login";
    // libsecret writes to the default collection through its alias path.
    static constexpr const char* kDefaultAliasPath = "/org/freedesktop/secrets/aliases/default";
    static constexpr const char* kSessionPath = "/org/freedesktop/secrets/session/s1";
    static constexpr const char* kInterfaces = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="v" direction="out"/><arg type="o" direction="out"/></method>
    <method name="SearchItems"><arg type="a{ss}" direction="in"/>
      <arg type="ao" direction="out"/><arg type="ao" direction="out"/></method>
    <method name="Unlock"><arg type="ao" direction="in"/><arg type="ao" direction="out"/><arg type="o" direction="out"/></method>
    <method name="GetSecrets"><arg type="ao" direction="in"/><arg type="o" direction="in"/>
      <arg type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem"><arg type="a{sv}" direction="in"/><arg type="(oayays)" direction="in"/>
      <arg type="b" direction="in"/><arg type="o" direction="out"/><arg type="o" direction="out"/></method>
    <property name="Items" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg type="o" direction="out"/></method>
    <method name="GetSecret"><arg type="o" direction="in"/><arg type="(oayays)" direction="out"/></method>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)xml";

    /// A call to the bus itself; the reply, or null.
    static GVariant* callBus(GDBusConnection* connection, const char* method, GVariant* arguments) {
        return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                           5000, nullptr, nullptr);
    }

    static GDBusMessage* dropCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
            g_object_unref(message);
            return nullptr;
        }
        return message;
    }

    void registerObject(const std::string& path, const char* interface) {
        static const GDBusInterfaceVTable vtable = {
            &FakeSecretService::onCall, &FakeSecretService::onProperty, nullptr, {}};
        guint id = g_dbus_connection_register_object(connection_, path.c_str(),
                                                     g_dbus_node_info_lookup_interface(node_, interface), &vtable, this,
                                                     nullptr, nullptr);
        registrations_.push_back(id);
        registrationByPath_[path] = id;
    }

    static std::map<std::string, std::string> readAttributes(GVariant* dictionary) {
        std::map<std::string, std::string> attributes;
        GVariantIter iter;
        g_variant_iter_init(&iter, dictionary);
        const gchar* name = nullptr;
        const gchar* value = nullptr;
        while (g_variant_iter_next(&iter, "{&s&s}", &name, &value)) attributes[name] = value;
        return attributes;
    }

    static GVariant* attributesVariant(const std::map<std::string, std::string>& attributes) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
        for (const auto& [name, value] : attributes)
            g_variant_builder_add(&builder, "{ss}", name.c_str(), value.c_str());
        return g_variant_builder_end(&builder);
    }

    static GVariant* pathsVariant(const std::vector<std::string>& paths) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
        for (const std::string& path : paths) g_variant_builder_add(&builder, "o", path.c_str());
        return g_variant_builder_end(&builder);
    }

    GVariant* secretVariant(const Item& item) const {
        return g_variant_new("(o@ay@ays)", kSessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                             g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.value.data(), item.value.size(), 1),
                             "text/plain");
    }

    std::vector<std::string> matching(const std::map<std::string, std::string>& query) const {
        std::vector<std::string> paths;
        for (const auto& [path, item] : items_) {
            bool all = true;
            for (const auto& [name, value] : query)
                all = all && item.attributes.count(name) && item.attributes.at(name) == value;
            if (all) paths.push_back(path);
        }
        return paths;
    }

    static void onCall(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        static_cast<FakeSecretService*>(data)->answer(path, method, parameters, invocation);
    }

    void answer(const std::string& path, const std::string& method, GVariant* parameters,
                GDBusMethodInvocation* invocation) {
        if (method == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get_child(parameters, 0, "&s", &algorithm);
            if (g_strcmp0(algorithm, "plain") != 0) {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                           "plain only");
                return;
            }
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(vo)", g_variant_new_string(""), kSessionPath));
        } else if (method == "SearchItems") {
            GVariant* query = g_variant_get_child_value(parameters, 0);
            std::vector<std::string> found = matching(readAttributes(query));
            g_variant_unref(query);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@ao@ao)", pathsVariant(found), pathsVariant({})));
        } else if (method == "Unlock") {
            GVariant* objects = g_variant_get_child_value(parameters, 0);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@ao@o)", objects, g_variant_new_object_path("/")));
        } else if (method == "GetSecrets") {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
            GVariantIter* iter = nullptr;
            const gchar* item = nullptr;
            g_variant_get(parameters, "(ao&o)", &iter, nullptr);
            while (g_variant_iter_next(iter, "&o", &item)) {
                if (items_.count(item))
                    g_variant_builder_add(&builder, "{o@(oayays)}", item, secretVariant(items_.at(item)));
            }
            g_variant_iter_free(iter);
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&builder)));
        } else if (method == "ReadAlias") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kCollectionPath));
        } else if (method == "CreateItem") {
            createItem(parameters, invocation);
        } else if (method == "GetSecret" && items_.count(path)) {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(@(oayays))", secretVariant(items_.at(path))));
        } else if (method == "Delete" && items_.count(path)) {
            items_.erase(path);
            g_dbus_connection_unregister_object(connection_, registrationByPath_[path]);
            std::erase(registrations_, registrationByPath_[path]);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
        } else if (method == "Close") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject",
                                                       method.c_str());
        }
    }

    void createItem(GVariant* parameters, GDBusMethodInvocation* invocation) {
        GVariant* properties = g_variant_get_child_value(parameters, 0);
        GVariant* secret = g_variant_get_child_value(parameters, 1);
        gboolean replace = FALSE;
        g_variant_get_child(parameters, 2, "b", &replace);
        Item item;
        if (GVariant* attributes =
                g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes", G_VARIANT_TYPE("a{ss}"))) {
            item.attributes = readAttributes(attributes);
            g_variant_unref(attributes);
        }
        if (GVariant* label =
                g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Label", G_VARIANT_TYPE_STRING)) {
            item.label = g_variant_get_string(label, nullptr);
            g_variant_unref(label);
        }
        GVariant* value = g_variant_get_child_value(secret, 2);
        gsize size = 0;
        const void* bytes = g_variant_get_fixed_array(value, &size, 1);
        item.value.assign(static_cast<const char*>(bytes), size);
        g_variant_unref(value);
        g_variant_unref(secret);
        g_variant_unref(properties);

        std::vector<std::string> same = matching(item.attributes);
        std::string path;
        if (replace && !same.empty()) {
            path = same.front();
        } else {
            path = std::string(kCollectionPath) + "/" + std::to_string(++lastItem_);
            registerObject(path, "org.freedesktop.Secret.Item");
        }
        items_[path] = item;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), "/"));
    }

    static GVariant* onProperty(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* name,
                                GError**, gpointer data) {
        auto* self = static_cast<FakeSecretService*>(data);
        std::string property = name;
        if (property == "Collections") return pathsVariant({kCollectionPath});
        if (property == "Items") return pathsVariant(self->matching({}));
        if (property == "Locked") return g_variant_new_boolean(FALSE);
        auto item = self->items_.find(path);
        if (property == "Attributes")
            return attributesVariant(item != self->items_.end() ? item->second.attributes
                                                                : std::map<std::string, std::string>{});
        if (property == "Label")
            return g_variant_new_string(item != self->items_.end() ? item->second.label.c_str() : "Login");
        return nullptr;
    }

    Mode mode_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<guint> registrations_;
    std::map<std::string, guint> registrationByPath_;
    std::map<std::string, Item> items_;
    int lastItem_ = 0;
    bool owned_ = false;
};

TEST(SecureStorage, AServiceThatNeverAnswersIsGivenUpOnAfterTheTimeout) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    FakeSecretService silent(FakeSecretService::Mode::silent);
    if (!silent.owned()) GTEST_SKIP() << "a Secret Service already owns its name on this bus";
    // Virtual time: the time-out fires as soon as nothing else is ready, so without it the probe
    // would wait until the hang guard of real time ends the test.
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    SecureStorage& storage = SecureStorage::builtIn();
    EXPECT_FALSE(base::runTask(storage.probe(), kHangGuard));
    expectEveryCallRefused(storage);
}

TEST(SecureStorage, SecretsAreStoredReadAndDeletedUnderTheProgramsSchema) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    FakeSecretService keyring(FakeSecretService::Mode::answering);
    if (!keyring.owned()) GTEST_SKIP() << "a Secret Service already owns its name on this bus";
    SecureStorage& storage = SecureStorage::builtIn();
    ASSERT_TRUE(base::runTask(storage.probe(), kHangGuard));
    auto readBack = [&](const std::string& key) {
        auto read = base::runTask(storage.read(key), kHangGuard);
        EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error().message);
        return read.ok() ? read.value() : std::nullopt;
    };
    auto succeeded = [](const base::Status& status) {
        return status.ok() ? std::string("ok") : status.error().message;
    };

    EXPECT_EQ(readBack("store.token"), std::nullopt);
    EXPECT_EQ(succeeded(base::runTask(storage.write("store.token", "first"), kHangGuard)), "ok");
    EXPECT_EQ(succeeded(base::runTask(storage.write("store.token", "second"), kHangGuard)), "ok");
    const std::string unusual = "p\u00e4ss \"w\u00f6rd\" {\n}";
    EXPECT_EQ(succeeded(base::runTask(storage.write("play.key", unusual), kHangGuard)), "ok");
    EXPECT_EQ(keyring.secretsByKey(),
              (std::map<std::string, std::string>{{"play.key", unusual}, {"store.token", "second"}}));
    auto [label, attributes] = keyring.itemFor("store.token");
    EXPECT_EQ(label, "Corvane: store.token");
    EXPECT_EQ(attributes["xdg:schema"], SecureStorage::kSchemaName);
    EXPECT_EQ(readBack("store.token"), "second");
    EXPECT_EQ(readBack("play.key"), unusual);

    EXPECT_EQ(succeeded(base::runTask(storage.remove("store.token"), kHangGuard)), "ok");
    EXPECT_EQ(readBack("store.token"), std::nullopt);
    EXPECT_EQ(succeeded(base::runTask(storage.remove("store.token"), kHangGuard)), "ok")
        << "deleting nothing is no failure";
    EXPECT_EQ(keyring.secretsByKey(), (std::map<std::string, std::string>{{"play.key", unusual}}));
}

// The engine keeps its secrets through the same client, under the schema its earlier keyring
// client wrote: what that client stored is read back, and what is written now it would read.
TEST(SecureStorage, TheEnginesKeyringKeepsItsOwnSchema) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs a private session bus (the tests run under dbus-run-session)";
    FakeSecretService keyring(FakeSecretService::Mode::answering);
    if (!keyring.owned()) GTEST_SKIP() << "a Secret Service already owns its name on this bus";
    keyring.seed({{"xdg:schema", "app.talvo.RyxSyncVault"}, {"name", "ryx_sync_install_key.shop"}},
                 "RYX Sync ryx_sync_install_key.shop", "c2VlZA==");
    keyring.seed({{"xdg:schema", SecureStorage::kSchemaName}, {"key", "talvo_session"}}, "Corvane: talvo_session",
                 "the IDE's own");
    std::shared_ptr<talvoapps::RyxSecureStorage> engine = corvane::engineKeyring();

    EXPECT_EQ(base::runTask(engine->read("ryx_sync_install_key.shop"), kHangGuard), "c2VlZA==");
    EXPECT_EQ(base::runTask(engine->read("talvo_session"), kHangGuard), std::nullopt)
        << "the IDE's secrets are not the engine's";
    base::runTask(engine->write("talvo_session", "token"), kHangGuard);
    auto [label, attributes] = keyring.itemFor("talvo_session", "name");
    EXPECT_EQ(label, "RYX Sync talvo_session");
    EXPECT_EQ(attributes["xdg:schema"], "app.talvo.RyxSyncVault");
    EXPECT_EQ(keyring.valueFor("talvo_session", "name"), "token");
    EXPECT_EQ(keyring.valueFor("talvo_session", "key"), "the IDE's own");
    base::runTask(engine->remove("talvo_session"), kHangGuard);
    EXPECT_EQ(keyring.valueFor("talvo_session", "name"), std::nullopt);
    EXPECT_EQ(keyring.valueFor("talvo_session", "key"), "the IDE's own");

    // Installed, it is what the engine's keyring hook gives.
    auto& platform = talvoapps::RyxSecureStorage::platform();
    base::Hook<std::shared_ptr<talvoapps::RyxSecureStorage>()>::Override restore = platform.scoped(platform.get());
    corvane::installEngineKeyring();
    EXPECT_EQ(talvoapps::RyxSecureStorage::platform()(), engine);
}

TEST(SecureStorage, AnEmptyKeyIsRefusedBeforeTheKeyringIsAsked) {
    auto read = base::runTask(SecureStorage::builtIn().read(""), kHangGuard);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, "A secret needs a key.");
}

} // namespace
