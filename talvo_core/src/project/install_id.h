#pragma once

// InstallId: this computer's stable random identifier, kept in the secret store under
// "install_uuid", and the random version 4 UUIDs that name new apps, linked apps and messages.

#include "base/task.h"

#include <string>
#include <string_view>

namespace talvo_core {

class SecretStore;

class InstallId {
public:
    static constexpr std::string_view kEntry = "install_uuid";

    explicit InstallId(SecretStore& store) : store_(store) {}

    /// The kept id; a missing or empty one is replaced by a new one.
    base::Task<std::string> getOrCreate();
    /// A new random UUID, lower case, 8-4-4-4-12, from the system's secure random source.
    static std::string mintUuidV4();

private:
    SecretStore& store_;
};

} // namespace talvo_core
