/*
 * Wraps libcrypto digests and libsodium's random, signing, sealing and Base64 functions so that
 * they take and return strings of bytes. Each function that calls libsodium runs ensureSodium
 * first, so callers need no set-up step. A digest or random source that fails throws, while input
 * that does not verify or decode is reported through the return value. UUIDs and new keys are
 * built on randomBytes.
 */
#include "base/crypto.h"

#include "base/error.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cassert>
#include <memory>

namespace base {

namespace {

void ensureSodium() {
    // sodium_init returns 1 when the library was already initialised, so only a negative value is
    // a failure. The static keeps the first result, and a failure makes each later call throw as
    // well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw Exception("The system's secure random source could not be opened.");
}

const unsigned char* bytesOf(std::string_view data) { return reinterpret_cast<const unsigned char*>(data.data()); }

unsigned char* bytesOf(std::string& data) { return reinterpret_cast<unsigned char*>(data.data()); }

} // namespace

std::string randomBytes(std::size_t count) {
    ensureSodium();
    std::string bytes(count, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

std::uint32_t randomBelow(std::uint32_t upperBound) {
    ensureSodium();
    // A plain remainder of a random word would favour some values; randombytes_uniform avoids that
    // bias.
    return upperBound == 0 ? 0 : randombytes_uniform(upperBound);
}

// SHA-256 goes through libcrypto, which uses the processor's SHA instructions where it has them.
struct Sha256Digest::Context {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> evp{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Digest::Sha256Digest() : context_(std::make_unique<Context>()) {
    // If this throws, the already constructed context_ member still frees whatever was allocated.
    if (!context_->evp || EVP_DigestInit_ex(context_->evp.get(), EVP_sha256(), nullptr) != 1)
        throw Exception("The SHA-256 digest could not be computed.");
}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()) != 1)
        throw Exception("The SHA-256 digest could not be computed.");
}

std::string Sha256Digest::finish() {
    std::string digest(32, '\0');
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->evp.get(), bytesOf(digest), &length) != 1 || length != 32)
        throw Exception("The SHA-256 digest could not be computed.");
    return digest;
}

std::string sha256(std::string_view data) {
    Sha256Digest digest;
    digest.update(data);
    return digest.finish();
}

std::string sha1(std::string_view data) {
    std::string digest(20, '\0');
    unsigned int length = 0;
    // The one-shot call manages its own context. The buffer must already have the digest's full
    // size, as the library writes straight into it.
    if (EVP_Digest(data.data(), data.size(), bytesOf(digest), &length, EVP_sha1(), nullptr) != 1 || length != 20)
        throw Exception("The SHA-1 digest could not be computed.");
    return digest;
}

std::string md5Checksum(std::string_view data) {
    std::string digest(16, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), bytesOf(digest), &length, EVP_md5(), nullptr) != 1 || length != 16)
        throw Exception("The MD5 checksum could not be computed.");
    return hexOf(digest);
}

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The unsigned type keeps the shift from giving a negative index for bytes above 0x7F: 0xAF
    // gives 10 and 15, written "af".
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

