// The store clients' signing: an App Store Connect token (ES256) with the key parsed once per
// client and with the parse, a Play service-account assertion (RS256), and beside each the bare
// OpenSSL figures (the signature of the same message, the PEM parse), which bound what the token
// code can reach. Then the bundle upload: 100 MB by the resumable protocol in 8 MiB pieces to the
// loopback stand-in of Google Play's upload host, beside one plain PUT of the same bytes to it, with
// the growth of the peak resident size each one causes.

#include "base/files.h"
#include "base/http.h"
#include "base/jwt.h"
#include "base/task.h"
#include "base/tests/test_keys.h"
#include "talvo_core/src/store/clients/asc_client.h"
#include "talvo_core/src/store/clients/play_client.h"
#include "talvo_core/src/store/clients/play_tokens.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// The bare PEM parse of each key by OpenSSL's generic reader, and by a decoder narrowed to the key
// type (the token code's way).
void rawParse(benchmark::State& state, const std::string& pem, const char* type) {
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
    }
    state.SetLabel(type);
}

void narrowedParse(benchmark::State& state, const std::string& pem, const char* type) {
    for (auto _ : state) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* der = nullptr;
        long length = 0;
        PEM_read_bio(bio, &name, &header, &der, &length);
        EVP_PKEY* key = nullptr;
        OSSL_DECODER_CTX* decoder =
            OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "PrivateKeyInfo", type, EVP_PKEY_KEYPAIR, nullptr, nullptr);
        const unsigned char* at = der;
        std::size_t left = static_cast<std::size_t>(length);
        OSSL_DECODER_from_data(decoder, &at, &left);
        OSSL_DECODER_CTX_free(decoder);
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(der);
        BIO_free(bio);
    }
}

// A P-256 key made from the raw numbers (what a hand-read of the PKCS#8 DER would give), without
// OpenSSL's decoders: the private scalar and public point are taken once outside the loop, and each
// round unwraps the PEM text and imports the numbers, to see what a parse that skips the decoders
// could cost.
void BM_RawOpenSslP256FromNumbers(benchmark::State& state) {
    const std::string& pem = base::testing::p256TestKey().privatePem;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* parsed = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    BIGNUM* priv = nullptr;
    EVP_PKEY_get_bn_param(parsed, "priv", &priv);
    unsigned char pub[65];
    std::size_t pubLength = 0;
    EVP_PKEY_get_octet_string_param(parsed, "pub", pub, sizeof pub, &pubLength);
    unsigned char privBytes[32];
    BN_bn2binpad(priv, privBytes, 32);
    EVP_PKEY_free(parsed);
    BN_free(priv);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY_fromdata_init(context);
    for (auto _ : state) {
        BIO* text = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* der = nullptr;
        long length = 0;
        PEM_read_bio(text, &name, &header, &der, &length);
        BIGNUM* scalar = BN_bin2bn(privBytes, 32, nullptr);
        OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
        OSSL_PARAM_BLD_push_utf8_string(build, "group", "prime256v1", 0);
        OSSL_PARAM_BLD_push_BN(build, "priv", scalar);
        OSSL_PARAM_BLD_push_octet_string(build, "pub", pub, pubLength);
        OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_KEYPAIR, params);
        benchmark::DoNotOptimize(key);
        EVP_PKEY_free(key);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(build);
        BN_free(scalar);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(der);
        BIO_free(text);
    }
    EVP_PKEY_CTX_free(context);
}
BENCHMARK(BM_RawOpenSslP256FromNumbers)->Unit(benchmark::kMicrosecond);

void BM_RawOpenSslP256PemParse(benchmark::State& state) {
    rawParse(state, base::testing::p256TestKey().privatePem, "EC");
}
BENCHMARK(BM_RawOpenSslP256PemParse)->Unit(benchmark::kMicrosecond);
void BM_RawOpenSslP256NarrowedParse(benchmark::State& state) {
    narrowedParse(state, base::testing::p256TestKey().privatePem, "EC");
}
BENCHMARK(BM_RawOpenSslP256NarrowedParse)->Unit(benchmark::kMicrosecond);
void BM_RawOpenSslRsaPemParse(benchmark::State& state) {
    rawParse(state, base::testing::rsaTestKey().privatePem, "RSA");
}
BENCHMARK(BM_RawOpenSslRsaPemParse)->Unit(benchmark::kMicrosecond);

// The bundle upload. The file is written once; the stand-in hashes what it takes and keeps nothing.
constexpr std::size_t kBundleBytes = 100 * 1024 * 1024;

const std::string& benchBundle() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "corvane-bench-bundle.aab").string();
        std::string bytes(kBundleBytes, '\0');
        std::uint32_t seed = 7;
        for (char& c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::atexit(
            [] { std::filesystem::remove((std::filesystem::temp_directory_path() / "corvane-bench-bundle.aab")); });
        return file;
    }();
    return path;
}

// Kilobytes of "Vm<name>:" in /proc/self/status.
long statusKb(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(status, line))
        if (line.starts_with(key)) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

// Starts the peak resident size afresh at the current size, after the allocator has handed back
// what it keeps of freed memory (else a second run would reuse it unseen).
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

class BenchTokens final : public talvo_core::PlayTokenSource {
public:
    base::Task<std::string> accessToken() override { co_return "access-bench"; }
    std::string label() const override { return "bench"; }
};

// Times `send` (one upload of the bench bundle to a fresh stand-in; true when it arrived) and
// reports the largest growth of the peak resident size over the size before it.
void measureUpload(benchmark::State& state,
                   const std::function<bool(const std::string& bundle, talvo_core::testing::PlayUploadFake&)>& send) {
    const std::string& bundle = benchBundle();
    talvo_core::testing::PlayUploadFake::Script script;
    script.keepBytes = false;
    double growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        talvo_core::testing::PlayUploadFake uploads(script);
        resetPeak();
        const long before = statusKb("VmRSS");
        state.ResumeTiming();
        const bool arrived = send(bundle, uploads);
        state.PauseTiming();
        growth = std::max(growth, static_cast<double>(statusKb("VmHWM") - before) / 1024.0);
        if (!arrived) state.SkipWithError("the upload did not arrive");
        state.ResumeTiming();
    }
    state.counters["peak_growth_MB"] = growth;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBundleBytes));
}

void BM_BundleUploadResumable100MB(benchmark::State& state) {
    measureUpload(state, [](const std::string& bundle, talvo_core::testing::PlayUploadFake& uploads) {
        BenchTokens tokens;
        talvo_core::PlayClient client(tokens, {"http://127.0.0.1:1/api", uploads.base()});
        return base::runTask(client.uploadBundle("access-bench", "com.bench", "e1", bundle),
                             std::chrono::seconds(120)) == 42;
    });
}
BENCHMARK(BM_BundleUploadResumable100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BundlePlainPut100MB(benchmark::State& state) {
    measureUpload(state, [](const std::string& bundle, talvo_core::testing::PlayUploadFake& uploads) {
        base::HttpRequest request;
        request.method = "PUT";
        request.url = uploads.plainUrl();
        request.body = base::readFile(bundle).value();
        request.timeoutMs = 120'000;
        return base::runTask(base::fetch(std::move(request)), std::chrono::seconds(120)).status == 200;
    });
}
BENCHMARK(BM_BundlePlainPut100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
