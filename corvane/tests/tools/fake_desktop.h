#pragma once

// FakeDesktop: the desktop services with the model library's path and the memory size set by the
// test, and nothing else.

#include "corvane/platform/desktop.h"
#include "talvo_core/src/project/file_secret_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

class FakeDesktop final : public Desktop {
public:
    std::string library = "/nowhere/lib/corvane_llama.so";
    std::optional<std::int64_t> memory;

    std::unique_ptr<talvo_core::FileSecretStore> secrets() const override { return nullptr; }
    base::Task<void> openUrl(std::string, UrlSource) const override { co_return; }
    std::string installCommand(const std::string&, const std::string&) const override { return {}; }
    std::string llamaLibrary() const override { return library; }
    base::Task<std::optional<std::int64_t>> memoryBytes() const override { co_return memory; }
    base::Task<std::string> firewallHint(int) const override { co_return std::string(); }
};

} // namespace corvane::testing