std::string uuidText(std::string_view sixteenBytes) {
    assert(sixteenBytes.size() == 16 && "a UUID is 16 bytes");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    // The second bound matters where assertions are compiled out: a short input then gives a short
    // text instead of a read past its end.
    for (std::size_t i = 0; i < 16 && i < sixteenBytes.size(); ++i) {
        // A dash goes before bytes 4, 6, 8 and 10; 32 digits and 4 dashes make the 36 characters
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        auto byte = static_cast<unsigned char>(sixteenBytes[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::string uuidV4() {
    std::string bytes = randomBytes(16);
    // The high half of byte 6 holds the version: 0xFF becomes 0x4F, so the third group starts with
    // 4.
    bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x40);
    // The top two bits of byte 8 hold the variant: 0xFF becomes 0xBF, so the fourth group starts
    // with 8, 9, a or b.
    bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    return uuidText(bytes);
}

// The seed has exactly the length fromSeed requires, so its length check cannot leave the optional
// empty.
Ed25519Key Ed25519Key::generate() { return *fromSeed(randomBytes(kSeedBytes)); }

std::optional<Ed25519Key> Ed25519Key::fromSeed(std::string_view seed) {
    if (seed.size() != kSeedBytes) return std::nullopt;
    ensureSodium();
    Ed25519Key key;
    key.seed = std::string(seed);
    key.publicKey.assign(crypto_sign_ed25519_PUBLICKEYBYTES, '\0');
    key.secretKey.assign(crypto_sign_ed25519_SECRETKEYBYTES, '\0');
    if (crypto_sign_ed25519_seed_keypair(bytesOf(key.publicKey), bytesOf(key.secretKey), bytesOf(seed)) != 0)
        return std::nullopt;
    return key;
}

std::string Ed25519Key::sign(std::string_view message) const {
    ensureSodium();
    std::string signature(crypto_sign_ed25519_BYTES, '\0');
    crypto_sign_ed25519_detached(bytesOf(signature), nullptr, bytesOf(message), message.size(), bytesOf(secretKey));
    return signature;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
    // libsodium gets bare pointers and reads fixed sizes from them, so the lengths must be checked
    // first.
    if (publicKey.size() != Ed25519Key::kPublicBytes || signature.size() != Ed25519Key::kSignatureBytes) return false;
    ensureSodium();
    return crypto_sign_ed25519_verify_detached(bytesOf(signature), bytesOf(message), message.size(),
                                               bytesOf(publicKey)) == 0;
}

std::string XChaCha20Poly1305::seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                    std::string_view associatedData) {
    // The caller must not use the same nonce twice with one key, as that breaks the cipher's
    // secrecy and its tag.
    assert(key.size() == kKeyBytes && nonce.size() == kNonceBytes);
    ensureSodium();
    // The ciphertext is as long as the plaintext, so 5 bytes seal to 21. The associated data is
    // covered by the tag but not stored, and open needs the same bytes again.
    std::string out(plaintext.size() + kTagBytes, '\0');
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytesOf(out), &length, bytesOf(plaintext), plaintext.size(),
                                               bytesOf(associatedData), associatedData.size(), nullptr, bytesOf(nonce),
                                               bytesOf(key));
    out.resize(length);
    return out;
}

std::optional<std::string> XChaCha20Poly1305::open(std::string_view key, std::string_view nonce,
                                                   std::string_view ciphertextAndTag, std::string_view associatedData) {
    // The tag length check also protects the subtraction below, which would wrap for shorter
    // input. Exactly 16 bytes is an empty plaintext with its tag.
    if (key.size() != kKeyBytes || nonce.size() != kNonceBytes || ciphertextAndTag.size() < kTagBytes)
        return std::nullopt;
    ensureSodium();
    std::string out(ciphertextAndTag.size() - kTagBytes, '\0');
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytesOf(out), &length, nullptr, bytesOf(ciphertextAndTag),
                                                   ciphertextAndTag.size(), bytesOf(associatedData),
                                                   associatedData.size(), bytesOf(nonce), bytesOf(key)) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

namespace {

std::string encodeBase64(std::string_view bytes, int variant) {
    ensureSodium();
    // The macro counts the terminating zero: 3 bytes need 4 characters plus 1.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytesOf(bytes), bytes.size(), variant);
    text.resize(text.size() - 1); // the terminating zero
    return text;
}

// The bytes of the whole of `text`, or none when any of it is not of the variant's alphabet and fill.
std::optional<std::string> decodeBase64(std::string_view text, int variant) {
    ensureSodium();
    if (text.size() % 4 != 0) return std::nullopt;
    // An upper bound, since fill shortens the result: "TQ==" reserves 3 bytes and decodes to 1.
    std::string bytes(text.size() / 4 * 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the library can stop at a foreign character and still report success,
    // so the end is compared as well. The null argument means that no characters are skipped.
    if (sodium_base642bin(bytesOf(bytes), bytes.size(), text.data(), text.size(), nullptr, &length, &end, variant) !=
            0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

} // namespace

std::string b64(std::string_view bytes) { return encodeBase64(bytes, sodium_base64_VARIANT_ORIGINAL); }

std::optional<std::string> unb64(std::string_view text) { return decodeBase64(text, sodium_base64_VARIANT_ORIGINAL); }

std::string b64u(std::string_view bytes) { return encodeBase64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING); }

std::optional<std::string> unb64u(std::string_view text) {
    // "TQ" becomes "TQ==". A length such as 5 gets three fill characters, which the decoder
    // refuses. The padded variant is used below because the fill is now present.
    std::string padded(text);
    while (padded.size() % 4 != 0) padded += '=';
    return decodeBase64(padded, sodium_base64_VARIANT_URLSAFE);
}

} // namespace base
