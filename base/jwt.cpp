/*
 * Signs compact tokens with a private key read from PEM, and checks such tokens against a public
 * key. `fromPem` loads the key through `readPem`, tests it with `fitsAlgorithm` and keeps it, so
 * `sign` and `signature` do no parsing; `jwtVerify` reads its key on each call. OpenSSL handles
 * ECDSA signatures in DER while tokens carry bare R and S, so `joseFromDer` converts on the way
 * out and `derFromJose` on the way in; RSA signatures pass unchanged. The helpers return null,
 * empty or false on bad input, except `joseFromDer`, which throws.
 */
#include "base/jwt.h"

#include "base/crypto.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>

namespace base {

namespace {

// The width of the private number, of each point coordinate, and of R and S in a token.
constexpr std::size_t kCoordinateBytes = 32; // P-256

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

// One DER element after another: the tag, then the contents of a definite length.
class DerReader {
public:
    // The reader only views the bytes, so the buffer must outlive it and every span it hands out.
    explicit DerReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
    bool atEnd() const { return bytes_.empty(); }
    // At the end this gives 0, so a test for an optional tag simply fails there.
    unsigned char peek() const { return bytes_.empty() ? 0 : bytes_[0]; }
    /// The contents of the next element when it has `tag`.
    std::optional<std::span<const unsigned char>> take(unsigned char tag) {
        // A refused element leaves `bytes_` where it was; the reader moves on only after a
        // complete match.
        if (bytes_.size() < 2 || bytes_[0] != tag) return std::nullopt;
        std::size_t length = bytes_[1];
        std::size_t head = 2;
        // With the high bit set, the low seven bits count the length bytes that follow. For 0x82
        // 0x01 0x00 the count is 2, the length 256 and the head 4 bytes. A count of 0 has no
        // definite length and is refused, as is one above 2, so contents end at 65535 bytes.
        if (length & 0x80) {
            const std::size_t count = length & 0x7f;
            if (count == 0 || count > 2 || bytes_.size() < 2 + count) return std::nullopt;
            length = 0;
            for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes_[2 + i];
            head += count;
        }
        // Subtracting on the left cannot wrap, because `head` was already checked to lie within
        // `bytes_`.
        if (bytes_.size() - head < length) return std::nullopt;
        std::span<const unsigned char> contents = bytes_.subspan(head, length);
        bytes_ = bytes_.subspan(head + length);
        return contents;
    }

private:
    std::span<const unsigned char> bytes_;
};

bool sameBytes(std::span<const unsigned char> bytes, std::initializer_list<unsigned char> expected) {
    // The sizes are compared first because this form of `std::equal` would otherwise read past the
    // end of `expected`.
    return bytes.size() == expected.size() && std::equal(bytes.begin(), bytes.end(), expected.begin());
}

// A P-256 key of a PKCS#8 "PRIVATE KEY" that carries its public point, made from its numbers:
// OpenSSL's decoders take several times a signature to find their way to the same key. Any other
// form gives none, and the decoders read it.
Pkey p256FromPkcs8(std::span<const unsigned char> der) {
    DerReader outer(der);
    auto info = outer.take(0x30);
    // `atEnd` refuses bytes trailing the outer element, so such input goes to the decoders
    // instead.
    if (!info || !outer.atEnd()) return nullptr;
    DerReader fields(*info);
    auto version = fields.take(0x02);
    auto algorithm = fields.take(0x30);
    auto wrapped = fields.take(0x04);
    if (!version || !sameBytes(*version, {0}) || !algorithm || !wrapped) return nullptr;
    DerReader ids(*algorithm);
    auto keyType = ids.take(0x06);
    auto curve = ids.take(0x06);
    if (!keyType || !sameBytes(*keyType, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01}) || !curve ||
        !sameBytes(*curve, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}) || !ids.atEnd())
        return nullptr;
    DerReader inner(*wrapped);
    auto ecKey = inner.take(0x30);
    if (!ecKey || !inner.atEnd()) return nullptr;
    DerReader parts(*ecKey);
    auto ecVersion = parts.take(0x02);
    auto secret = parts.take(0x04);
    if (!ecVersion || !sameBytes(*ecVersion, {1}) || !secret || secret->size() != kCoordinateBytes) return nullptr;
    // This element is optional and its contents are not used: it is skipped when present, but a
    // damaged one still refuses the key.
    if (parts.peek() == 0xa0 && !parts.take(0xa0)) return nullptr;
    // The public point is required here. A key without it returns null, and `readPem` falls back
    // to a decoder.
    auto tagged = parts.take(0xa1);
    if (!tagged || !parts.atEnd()) return nullptr;
    DerReader point(*tagged);
    auto bits = point.take(0x03);
    // The expected size is 2 + 2 * 32 = 66 bytes: a zero, the 0x04 that marks an uncompressed
    // point, then X and Y. The push below skips the zero and passes the remaining 65 bytes.
    if (!bits || bits->size() != 2 + 2 * kCoordinateBytes || (*bits)[0] != 0 || (*bits)[1] != 0x04) return nullptr;

