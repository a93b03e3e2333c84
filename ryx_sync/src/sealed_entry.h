#pragma once

// Sealed entries: an entry's operations encrypted and authenticated with XChaCha20-Poly1305 under
// the app data key, so that the sync server relays entries it cannot read. The number and stamp
// stay readable; with the app, database, author and key id they are bound to the ciphertext as
// associated data, so a sealed entry moved anywhere else fails authentication.
//
// Sealing is synchronous: one entry costs microseconds.

#include "base/error.h"
#include "base/value.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ryx_sync {

class SyncDataKey;

/// A sealed entry that cannot be opened; its text form is "SyncSealError: " + the message.
class SyncSealError : public base::Exception {
public:
    explicit SyncSealError(const std::string& message);
    ~SyncSealError() override;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

using SyncDataKeys = std::map<std::int64_t, SyncDataKey>;

/// "ryx-sync/2 entry\n" + app + "\n" + database + "\n" + author + "\n" + n + "\n" + stamp + "\n" + kid.
std::string syncEntryAad(std::string_view appId, std::string_view database, std::string_view author, std::int64_t n,
                         std::string_view stamp, std::int64_t kid);

/// {"v", "n", "h", "kid", "x"} of an entry's JSON form. Throws `SyncFormatError` when the entry has
/// no integer "n" or no text "h".
base::Value sealEntry(const base::Value& entry, const SyncDataKey& key, std::string_view appId, std::string_view author,
                      std::string_view database);
/// The plain entry {"v", "n", "h", "ops"}. Throws `SyncSealError` or `SyncFormatError`.
base::Value openEntry(const base::Value& sealed, const SyncDataKeys& keys, std::string_view appId,
                      std::string_view author, std::string_view database);

bool isSealedEntry(const base::Value& entry);
/// Checks the plain members of a sealed entry; throws `SyncFormatError` ("sealed entry: kid", ...).
void checkSealedHeader(const base::Value& sealed);

} // namespace ryx_sync
