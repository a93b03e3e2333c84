#pragma once

// SecureStorage: secrets kept in the login keyring, by key.
//
// The built-in store speaks to the freedesktop Secret Service on the session bus through
// libsecret, under a schema of this program's own ("dev.corvane.Corvane.Secret", one attribute
// "key"). Before each call it probes whether a Secret Service answers; without one the call
// fails with `kUnavailableMessage` instead of waiting on a bus that has no keyring. Values are
// never logged. The program's one libsecret client: a store under another schema (the engine's,
// `engine_keyring.h`) is the same client with that schema. Main-thread only.

#include "base/error.h"
#include "base/task.h"
#include "corvane/platform/platform_service.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class SecureStorage : public PlatformService<SecureStorage> {
public:
    /// Where a store keeps its secrets in the keyring: the schema's name, the one attribute whose
    /// value is the secret's key, and the label the keyring shows for it (this text, then the key).
    /// Secrets stored earlier are found again only under the same schema name and attribute.
    struct Schema {
        std::string name;
        std::string attribute;
        std::string labelPrefix;
    };
    static constexpr const char* kSchemaName = "dev.corvane.Corvane.Secret";
    static constexpr const char* kUnavailableMessage =
        "The login keyring is not available: no Secret Service answers on the session bus.";
    /// The longest a probe waits for the Secret Service.
    static constexpr base::Duration kProbeTimeout = std::chrono::seconds(3);
    /// The longest a call waits: the keyring may first ask the person to unlock it.
    static constexpr base::Duration kCallTimeout = std::chrono::minutes(2);

    virtual ~SecureStorage();

    /// Whether a Secret Service answers on the session bus; false, never a hang, without one.
    virtual base::Task<bool> probe() = 0;
    /// The secret stored under `key`, or none when there is none.
    virtual base::Task<base::Result<std::optional<std::string>>> read(std::string key) = 0;
    /// Stores `value` under `key`, replacing an earlier one.
    virtual base::Task<base::Status> write(std::string key, std::string value) = 0;
    /// Deletes the secret under `key`; a missing one is no failure.
    virtual base::Task<base::Status> remove(std::string key) = 0;

    /// The libsecret store of the process, under the program's own schema (`kSchemaName`, "key",
    /// labels "Corvane: KEY").
    static SecureStorage& builtIn();
    /// A libsecret store under `schema`, probing and timing out as the built-in one does.
    static std::unique_ptr<SecureStorage> libsecret(Schema schema);
};

} // namespace corvane
