#pragma once

// SecretStore: named text entries kept for the user (store keys and tokens, the preview account's
// token, the install id). Every operation completes asynchronously; callers wait for it.

#include "base/task.h"

#include <optional>
#include <string>

namespace talvo_core {

class SecretStore {
public:
    virtual ~SecretStore();

    /// The entry's text, or none when it is absent.
    virtual base::Task<std::optional<std::string>> get(std::string name) = 0;
    /// Sets the entry. Fails when it cannot be kept; nothing is lost then.
    virtual base::Task<void> put(std::string name, std::string value) = 0;
    /// Removes the entry (removing an absent one is no failure).
    virtual base::Task<void> remove(std::string name) = 0;
};

} // namespace talvo_core