    BIGNUM* scalar = BN_bin2bn(secret->data(), static_cast<int>(secret->size()), nullptr);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    // The builder keeps references to the scalar and the point until `OSSL_PARAM_BLD_to_param`
    // copies them, so `scalar` and the DER buffer must stay alive up to that call.
    if (scalar && build && OSSL_PARAM_BLD_push_utf8_string(build, "group", "prime256v1", 0) == 1 &&
        OSSL_PARAM_BLD_push_BN(build, "priv", scalar) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(build, "pub", bits->data() + 1, bits->size() - 1) == 1)
        params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* context = params ? EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr) : nullptr;
    if (context && EVP_PKEY_fromdata_init(context) == 1 &&
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_KEYPAIR, params) != 1)
        key = nullptr;
    // Success and failure share this cleanup, since each of these calls accepts null.
    // `BN_clear_free` also wipes the private number before releasing it.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_clear_free(scalar);
    return Pkey(key);
}

// Reads a PEM key from memory. A private key's PEM block is unwrapped first; a P-256 PKCS#8 key is
// made from its numbers, and any other DER is given to a decoder narrowed to the algorithm's key type
// and the label's structure: OpenSSL 3's generic
// readers try every decoder they have and make a key that must be exported to its provider on
// first use, which costs more than ten signatures. OpenSSL's error queue is emptied either way, so
// that no later report picks up a line about the key.
Pkey readPem(std::string_view pem, bool isPrivate, JwtAlgorithm algorithm) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return nullptr;
    EVP_PKEY* key = nullptr;
    if (!isPrivate) {
        key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    } else {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* der = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &name, &header, &der, &length) == 1) {
            const std::string_view label(name);
            // An unlisted label leaves `structure` null, so no decoder is made and the result is
            // no key.
            const char* structure = label == "PRIVATE KEY"       ? "PrivateKeyInfo"
                                    : label == "EC PRIVATE KEY"  ? "type-specific"
                                    : label == "RSA PRIVATE KEY" ? "type-specific"
                                                                 : nullptr;
            const char* type = algorithm == JwtAlgorithm::es256 ? "EC" : "RSA";
            if (algorithm == JwtAlgorithm::es256 && label == "PRIVATE KEY")
                key = p256FromPkcs8(std::span<const unsigned char>(der, static_cast<std::size_t>(length))).release();
            // Built only when the direct route gave no key. The context holds the address of `key`
            // and fills it in during `OSSL_DECODER_from_data`, so `key` must outlive it.
            OSSL_DECODER_CTX* decoder =
                structure && !key
                    ? OSSL_DECODER_CTX_new_for_pkey(&key, "DER", structure, type, EVP_PKEY_KEYPAIR, nullptr, nullptr)
                    : nullptr;
            // The decoder advances `at` and `left`; `der` itself must keep its value for the wipe
            // and the free below.
            const unsigned char* at = der;
            std::size_t left = static_cast<std::size_t>(length);
            if (decoder && OSSL_DECODER_from_data(decoder, &at, &left) != 1) key = nullptr;
            OSSL_DECODER_CTX_free(decoder);
            // The buffer holds the private key unencrypted, so it is overwritten before the memory
            // goes back to the allocator.
            OPENSSL_cleanse(der, static_cast<std::size_t>(length));
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(der);
    }
    BIO_free(bio);
    ERR_clear_error();
    return Pkey(key);
}

// Whether `pem` holds a private key of any kind (for the message when it is not the one wanted).
bool otherPrivateKey(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    ERR_clear_error();
    EVP_PKEY_free(key);
    return key != nullptr;
}

// Used for signing and verifying keys alike. RS256 needs an RSA key of at least 2048 bits; ES256
// needs an EC key whose group is named `prime256v1`, so a key on another curve is refused even
// though its type matches.
bool fitsAlgorithm(EVP_PKEY* key, JwtAlgorithm algorithm) {
    if (algorithm == JwtAlgorithm::rs256) return EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_bits(key) >= 2048;
    if (EVP_PKEY_base_id(key) != EVP_PKEY_EC) return false;
    char curve[64] = {};
    std::size_t length = 0;
    const bool named = EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) == 1;
    ERR_clear_error();
    return named && std::strcmp(curve, "prime256v1") == 0;
}

// An ECDSA signature in DER (SEQUENCE of two INTEGERs) as JWS wants it: R and S, each 32 bytes
// big-endian, left-filled with zeros.
std::string joseFromDer(const std::string& der) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(der.size()));
    if (!sig) throw Exception("The ES256 signature could not be read.");
    std::string out(2 * kCoordinateBytes, '\0');
    // DER integers vary in length: a number with its top bit set takes 33 bytes, and a small one
    // may take 31. `BN_bn2binpad` writes either as exactly 32 and returns -1 if the number does
    // not fit. R and S belong to `sig`, which is therefore freed afterwards.
    const bool ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(out.data()),
                                 kCoordinateBytes) == static_cast<int>(kCoordinateBytes) &&
                    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(out.data()) + kCoordinateBytes,
                                 kCoordinateBytes) == static_cast<int>(kCoordinateBytes);
    ECDSA_SIG_free(sig);
    if (!ok) throw Exception("The ES256 signature has an unexpected size.");
    return out;
}

