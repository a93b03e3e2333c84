// The wrapper on a tiny generated model, through the prebuilt CPU build of llama.cpp.

#include "corvane_llama/corvane_llama.h"
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include "base/tests/test_paths.h"

#include "llama.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvane_llama::testing::writeTinyGguf;

constexpr int kThreads = 2;

// The folder of the loaded wrapper library, where its backends lie.
std::string libraryFolder() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&cv_llama_generate), &info);
    return fs::path(info.dli_fname).parent_path().string();
}

class CvLlamaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // llama.cpp's loading and context reports would drown the test output.
        llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        std::string pattern = (fs::temp_directory_path() / "corvane-llama-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        modelPath_ = (fs::path(folder_) / "tiny.gguf").string();
        ASSERT_TRUE(writeTinyGguf(modelPath_));
        ASSERT_GE(cv_llama_backends(libraryFolder().c_str()), 1);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void SetUp() override {
        handle_ = cv_llama_load(modelPath_.c_str(), 256, 0, kThreads);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override { cv_llama_free(handle_); }

    // Generates into a buffer of `cap` bytes filled with 'Z' first; returns the result.
    int generate(const std::string& prompt, const char* grammar, int maxTokens, int cap = 4096,
                 cv_llama_handle* handle = nullptr) {
        out_.assign(static_cast<std::size_t>(std::max(cap, 1)), 'Z');
        return cv_llama_generate(handle ? handle : handle_, prompt.c_str(), grammar, 0.8f, 40, maxTokens, out_.data(),
                                 cap);
    }
    std::string text(int written) const { return std::string(out_.data(), static_cast<std::size_t>(written)); }

    // A prompt of `tokens` tokens: the start token and one byte token per 'x'.
    static std::string promptOf(int tokens) { return std::string(static_cast<std::size_t>(tokens - 1), 'x'); }

    static inline std::string folder_;
    static inline std::string modelPath_;
    cv_llama_handle* handle_ = nullptr;
    std::vector<char> out_;
};

TEST_F(CvLlamaTest, GeneratesOneByteATokenForTheWholeBudget) {
    int written = generate("hello", nullptr, 12);
    ASSERT_EQ(written, 12);
    EXPECT_EQ(out_[12], '\0');
    EXPECT_EQ(text(written).find('\0'), std::string::npos);
}

TEST_F(CvLlamaTest, BudgetAndBufferLimits) {
    EXPECT_EQ(generate("hello", nullptr, 0), 0);
    EXPECT_EQ(out_[0], '\0');
    EXPECT_EQ(generate("hello", nullptr, -3), 0);
    EXPECT_EQ(out_[0], '\0');

    // No byte fits below out_cap - 1, so nothing is written but the NUL.
    for (int cap : {1, 2}) {
        EXPECT_EQ(generate("hello", nullptr, 10, cap), 0) << cap;
        EXPECT_EQ(out_[0], '\0') << cap;
    }
    // The text stops at out_cap - 2 bytes.
    EXPECT_EQ(generate("hello", nullptr, 100, 8), 6);
    EXPECT_EQ(out_[6], '\0');
    EXPECT_EQ(out_[7], 'Z');

    EXPECT_EQ(generate("hello", nullptr, 10, 0), -1);
    EXPECT_EQ(out_[0], 'Z');
}

TEST_F(CvLlamaTest, RejectsMissingArguments) {
    char out[8] = "ZZZZZZZ";
    EXPECT_EQ(cv_llama_generate(nullptr, "hi", nullptr, 0.5f, 40, 4, out, 8), -1);
    EXPECT_EQ(cv_llama_generate(handle_, nullptr, nullptr, 0.5f, 40, 4, out, 8), -1);
    EXPECT_EQ(cv_llama_generate(handle_, "hi", nullptr, 0.5f, 40, 4, out, -4), -1);
    EXPECT_EQ(out[0], 'Z');
    cv_llama_free(nullptr);
}

TEST_F(CvLlamaTest, PromptThatLeavesNoRoomIsRefused) {
    // Context 256: a prompt of 248 tokens (n_ctx - 8) is refused, one of 247 runs 5 tokens.
    EXPECT_EQ(generate(promptOf(248), nullptr, 100), -2);
    EXPECT_EQ(out_[0], 'Z');
    EXPECT_EQ(generate(promptOf(247), nullptr, 100), 5);
    EXPECT_EQ(generate(promptOf(247), nullptr, 3), 3);
}

TEST_F(CvLlamaTest, APromptOfMoreTokensThanBytesIsTokenisedWhole) {
    // This vocabulary spells a blank as several byte tokens: 300 bytes with 150 blanks are more
    // tokens than bytes (the writer's real prompts, English prose, were refused before).
    cv_llama_handle* wide = cv_llama_load(modelPath_.c_str(), 2048, 0, kThreads);
    ASSERT_NE(wide, nullptr);
    std::string prose;
    for (int i = 0; i < 150; ++i) prose += "a ";
    EXPECT_EQ(generate(prose, nullptr, 5, 4096, wide), 5);
    // Still refused, with -2, once the tokens leave no room, however few the bytes.
    EXPECT_EQ(generate(prose, nullptr, 5, 4096), -2) << "context 256";
    cv_llama_free(wide);
}

TEST_F(CvLlamaTest, DefaultContextIs2048) {
    for (int nCtx : {0, -5}) {
        cv_llama_handle* handle = cv_llama_load(modelPath_.c_str(), nCtx, 0, kThreads);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(generate(promptOf(2040), nullptr, 4, 4096, handle), -2) << nCtx;
        EXPECT_EQ(generate(promptOf(2039), nullptr, 100, 4096, handle), 5) << nCtx;
        cv_llama_free(handle);
    }
}

TEST_F(CvLlamaTest, GrammarForcesTheTextAndTheEndToken) {
    for (float temperature : {0.8f, 0.0f, -1.0f}) {
        out_.assign(64, 'Z');
        int written = cv_llama_generate(handle_, "say it", "root ::= \"ab\"", temperature, 40, 50, out_.data(), 64);
        ASSERT_EQ(written, 2) << temperature;
        EXPECT_EQ(text(written), "ab");
        EXPECT_EQ(out_[2], '\0');
    }
}

TEST_F(CvLlamaTest, InvalidOrEmptyGrammarIsIgnored) {
    EXPECT_EQ(generate("hello", "root ::= (", 7), 7);
    EXPECT_EQ(generate("hello", "", 7), 7);
    out_.assign(64, 'Z');
    EXPECT_EQ(cv_llama_generate(handle_, "hello", nullptr, 0.5f, 0, 7, out_.data(), 64), 7); // no top-k stage
}

TEST_F(CvLlamaTest, ATopKOfOneKeepsTheMostLikelyTokenWhateverTheDraw) {
    // Each call draws with a fresh seed; with one candidate left the draw has no choice.
    std::string first;
    for (int run = 0; run < 3; ++run) {
        out_.assign(64, 'Z');
        const int written = cv_llama_generate(handle_, "hello", nullptr, 1.5f, 1, 12, out_.data(), 64);
        ASSERT_EQ(written, 12);
        if (run == 0) first = text(written);
        EXPECT_EQ(text(written), first) << run;
    }
    // Nor can the temperature change which one is kept.
    out_.assign(64, 'Z');
    ASSERT_EQ(cv_llama_generate(handle_, "hello", nullptr, 0.0f, 1, 12, out_.data(), 64), 12);
    EXPECT_EQ(text(12), first);
}

TEST_F(CvLlamaTest, ChatMarkersInThePromptAreSpecialTokens) {
    // Each marker is one token, so the prompt is 4 tokens and leaves a budget of 256 - 4 - 4.
    EXPECT_EQ(generate("<|im_start|><|im_end|>x", nullptr, 1000), 248);
}

// Whether `text` is a prefix the grammar accepts, fed byte token by byte token through llama.cpp's
// own grammar sampler.
bool grammarAccepts(const std::string& modelPath, const std::string& grammar, const std::string& text) {
    llama_model_params params = llama_model_default_params();
    llama_model* model = llama_model_load_from_file(modelPath.c_str(), params);
    if (!model) return false;
    const llama_vocab* vocab = llama_model_get_vocab(model);
    llama_sampler* sampler = llama_sampler_init_grammar(vocab, grammar.c_str(), "root");
    bool ok = sampler != nullptr;
    const int vocabSize = llama_vocab_n_tokens(vocab);
    for (unsigned char byte : text) {
        if (!ok) break;
        std::vector<llama_token_data> candidates;
        for (int id = 0; id < vocabSize; ++id) candidates.push_back({id, 0.0f, 0.0f});
        llama_token_data_array array{candidates.data(), candidates.size(), -1, false};
        llama_sampler_apply(sampler, &array);
        const llama_token token = corvane_llama::testing::kTinyFirstByte + byte;
        ok = std::isfinite(candidates[static_cast<std::size_t>(token)].logit);
        if (ok) llama_sampler_accept(sampler, token);
    }
    if (sampler) llama_sampler_free(sampler);
    llama_model_free(model);
    return ok;
}

TEST_F(CvLlamaTest, MarkupGrammarCompilesAndConstrainsTheReply) {
    std::ifstream file(base::testing::writerGrammar());
    std::stringstream grammar;
    grammar << file.rdbuf();
    ASSERT_FALSE(grammar.str().empty());

    int written = generate("<|im_start|>user\nA screen<|im_end|>\n", grammar.str().c_str(), 120);
    ASSERT_GT(written, 0);
    const std::string reply = text(written);
    EXPECT_EQ(reply[reply.find_first_not_of(" \t\n")], '<') << reply;
    EXPECT_TRUE(grammarAccepts(modelPath_, grammar.str(), reply)) << reply;
    // The check itself refuses what the grammar does not allow.
    EXPECT_FALSE(grammarAccepts(modelPath_, grammar.str(), "plain words"));
    EXPECT_TRUE(grammarAccepts(modelPath_, grammar.str(),
                               "<app>\n  <screen style=\"bg-white\">\n    <main><text>Hi @{$n}</text></main>"));
}

TEST_F(CvLlamaTest, TheBriefModelEndsAsSoonAsTheGrammarLetsIt) {
    const std::string brief = (fs::path(folder_) / "brief.gguf").string();
    ASSERT_TRUE(corvane_llama::testing::writeBriefTinyGguf(brief));
    cv_llama_handle* handle = cv_llama_load(brief.c_str(), 1024, 0, kThreads);
    ASSERT_NE(handle, nullptr);
    std::ifstream file(base::testing::writerGrammar());
    std::stringstream grammar;
    grammar << file.rdbuf();
    EXPECT_EQ(generate("hello", nullptr, 50, 4096, handle), 0) << "unconstrained it ends at once";
    // One element the grammar accepts, every draw: a tag of the engine closed at once, with no
    // attribute and nothing after it (the grammar's tags are whole names, so no shorter reply exists).
    for (int draw = 0; draw < 5; ++draw) {
        const int written = generate("A screen", grammar.str().c_str(), 3072, 65536, handle);
        ASSERT_GT(written, 0);
        const std::string reply = text(written);
        EXPECT_LE(written, 24) << reply;
        EXPECT_EQ(reply.front(), '<') << reply;
        EXPECT_TRUE(reply.ends_with("/>") && reply.find_first_of(" \t\n=") == std::string::npos) << reply;
        EXPECT_TRUE(grammarAccepts(brief, grammar.str(), reply)) << reply;
    }
    cv_llama_free(handle);
}

TEST_F(CvLlamaTest, BenchTimesThePromptAndTheDecodes) {
    double ms[2] = {-1.0, -1.0};
    ASSERT_EQ(cv_llama_bench(handle_, 32, 8, ms), 0);
    EXPECT_GT(ms[0], 0.0);
    EXPECT_GT(ms[1], 0.0);
    // More prompt tokens than one physical batch of 512.
    ASSERT_EQ(cv_llama_bench(handle_, 600, 2, ms), 0);
    EXPECT_GT(ms[0], 0.0);

    double untouched[2] = {-1.0, -1.0};
    EXPECT_EQ(cv_llama_bench(handle_, 32, 0, untouched), -1);
    EXPECT_EQ(cv_llama_bench(handle_, 0, 8, untouched), -1);
    EXPECT_EQ(cv_llama_bench(nullptr, 32, 8, untouched), -1);
    EXPECT_EQ(cv_llama_bench(handle_, 32, 8, nullptr), -1);
    EXPECT_EQ(untouched[0], -1.0);
    EXPECT_EQ(untouched[1], -1.0);
}

TEST_F(CvLlamaTest, LoadFailsOnAMissingOrBrokenFile) {
    EXPECT_EQ(cv_llama_load((folder_ + "/missing.gguf").c_str(), 256, 0, kThreads), nullptr);
    const std::string broken = folder_ + "/broken.gguf";
    std::ofstream(broken) << "not a model";
    EXPECT_EQ(cv_llama_load(broken.c_str(), 256, 0, kThreads), nullptr);
}

TEST_F(CvLlamaTest, BackendsLoadOnce) {
    const int devices = cv_llama_backends(nullptr);
    EXPECT_GE(devices, 1);
    EXPECT_EQ(cv_llama_backends(""), devices);
    EXPECT_EQ(cv_llama_backends(libraryFolder().c_str()), devices);
    EXPECT_EQ(cv_llama_backends(folder_.c_str()), devices);
}

// Two workers may load the backends, initialise llama.cpp and generate at the same time. Run alone
// (as ctest runs each case in a process of its own), both one-time steps happen here first.
TEST(CvLlamaFixedAnswer, AnswersItsTextWhateverThePromptAndWithinTheMarkupGrammar) {
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    std::string pattern = (fs::temp_directory_path() / "corvane-llama-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string model = pattern + "/fixed.gguf";
    const std::vector<std::string> pieces = corvane_llama::testing::loginScreenPieces();
    ASSERT_TRUE(corvane_llama::testing::writeFixedAnswerGguf(model, pieces));
    std::string expected;
    for (const std::string& piece : pieces) expected += piece;
    ASSERT_GE(cv_llama_backends(libraryFolder().c_str()), 1);
    cv_llama_handle* handle = cv_llama_load(model.c_str(), 1024, 0, kThreads);
    ASSERT_NE(handle, nullptr);
    std::ifstream file(base::testing::writerGrammar());
    std::stringstream grammar;
    grammar << file.rdbuf();
    const std::string markup = grammar.str();
    ASSERT_FALSE(markup.empty());
    std::vector<char> out(4096);
    struct Row {
        const char* prompt;
        const char* grammar;
        float temperature;
    };
    const Row rows[] = {{"<|im_start|>user\nmake a login screen<|im_end|>\n<|im_start|>assistant\n", nullptr, 0.3f},
                        {"anything at all", markup.c_str(), 0.3f},
                        {"x", markup.c_str(), 1.5f}};
    for (const Row& row : rows) {
        const int written = cv_llama_generate(handle, row.prompt, row.grammar, row.temperature, 40, 400, out.data(),
                                              static_cast<int>(out.size()));
        ASSERT_GT(written, 0) << row.prompt;
        EXPECT_EQ(std::string(out.data(), static_cast<std::size_t>(written)), expected) << row.prompt;
    }
    cv_llama_free(handle);
    EXPECT_FALSE(corvane_llama::testing::writeFixedAnswerGguf(model, std::vector<std::string>(61, "<a/>")));
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

TEST(CvLlamaFirstUse, TwoThreadsLoadAndGenerateTogether) {
    llama_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    std::string pattern = (fs::temp_directory_path() / "corvane-llama-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string model = pattern + "/tiny.gguf";
    ASSERT_TRUE(writeTinyGguf(model));
    const std::string backends = libraryFolder();

    int devices[2] = {0, 0};
    int results[2] = {-9, -9};
    auto run = [&](int slot) {
        devices[slot] = cv_llama_backends(backends.c_str());
        cv_llama_handle* handle = cv_llama_load(model.c_str(), 128, 0, 1);
        if (!handle) return;
        char out[64];
        results[slot] = cv_llama_generate(handle, "hi", "root ::= \"ok\"", 0.5f, 40, 10, out, sizeof out);
        cv_llama_free(handle);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_GE(devices[0], 1);
    EXPECT_GE(devices[1], 1);
    EXPECT_EQ(results[0], 2);
    EXPECT_EQ(results[1], 2);
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

} // namespace
