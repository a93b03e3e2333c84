#pragma once

// Crypto over libsodium (and OpenSSL's libcrypto for SHA-1 and MD5, which libsodium lacks): secure random
// bytes, SHA-256 and SHA-1 digests, Ed25519 keys and signatures, XChaCha20-Poly1305 sealing, and
// base64url text. Byte strings are `std::string`s holding raw bytes.
//
// Every function may be called from any thread. libsodium is initialised on first use; a system
// without a usable random source is a `base::Exception`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// `count` bytes from the system's cryptographically secure random source.
std::string randomBytes(std::size_t count);
/// A uniformly drawn number in [0, upperBound) from the secure source; 0 for an upper bound of 0.
std::uint32_t randomBelow(std::uint32_t upperBound);

/// The 32-byte SHA-256 digest of `data`.
std::string sha256(std::string_view data);
/// The lower-case hexadecimal form of raw bytes, two digits a byte.
std::string hexOf(std::string_view bytes);
/// The lower-case hexadecimal SHA-256 of `data`.
inline std::string sha256Hex(std::string_view data) { return hexOf(sha256(data)); }

/// A SHA-256 digest fed in pieces (a large file read a piece at a time).
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void update(std::string_view bytes);
    /// The 32-byte digest of everything fed; the digest takes no more pieces after it.
    std::string finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};
/// The 20-byte SHA-1 digest of `data` (for name-based UUIDs, never for security).
std::string sha1(std::string_view data);

/// The MD5 digest of `data` as 32 lower-case hexadecimal digits: a file checksum a store asks
/// for (App Store screenshots), never a security measure.
std::string md5Checksum(std::string_view data);

/// 16 bytes written as a lower-case UUID text, 8-4-4-4-12 hexadecimal digits.
std::string uuidText(std::string_view sixteenBytes);
/// A random (version 4) UUID text.
std::string uuidV4();

/// An Ed25519 key pair. The 32-byte seed is what is stored; the rest derives from it.
struct Ed25519Key {
    static constexpr std::size_t kSeedBytes = 32;
    static constexpr std::size_t kPublicBytes = 32;
    static constexpr std::size_t kSignatureBytes = 64;

    std::string seed;      // 32 bytes
    std::string publicKey; // 32 bytes
    std::string secretKey; // 64 bytes, libsodium's form (seed and public key)

    /// A new random key pair.
    static Ed25519Key generate();
    /// The key pair of a 32-byte seed; none when `seed` has another length.
    static std::optional<Ed25519Key> fromSeed(std::string_view seed);

    /// The 64-byte detached signature of `message`.
    std::string sign(std::string_view message) const;
};

/// Whether `signature` (64 bytes) is a valid Ed25519 signature of `message` by `publicKey` (32 bytes).
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

/// XChaCha20-Poly1305 (IETF) with a 32-byte key and a 24-byte nonce.
struct XChaCha20Poly1305 {
    static constexpr std::size_t kKeyBytes = 32;
    static constexpr std::size_t kNonceBytes = 24;
    static constexpr std::size_t kTagBytes = 16;

    /// The ciphertext followed by the 16-byte tag. Key and nonce lengths are checked by assertion.
    static std::string seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                            std::string_view associatedData);
    /// The plaintext, or none when the tag does not verify (a wrong key, nonce, data or ciphertext).
    static std::optional<std::string> open(std::string_view key, std::string_view nonce,
                                           std::string_view ciphertextAndTag, std::string_view associatedData);
};

/// Standard Base64 (RFC 4648 section 4) with "=" fill.
std::string b64(std::string_view bytes);
/// Decodes standard Base64 with its "=" fill; none for any other text (white space included).
std::optional<std::string> unb64(std::string_view text);

/// Base64url (RFC 4648 section 5) without "=" padding.
std::string b64u(std::string_view bytes);
/// Decodes base64url: "=" is added until the length is a multiple of 4 (padded text is accepted as
/// it is). None for malformed text.
std::optional<std::string> unb64u(std::string_view text);

} // namespace base
