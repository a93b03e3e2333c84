/*
 * Loads a model through C functions looked up by name in a shared library, and turns their return
 * codes into text, exceptions or an empty optional. `load` opens the library, loads the backends
 * when asked, resolves the functions it cannot do without and only then loads the model. Library,
 * handle and function table then pass to one engine object, because the handle and the pointers
 * are of use only while the library is open. `generate` and `bench` work on that handle until
 * `dispose` frees it, after which both throw.
 */
#include "corvane/services/ai/runtime/llama_ffi.h"

#include "base/utf16.h"
#include "corvane_llama/corvane_llama.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace corvane {

// These point into the opened library, so they may be called only while `library_` is held.
struct LlamaEngine::Functions {
    cv_llama_free_fn* free = nullptr;
    cv_llama_generate_fn* generate = nullptr;
    cv_llama_bench_fn* bench = nullptr; // none in a library without a benchmark
};

namespace {

template <typename T>
T* required(const base::DynamicLibrary& library, const std::string& name) {
    auto symbol = library.symbol<T>(name);
    if (!symbol) throw base::Exception(symbol.error().message);
    return *symbol;
}

// Decodes UTF-8 leniently: every malformed or cut sequence becomes U+FFFD.
std::string lenientUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const base::DecodedCodePoint point = base::decodeUtf8(bytes, i);
        if (point.valid) text.append(bytes.substr(i, point.length));
        else base::appendUtf8(text, 0xFFFD);
        // Advancing by at least one byte keeps the loop from standing still should the decoder
        // report length 0 for a bad sequence.
        i += std::max<std::size_t>(point.length, 1);
    }
    return text;
}

// What the library answers when the prompt leaves no room in the context.
constexpr int kNoRoom = -2;

} // namespace

std::string LlamaEngine::contextFull(int nCtx) {
    return "Too long for the on-device model: the request and the files it reads need more than the model's " +
           std::to_string(nCtx) +
           "-token context. Shorten the request, or split it into smaller ones (one screen or change at a time).";
}

std::unique_ptr<LlamaEngine> LlamaEngine::load(const std::optional<std::string>& backends, const std::string& library,
                                               const std::string& model, int nCtx, int threads, int nGpuLayers) {
    auto opened = base::DynamicLibrary::open(library);
    if (!opened) throw base::Exception(opened.error().message);
    base::DynamicLibrary lib = std::move(opened.value());

    if (backends) {
        auto* loadBackends = required<cv_llama_backends_fn>(lib, "cv_llama_backends");
        // A count below 1 ends the load here, before the model file is touched.
        if (loadBackends(backends->c_str()) < 1) throw base::Exception("no llama.cpp backend loads from " + *backends);
    }
    auto* loadModel = required<cv_llama_load_fn>(lib, "cv_llama_load");
    auto functions = std::make_unique<Functions>();
    // Both functions are resolved before the model is loaded: if either is missing, the exception
    // leaves no handle behind that would need freeing.
    functions->free = required<cv_llama_free_fn>(lib, "cv_llama_free");
    functions->generate = required<cv_llama_generate_fn>(lib, "cv_llama_generate");
    cv_llama_handle* handle = loadModel(model.c_str(), nCtx, nGpuLayers, threads);
    if (!handle) return nullptr;
    // Looked up without `required`, so a library lacking it still loads; the pointer stays null
    // and `bench` answers none.
    if (auto bench = lib.symbol<cv_llama_bench_fn>("cv_llama_bench")) functions->bench = *bench;
    return std::unique_ptr<LlamaEngine>(new LlamaEngine(std::move(lib), handle, nCtx, std::move(functions)));
}

int LlamaEngine::backendDevices(const std::string& backends, const std::string& library) {
    auto opened = base::DynamicLibrary::open(library);
    if (!opened) throw base::Exception(opened.error().message);
    auto* loadBackends = required<cv_llama_backends_fn>(opened.value(), "cv_llama_backends");
    const int devices = loadBackends(backends.c_str());
    if (devices < 1) throw base::Exception("no llama.cpp backend loads from " + backends);
    return devices;
}

LlamaEngine::LlamaEngine(base::DynamicLibrary library, cv_llama_handle* handle, int nCtx,
                         std::unique_ptr<Functions> functions)
    : library_(std::move(library)), handle_(handle), nCtx_(nCtx), functions_(std::move(functions)) {}

// The destructor's body runs before the members are destroyed, so the library is still open when
// `dispose` calls its free function.
LlamaEngine::~LlamaEngine() { dispose(); }

void LlamaEngine::checkAlive() const {
    if (disposed_) throw base::Exception("LlamaEngine has been disposed");
}

std::string LlamaEngine::generate(const std::string& prompt, const std::optional<std::string>& grammar, int maxTokens,
                                  int topK, double temperature) {
    checkAlive();
    // About four characters a token: a longer prompt cannot fit, so the library is not asked.
    if (static_cast<double>(base::utf16Length(prompt)) / 4.0 > nCtx_) throw base::Exception(contextFull(nCtx_));
    // std::string is already a NUL-terminated native copy; the output buffer starts zero-filled.
    const std::string grammarText = grammar.value_or("");
    std::vector<char> out(kOutputBytes, '\0');
    const int written =
        functions_->generate(handle_, prompt.c_str(), grammarText.c_str(), static_cast<float>(temperature), topK,
                             maxTokens, out.data(), kOutputBytes);
    // Tested before the general negative case, which would otherwise swallow -2 and hide from the
    // user that shortening the request helps.
    if (written == kNoRoom) throw base::Exception(contextFull(nCtx_));
    if (written < 0) throw base::Exception(std::string(kEngineFailed));
    if (written == 0) return {};
    // The clamp keeps the view inside the buffer and leaves its last byte out: a count of 70000
    // reads 65535 bytes. A cut there can split a character, which the lenient decoding turns into
    // U+FFFD.
    return lenientUtf8(std::string_view(out.data(), static_cast<std::size_t>(std::min(written, kOutputBytes - 1))));
}

std::optional<std::pair<double, double>> LlamaEngine::bench(int promptTokens, int genTokens) {
    checkAlive();
    if (!functions_->bench) return std::nullopt;
    double ms[2] = {0.0, 0.0};
    if (functions_->bench(handle_, promptTokens, genTokens, ms) != 0) return std::nullopt;
    return std::make_pair(ms[0], ms[1]);
}

void LlamaEngine::dispose() {
    if (disposed_) return;
    // Set first and never cleared, so the destructor after an explicit `dispose` does not free the
    // handle a second time.
    disposed_ = true;
    functions_->free(handle_);
    handle_ = nullptr;
}

} // namespace corvane
