#pragma once

// A secret store held in memory, for tests: entries in a map the test can look into.

#include "talvo_core/src/project/secret_store.h"

#include <map>
#include <optional>
#include <string>

namespace talvo_core::testing {

class MemorySecretStore final : public SecretStore {
public:
    std::map<std::string, std::string> entries;

    base::Task<std::optional<std::string>> get(std::string name) override {
        auto it = entries.find(name);
        co_return it == entries.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    base::Task<void> put(std::string name, std::string value) override {
        entries[name] = value;
        co_return;
    }
    base::Task<void> remove(std::string name) override {
        entries.erase(name);
        co_return;
    }
};

} // namespace talvo_core::testing
