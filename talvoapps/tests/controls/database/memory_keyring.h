#pragma once

// MemoryKeyring: a login keyring held in memory, for tests that need install keys.

#include "base/task.h"
#include "talvoapps/src/controls/database/ryx_sync_vault.h"

#include <map>
#include <optional>
#include <string>

namespace talvoapps::testing {

class MemoryKeyring final : public RyxSecureStorage {
public:
    std::map<std::string, std::string> entries;
    base::Task<std::optional<std::string>> read(std::string name) override {
        auto it = entries.find(name);
        co_return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> write(std::string name, std::string value) override {
        entries[name] = std::move(value);
        co_return;
    }
};

} // namespace talvoapps::testing
