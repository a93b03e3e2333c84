#pragma once

// JSON Web Tokens signed with ES256 (ECDSA P-256 over SHA-256) or RS256 (RSASSA-PKCS1-v1_5 over
// SHA-256), through OpenSSL's EVP interface. A `JwtSigner` parses its PEM key once, so a client that
// mints a token per request pays only for the signature. Error texts never hold key material.
//
// A signer may be used from one thread at a time; separate signers are independent.

#include "base/error.h"

#include <memory>
#include <string>
#include <string_view>

namespace base {

enum class JwtAlgorithm { es256, rs256 };

class JwtSigner {
public:
    /// The signer of a PEM private key (PKCS#8 "PRIVATE KEY", or the traditional "EC PRIVATE KEY" /
    /// "RSA PRIVATE KEY" forms): a P-256 key for ES256, an RSA key of at least 2048 bits for RS256.
    static Result<JwtSigner> fromPem(std::string_view pem, JwtAlgorithm algorithm);

    JwtSigner(JwtSigner&&) noexcept;
    JwtSigner& operator=(JwtSigner&&) noexcept;
    ~JwtSigner();

    JwtAlgorithm algorithm() const { return algorithm_; }

    /// The compact token: base64url (no fill) of `headerJson` and of `claimsJson`, joined by ".",
    /// then "." and the base64url signature of that text. Throws `base::Exception` when OpenSSL
    /// fails to sign.
    std::string sign(std::string_view headerJson, std::string_view claimsJson) const;
    /// The raw signature of `message`: 64 bytes R‖S for ES256 (JWS form, not DER), the RSA block
    /// for RS256.
    std::string signature(std::string_view message) const;

private:
    struct Key;
    JwtSigner(std::unique_ptr<Key> key, JwtAlgorithm algorithm);
    std::unique_ptr<Key> key_;
    JwtAlgorithm algorithm_;
};

/// Whether `token` is a compact JWT of three parts whose signature verifies with the PEM public key
/// ("PUBLIC KEY") under `algorithm`. Parts that do not decode give false.
bool jwtVerify(std::string_view token, std::string_view publicKeyPem, JwtAlgorithm algorithm);

} // namespace base
