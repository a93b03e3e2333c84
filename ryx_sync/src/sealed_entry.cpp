#include "ryx_sync/src/sealed_entry.h"

#include "base/crypto.h"
#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"
#include "ryx_sync/src/sync_data_key.h"

namespace ryx_sync {

namespace {

using Aead = base::XChaCha20Poly1305;

} // namespace

SyncSealError::SyncSealError(const std::string& message)
    : base::Exception("SyncSealError: " + message), message_(message) {}

SyncSealError::~SyncSealError() = default;

std::string syncEntryAad(std::string_view appId, std::string_view database, std::string_view author, std::int64_t n,
                         std::string_view stamp, std::int64_t kid) {
    std::string aad = "ryx-sync/2 entry\n";
    aad.append(appId).append("\n").append(database).append("\n").append(author).append("\n");
    aad.append(std::to_string(n)).append("\n").append(stamp).append("\n").append(std::to_string(kid));
    return aad;
}

bool isSealedEntry(const base::Value& entry) { return entry.contains("x"); }

base::Value sealEntry(const base::Value& entry, const SyncDataKey& key, std::string_view appId, std::string_view author,
                      std::string_view database) {
    base::Value n = entry.get("n");
    base::Value h = entry.get("h");
    if (!n.isInt() || !h.isString()) throw SyncFormatError("an entry to seal needs an integer n and a text h");
    std::string nonce = base::randomBytes(Aead::kNonceBytes);
    std::string plaintext = base::dumpJson(base::Value::map({{"ops", entry.get("ops")}}));
    std::string aad = syncEntryAad(appId, database, author, n.asInt(), h.asString(), key.kid());
    std::string sealed = Aead::seal(key.key(), nonce, plaintext, aad);
    return base::Value::map(
        {{"v", entry.get("v")}, {"n", n}, {"h", h}, {"kid", key.kid()}, {"x", base::b64u(nonce + sealed)}});
}

void checkSealedHeader(const base::Value& sealed) {
    if (sealed.contains("ops")) throw SyncFormatError("sealed entry: ops");
    if (!sealed.get("v").isInt()) throw SyncFormatError("sealed entry: v");
    base::Value n = sealed.get("n");
    if (!n.isInt() || n.asInt() <= 0) throw SyncFormatError("sealed entry: n");
    if (!sealed.get("h").isString()) throw SyncFormatError("sealed entry: h");
    base::Value kid = sealed.get("kid");
    if (!kid.isInt() || kid.asInt() < 1 || kid.asInt() > SyncDataKey::kMaxKid)
        throw SyncFormatError("sealed entry: kid");
    base::Value x = sealed.get("x");
    std::optional<std::string> bytes = x.isString() ? base::unb64u(x.asString()) : std::nullopt;
    if (!bytes || bytes->size() < Aead::kNonceBytes + Aead::kTagBytes) throw SyncFormatError("sealed entry: x");
}

base::Value openEntry(const base::Value& sealed, const SyncDataKeys& keys, std::string_view appId,
                      std::string_view author, std::string_view database) {
    checkSealedHeader(sealed);
    std::int64_t kid = sealed.get("kid").asInt();
    auto key = keys.find(kid);
    if (key == keys.end()) throw SyncSealError("no data key " + std::to_string(kid));
    std::string bytes = *base::unb64u(sealed.get("x").asString());
    std::string_view view = bytes;
    std::string aad = syncEntryAad(appId, database, author, sealed.get("n").asInt(), sealed.get("h").asString(), kid);
    std::optional<std::string> plaintext =
        Aead::open(key->second.key(), view.substr(0, Aead::kNonceBytes), view.substr(Aead::kNonceBytes), aad);
    if (!plaintext) throw SyncSealError("a sealed entry failed authentication");
    base::Result<base::Value> payload = base::parseJson(*plaintext);
    if (!payload.ok()) throw SyncFormatError("sealed entry: the payload is not JSON");
    if (!payload->isMap() || !payload->get("ops").isList())
        throw SyncFormatError("sealed entry: the payload has no ops");
    return base::Value::map(
        {{"v", sealed.get("v")}, {"n", sealed.get("n")}, {"h", sealed.get("h")}, {"ops", payload->get("ops")}});
}

} // namespace ryx_sync
