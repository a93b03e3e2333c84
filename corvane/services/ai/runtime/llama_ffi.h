#pragma once

// LlamaEngine: one model loaded through the model engine wrapper library (`corvane_llama.so`),
// bound by name with dlopen. It lives on the thread that loaded it (a model worker or the speed
// test's worker) and is used by that thread only.

#include "base/dynamic_library.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct cv_llama_handle;

namespace corvane {

class LlamaEngine {
public:
    /// Opens the library at `library`, loads its compute backends from `backends` when given, and
    /// loads `model`. None when the library gives no model; throws `base::Exception` when the
    /// library does not open, lacks one of its functions or loads no backend from `backends`.
    static std::unique_ptr<LlamaEngine> load(const std::optional<std::string>& backends, const std::string& library,
                                             const std::string& model, int nCtx, int threads, int nGpuLayers = 999);

    /// Opens the library at `library`, loads its compute backends from `backends` and answers the
    /// number of backend devices it has (the processor counts as one). Throws as `load` does.
    static int backendDevices(const std::string& backends, const std::string& library);

    LlamaEngine(const LlamaEngine&) = delete;
    LlamaEngine& operator=(const LlamaEngine&) = delete;
    ~LlamaEngine(); // disposes

    /// The generated text (malformed UTF-8 replaced); empty when the model ends at once. Throws
    /// `contextFull` when the prompt cannot fit the context, `kEngineFailed` when the library
    /// fails, and once disposed.
    std::string generate(const std::string& prompt, const std::optional<std::string>& grammar, int maxTokens, int topK,
                         double temperature);
    /// Milliseconds to decode a batch of `promptTokens` and `genTokens` single tokens; none when
    /// the library has no benchmark or it fails. Throws once disposed.
    std::optional<std::pair<double, double>> bench(int promptTokens, int genTokens);
    /// Frees the model; later calls do nothing.
    void dispose();

    int nCtx() const { return nCtx_; }
    bool disposed() const { return disposed_; }

    /// The failure of a prompt that leaves no room in a context of `nCtx` tokens: what happened
    /// and what to do.
    static std::string contextFull(int nCtx);
    static constexpr std::string_view kEngineFailed =
        "The model engine could not generate a reply: try the request again.";

    /// The size of the output buffer handed to the library, which bounds a reply.
    static constexpr int kOutputBytes = 65536;

private:
    struct Functions;
    LlamaEngine(base::DynamicLibrary library, cv_llama_handle* handle, int nCtx, std::unique_ptr<Functions> functions);
    void checkAlive() const;

    base::DynamicLibrary library_;
    cv_llama_handle* handle_ = nullptr;
    int nCtx_ = 0;
    bool disposed_ = false;
    std::unique_ptr<Functions> functions_;
};

} // namespace corvane
