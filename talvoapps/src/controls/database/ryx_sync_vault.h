#pragma once

// The install-key vault: keeps each app id's sync install key (its 32-byte Ed25519 seed) in the
// login keyring when a D-Bus probe finds the keyring there and unlocked, and otherwise in
// "ryx_sync_vault.json" in the application-support folder, readable by the owner only.
//
// The keyring store and the network layer's keyring check are hooks, so tests and the platform
// layer fill them in. UI thread only.

#include "talvoapps/src/controls/device/secure_storage.h"

#include "base/hook.h"
#include "base/task.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ryx_sync {
class SyncInstallKey;
}

namespace talvoapps {

/// Sets a file's mode to owner read and write; whether that worked.
bool ownerOnly(const std::filesystem::path& path);

class SecureRyxSyncVault {
public:
    static constexpr std::string_view kFileName = "ryx_sync_vault.json";

    /// The keyring store (`RyxSecureStorage::platform` by default) and the keyring check
    /// (`NetworkManager::keyringUsable`).
    static base::Hook<std::shared_ptr<RyxSecureStorage>()>& storage();
    static base::Hook<base::Task<bool>()>& keyringUsable();
    /// Forgets that the fallback warning was given (tests).
    static void resetWarning();

    SecureRyxSyncVault();

    base::Task<std::optional<std::string>> read(std::string name);
    base::Task<void> write(std::string name, std::string value);

private:
    using Entries = std::map<std::string, std::string>;
    static Entries load();
    static void save(Entries entries, const std::string& name, const std::string& value);
    static std::filesystem::path file();
    static void warn(std::string_view cause);

    std::shared_ptr<RyxSecureStorage> storage_;
};

/// The vault entry of an app id's install key.
std::string installVaultKey(std::string_view appId);
/// The install key of an app id: read from the vault, or made and stored there.
base::Task<ryx_sync::SyncInstallKey> installKey(SecureRyxSyncVault& vault, std::string appId);

} // namespace talvoapps
