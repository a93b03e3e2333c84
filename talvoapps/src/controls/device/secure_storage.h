#pragma once

// The platform's secure storage of named texts: the login keyring through the freedesktop Secret
// Service (libsecret), and the probe that tells whether that keyring is there and unlocked. The
// app database's install-key vault and the network layer's keyring check use them. UI thread only.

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
    virtual ~RyxSecureStorage();
    virtual base::Task<std::optional<std::string>> read(std::string name) = 0;
    virtual base::Task<void> write(std::string name, std::string value) = 0;
    /// Deletes an entry; an absent one is no failure. The default cannot and says so.
    virtual base::Task<void> remove(std::string name);
    /// The login keyring through the Secret Service.
    static std::shared_ptr<RyxSecureStorage> secretService();
};

/// Asks the freedesktop Secret Service on the session bus whether the default collection is
/// unlocked: true (unlocked), false (locked) or none (no bus, no service, no answer in time).
base::Task<std::optional<bool>> linuxKeyringUnlocked(std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace talvoapps
