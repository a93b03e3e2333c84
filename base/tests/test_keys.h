#pragma once

// Keys made fresh for a test run (none is ever committed): a P-256 and an RSA-2048 pair as PEM
// texts, made once per process because an RSA key takes a while.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>
#include <string>

namespace base::testing {

struct TestKeyPair {
    std::string privatePem; // PKCS#8 "PRIVATE KEY"
    std::string publicPem;  // "PUBLIC KEY"
};

inline std::string pemOf(EVP_PKEY* key, bool isPrivate) {
    BIO* bio = BIO_new(BIO_s_mem());
    const int ok = isPrivate ? PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio, key);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem = ok == 1 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
    BIO_free(bio);
    if (pem.empty()) throw std::runtime_error("a test key could not be written");
    return pem;
}

inline TestKeyPair makeKeyPair(EVP_PKEY* key) {
    if (!key) throw std::runtime_error("a test key could not be made");
    TestKeyPair pair{pemOf(key, true), pemOf(key, false)};
    EVP_PKEY_free(key);
    return pair;
}

inline const TestKeyPair& p256TestKey() {
    static const TestKeyPair pair = makeKeyPair(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    return pair;
}

inline const TestKeyPair& rsaTestKey() {
    static const TestKeyPair pair = makeKeyPair(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048}));
    return pair;
}

} // namespace base::testing
