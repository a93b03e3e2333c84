#pragma once

// The platform's secure storage of named texts, as the engine sees it: the interface the app
// database's install-key vault and the network layer's sign-ins keep their secrets through, the
// hook the host fills in with its keyring client at start, and the D-Bus probe that tells whether
// the login keyring is there and unlocked. UI thread only.

#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

/// The platform's secure storage of named texts (the login keyring through the Secret Service).
/// A failure throws with the platform's text; one holding "-34018" means a missing entitlement.
class RyxSecureStorage {
public:
    /// The keyring schema the engine's secrets are kept under: its name, the attribute holding a
    /// secret's name, and the label the keyring shows (this text, then the name). Secrets stored
    /// earlier are found only under these, so they never change.
    static constexpr const char* kSchemaName = "app.talvo.RyxSyncVault";
    static constexpr const char* kNameAttribute = "name";
    static constexpr const char* kLabelPrefix = "RYX Sync ";
    /// What a storage says when no keyring client is installed.
    static constexpr const char* kUnavailableMessage = "no keyring client is installed";

    virtual ~RyxSecureStorage();
    virtual base::Task<std::optional<std::string>> read(std::string name) = 0;
    virtual base::Task<void> write(std::string name, std::string value) = 0;
    /// Deletes an entry; an absent one is no failure. The default cannot and says so.
    virtual base::Task<void> remove(std::string name);

    /// The platform's keyring under the schema above, as the host installs it (the IDE installs
    /// its libsecret client at start). By default a storage whose every call fails with
    /// `kUnavailableMessage`, as in the engine's tools.
    static base::Hook<std::shared_ptr<RyxSecureStorage>()>& platform();
};

/// Asks the freedesktop Secret Service on the session bus whether the default collection is
/// unlocked: true (unlocked), false (locked) or none (no bus, no service, no answer in time).
base::Task<std::optional<bool>> linuxKeyringUnlocked(std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace talvoapps