// The DER form of a 64-byte R‖S signature, or empty for another length.
std::string derFromJose(std::string_view jose) {
    if (jose.size() != 2 * kCoordinateBytes) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(jose.data());
    BIGNUM* r = BN_bin2bn(bytes, kCoordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + kCoordinateBytes, kCoordinateBytes, nullptr);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // `ECDSA_SIG_set0` takes ownership of `r` and `s` only when it succeeds. On failure they are
    // freed separately here; after success, freeing `sig` releases them too.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return {};
    }
    // Starting from null makes `i2d_ECDSA_SIG` allocate the buffer, which must go back through
    // `OPENSSL_free`.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (length <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
}

} // namespace

// Keeps OpenSSL types out of the header.
struct JwtSigner::Key {
    Pkey pkey;
};

Result<JwtSigner> JwtSigner::fromPem(std::string_view pem, JwtAlgorithm algorithm) {
    Pkey key = readPem(pem, true, algorithm);
    const char* wanted = algorithm == JwtAlgorithm::es256 ? "a P-256 (ES256) private key" : "an RSA private key";
    // `readPem` looks for one key type only, so a null result may still be a usable key of another
    // kind. `otherPrivateKey` tells the two cases apart for the message. An RSA key that is too
    // short does load, and is refused by `fitsAlgorithm` below.
    if (!key && !otherPrivateKey(pem)) return Error(std::string("The key is not ") + wanted + " in PEM form.");
    if (!key || !fitsAlgorithm(key.get(), algorithm))
        return Error(std::string("The key is a private key, but not ") + wanted +
                     (algorithm == JwtAlgorithm::rs256 ? " of 2048 bits or more." : "."));
    return JwtSigner(std::make_unique<Key>(Key{std::move(key)}), algorithm);
}

// The moves and the destructor are defined here because `Key` is incomplete in the header. A
// moved-from signer holds no key and must not sign.
JwtSigner::JwtSigner(std::unique_ptr<Key> key, JwtAlgorithm algorithm) : key_(std::move(key)), algorithm_(algorithm) {}
JwtSigner::JwtSigner(JwtSigner&&) noexcept = default;
JwtSigner& JwtSigner::operator=(JwtSigner&&) noexcept = default;
JwtSigner::~JwtSigner() = default;

// The first `EVP_DigestSign` call, with no buffer, asks for the largest possible size; the second
// signs and sets the real one. A P-256 signature may reserve 72 bytes and use 70, so the string is
// cut to `length` before `joseFromDer` reads it.
std::string JwtSigner::signature(std::string_view message) const {
    MdContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        ERR_clear_error();
        throw Exception("The token could not be signed.");
    }
    std::string out(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        ERR_clear_error();
        throw Exception("The token could not be signed.");
    }
    out.resize(length);
    return algorithm_ == JwtAlgorithm::es256 ? joseFromDer(out) : out;
}

std::string JwtSigner::sign(std::string_view headerJson, std::string_view claimsJson) const {
    std::string token = b64u(headerJson);
    token += '.';
    token += b64u(claimsJson);
    // Signed before the second dot is added: the signature covers exactly `header.claims` in
    // encoded form.
    const std::string signed_ = signature(token);
    token += '.';
    token += b64u(signed_);
    return token;
}

bool jwtVerify(std::string_view token, std::string_view publicKeyPem, JwtAlgorithm algorithm) {
    // Exactly two dots are required. In `a.b.c` they are at 1 and 3 and the middle is `b`; `a.b`
    // fails because both searches find the same dot, and `a.b.c.d` because its middle holds
    // another.
    const std::size_t firstDot = token.find('.');
    const std::size_t lastDot = token.rfind('.');
    if (firstDot == std::string_view::npos || firstDot == lastDot) return false;
    if (token.substr(firstDot + 1, lastDot - firstDot - 1).find('.') != std::string_view::npos) return false;
    std::optional<std::string> signature = unb64u(token.substr(lastDot + 1));
    // The header and claims are decoded only to test that they can be. The algorithm comes from
    // the caller, not from the header, and a malformed token is refused before the key is parsed.
    if (!signature || !unb64u(token.substr(0, firstDot)) || !unb64u(token.substr(firstDot + 1, lastDot - firstDot - 1)))
        return false;
    Pkey key = readPem(publicKeyPem, false, algorithm);
    if (!key || !fitsAlgorithm(key.get(), algorithm)) return false;
    const std::string der = algorithm == JwtAlgorithm::es256 ? derFromJose(*signature) : *signature;
    // Empty means an ES256 signature that is not 64 bytes long or could not be converted, or an
    // empty RS256 one.
    if (der.empty()) return false;
    MdContext context(EVP_MD_CTX_new());
    const std::string_view message = token.substr(0, lastDot);
    // OpenSSL answers 1 for a match, and 0 or a negative number otherwise, so the result is
    // compared with 1 rather than taken as a truth value.
    const bool ok = context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    ERR_clear_error();
    return ok;
}

} // namespace base
