#pragma once

// FileSecretStore: the secret store kept in one JSON file readable by the user only. For now it
// knows only where its file lies; reading and writing secrets arrive with the secret store itself.

#include <string>

namespace talvo_core {

class FileSecretStore {
public:
    explicit FileSecretStore(std::string path) : m_path(std::move(path)) {}
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace talvo_core
