#include "base/jwt.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/tests/test_keys.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <set>
#include <string>

namespace {

using base::JwtAlgorithm;
using base::JwtSigner;
using base::testing::p256TestKey;
using base::testing::rsaTestKey;

struct AlgorithmCase {
    const char* name;
    JwtAlgorithm algorithm;
    const base::testing::TestKeyPair& (*key)();
    std::size_t signatureBytes;
};

class JwtAlgorithmTest : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(JwtAlgorithmTest, TokensVerifyWithThePublicKeyAndCarryTheirJsonParts) {
    const AlgorithmCase& c = GetParam();
    base::Result<JwtSigner> signer = JwtSigner::fromPem(c.key().privatePem, c.algorithm);
    ASSERT_TRUE(signer.ok()) << signer.error().message;
    const std::string header = R"({"alg":")" + std::string(c.name) + R"(","typ":"JWT"})";
    const std::string claims = R"({"iss":"someone","iat":1700000000,"exp":1700001140})";
    const std::string token = signer->sign(header, claims);

    EXPECT_TRUE(base::jwtVerify(token, c.key().publicPem, c.algorithm));
    const std::size_t first = token.find('.'), last = token.rfind('.');
    EXPECT_EQ(base::unb64u(token.substr(0, first)), header);
    EXPECT_EQ(base::unb64u(token.substr(first + 1, last - first - 1)), claims);
    EXPECT_EQ(base::unb64u(token.substr(last + 1))->size(), c.signatureBytes);
    EXPECT_EQ(token.find('='), std::string::npos);

    // A changed claim, a changed signature and the other algorithm's key all fail.
    std::string tampered = token;
    tampered[first + 3] = tampered[first + 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(base::jwtVerify(tampered, c.key().publicPem, c.algorithm));
    std::string badSignature = token;
    badSignature.back() = badSignature.back() == 'A' ? 'Q' : 'A';
    EXPECT_FALSE(base::jwtVerify(badSignature, c.key().publicPem, c.algorithm));
    const auto& other = c.algorithm == JwtAlgorithm::es256 ? rsaTestKey() : p256TestKey();
    EXPECT_FALSE(base::jwtVerify(token, other.publicPem, c.algorithm));
    EXPECT_FALSE(base::jwtVerify(token.substr(0, last), c.key().publicPem, c.algorithm));
}

TEST_P(JwtAlgorithmTest, ManySignaturesAllVerify) {
    // R or S with leading zero bytes (about 1 in 128 signatures) must still give 64 bytes.
    const AlgorithmCase& c = GetParam();
    base::Result<JwtSigner> signer = JwtSigner::fromPem(c.key().privatePem, c.algorithm);
    ASSERT_TRUE(signer.ok());
    const int rounds = c.algorithm == JwtAlgorithm::es256 ? 400 : 8;
    for (int i = 0; i < rounds; ++i) {
        const std::string token = signer->sign("{}", R"({"n":)" + std::to_string(i) + "}");
        ASSERT_TRUE(base::jwtVerify(token, c.key().publicPem, c.algorithm)) << i;
    }
}

// The P-256 forms a key file comes in: PKCS#8 with its public point (read from its numbers), PKCS#8
// without it and the traditional "EC PRIVATE KEY" (read by OpenSSL's decoders). Each signs tokens
// that the public key verifies.
TEST(JwtP256Forms, EveryFormSignsVerifiableTokens) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    const std::string publicPem = base::testing::pemOf(key, false);
    const std::string withPoint = base::testing::pemOf(key, true);
    std::string traditional;
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        traditional.assign(data, static_cast<std::size_t>(length));
        BIO_free(bio);
    }
    ASSERT_EQ(EVP_PKEY_set_int_param(key, "include-public", 0), 1);
    const std::string withoutPoint = base::testing::pemOf(key, true);
    EVP_PKEY_free(key);
    ASSERT_NE(withPoint, withoutPoint);
    ASSERT_TRUE(traditional.starts_with("-----BEGIN EC PRIVATE KEY-----")) << traditional;
    for (const std::string* pem : std::initializer_list<const std::string*>{&withPoint, &withoutPoint, &traditional}) {
        base::Result<JwtSigner> signer = JwtSigner::fromPem(*pem, JwtAlgorithm::es256);
        ASSERT_TRUE(signer.ok()) << signer.error().message;
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(base::jwtVerify(signer->sign("{}", R"({"n":)" + std::to_string(i) + "}"), publicPem,
                                        JwtAlgorithm::es256));
    }
}

INSTANTIATE_TEST_SUITE_P(Jwt, JwtAlgorithmTest,
                         ::testing::Values(AlgorithmCase{"ES256", JwtAlgorithm::es256, &p256TestKey, 64},
                                           AlgorithmCase{"RS256", JwtAlgorithm::rs256, &rsaTestKey, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadKeyCase {
    const char* name;
    std::string pem;
    JwtAlgorithm algorithm;
    const char* message;
};

class JwtBadKeyTest : public ::testing::TestWithParam<BadKeyCase> {};

TEST_P(JwtBadKeyTest, IsRefusedWithoutEchoingTheKey) {
    const BadKeyCase& c = GetParam();
    base::Result<JwtSigner> signer = JwtSigner::fromPem(c.pem, c.algorithm);
    ASSERT_FALSE(signer.ok());
    EXPECT_EQ(signer.error().message, c.message);
}

std::string secondP384Key() {
    return base::testing::makeKeyPair(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384")).privatePem;
}

INSTANTIATE_TEST_SUITE_P(
    Jwt, JwtBadKeyTest,
    ::testing::Values(BadKeyCase{"RandomText", "4a8f CANARY-p8-not-a-key", JwtAlgorithm::es256,
                                 "The key is not a P-256 (ES256) private key in PEM form."},
                      BadKeyCase{"BrokenPem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
                                 JwtAlgorithm::rs256, "The key is not an RSA private key in PEM form."},
                      BadKeyCase{"PublicKeyOnly", p256TestKey().publicPem, JwtAlgorithm::es256,
                                 "The key is not a P-256 (ES256) private key in PEM form."},
                      BadKeyCase{"RsaForEs256", rsaTestKey().privatePem, JwtAlgorithm::es256,
                                 "The key is a private key, but not a P-256 (ES256) private key."},
                      BadKeyCase{"EcForRs256", p256TestKey().privatePem, JwtAlgorithm::rs256,
                                 "The key is a private key, but not an RSA private key of 2048 bits or more."},
                      BadKeyCase{"OtherCurve", secondP384Key(), JwtAlgorithm::es256,
                                 "The key is a private key, but not a P-256 (ES256) private key."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, StandardFormRoundTripsAndRefusesOtherText) {
    EXPECT_EQ(base::b64(""), "");
    EXPECT_EQ(base::b64("f"), "Zg==");
    EXPECT_EQ(base::b64("\xfb\xff"), "+/8=");
    for (std::string bytes : {"", "a", "ab", "abc", "\x00\xff\xfe\x7f"})
        EXPECT_EQ(base::unb64(base::b64(bytes)), bytes);
    for (const char* bad : {"Zg", "Zg=", "Z===", "-_8=", "Zm9v\n", " Zm9v", "Zm9v!A=="})
        EXPECT_EQ(base::unb64(bad), std::nullopt) << bad;
}

} // namespace
