// The store clients' signing: an App Store Connect token (ES256) with the key parsed once per
// client and with the parse, a Play service-account assertion (RS256), and beside each the bare
// OpenSSL signature of the same message, which bounds what the token code can reach.

#include "base/jwt.h"
#include "base/tests/test_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

namespace {

talvo_core::AscCredentials benchAscKey() {
    return {"57246542-96fe-1a63-e053-0824d011072a", "2X9R4HXF34", base::testing::p256TestKey().privatePem};
}

void BM_AscMintToken(benchmark::State& state) {
    const talvo_core::AscClient client(benchAscKey());
    for (auto _ : state) benchmark::DoNotOptimize(client.mintToken());
}
BENCHMARK(BM_AscMintToken)->Unit(benchmark::kMicrosecond);

void BM_AscMintTokenWithPemParse(benchmark::State& state) {
    const talvo_core::AscCredentials key = benchAscKey();
    for (auto _ : state) {
        const talvo_core::AscClient client(key);
        benchmark::DoNotOptimize(client.mintToken());
    }
}
BENCHMARK(BM_AscMintTokenWithPemParse)->Unit(benchmark::kMicrosecond);

void BM_PlayMintAssertion(benchmark::State& state) {
    const talvo_core::ServiceAccountTokens tokens(
        {"ship@proj.iam.gserviceaccount.com", base::testing::rsaTestKey().privatePem});
    for (auto _ : state) benchmark::DoNotOptimize(tokens.mintAssertion());
}
BENCHMARK(BM_PlayMintAssertion)->Unit(benchmark::kMicrosecond);

// One EVP_DigestSign of a token-sized message, with the key already parsed.
void rawSign(benchmark::State& state, const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    const std::string message(220, 'm');
    unsigned char signature[512];
    for (auto _ : state) {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        std::size_t length = sizeof signature;
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
        EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(context);
        benchmark::DoNotOptimize(signature);
    }
    EVP_PKEY_free(key);
}

void BM_RawOpenSslP256Sign(benchmark::State& state) { rawSign(state, base::testing::p256TestKey().privatePem); }
BENCHMARK(BM_RawOpenSslP256Sign)->Unit(benchmark::kMicrosecond);

void BM_RawOpenSslRsa2048Sign(benchmark::State& state) { rawSign(state, base::testing::rsaTestKey().privatePem); }
BENCHMARK(BM_RawOpenSslRsa2048Sign)->Unit(benchmark::kMicrosecond);

} // namespace
