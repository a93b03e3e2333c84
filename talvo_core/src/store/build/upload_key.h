#pragma once

// The Android upload keystore, as the store build signs with it and the store keys keep it.

#include <string>

namespace talvo_core {

/// The keystore file, the key's alias, and the one password of store and key.
struct AndroidUploadKey {
    std::string path;
    std::string alias;
    std::string password;
    bool operator==(const AndroidUploadKey&) const = default;
};

} // namespace talvo_core
