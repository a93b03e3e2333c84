#pragma once

// The engine's keyring: the program's libsecret client (`SecureStorage`) under the engine's own
// schema ("app.talvo.RyxSyncVault", attribute "name", labels "RYX Sync NAME"), behind the engine's
// storage interface. The app database's install keys and the previewed apps' sign-ins stored by
// earlier runs are found under that schema. Main-thread only.

#include <memory>

namespace talvoapps {
class RyxSecureStorage;
}

namespace corvane {

/// The process's engine keyring; a failure throws with the keyring's sentence.
std::shared_ptr<talvoapps::RyxSecureStorage> engineKeyring();

/// Makes `engineKeyring()` the engine's platform keyring (`RyxSecureStorage::platform`).
void installEngineKeyring();

} // namespace corvane
