#pragma once

// FileSecretStore: the secret store kept in one JSON file readable by the user only. For now it
// knows only where its file lies; reading and writing secrets arrive with the secret store itself.

#include <string>

namespace talvo_core {

class FileSecretStore {
public:
    explicit FileSecretStore(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace talvo_core
