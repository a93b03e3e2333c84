// The engine binding over the fake model engine library.

#include "corvane/services/ai/runtime/llama_ffi.h"

#include "corvane/tests/tools/fake_llama.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvane::LlamaEngine;
using corvane::testing::FakeLlama;

TEST(LlamaEngineTest, BindsTheLibraryAndFreesTheModelOnce) {
    FakeLlama fake;
    auto engine = LlamaEngine::load(std::string("/opt/b"), FakeLlama::path(), "/models/m.gguf", 2048, 3, 10);
    ASSERT_TRUE(engine);
    // The backends are loaded before the model. The last two arguments appear in the log the other
    // way round: the call passes 3 and then 10, the log shows 10 and then 3.
    EXPECT_EQ(fake.log(), "backends /opt/b\nload /models/m.gguf 2048 10 3\n");
    EXPECT_EQ(engine->generate("p", std::nullopt, 5, 40, 0.2), "ok");
    EXPECT_EQ(engine->bench(16, 4), std::optional(std::make_pair(12.5, 40.0)));
    EXPECT_EQ(engine->bench(16, 0), std::nullopt);

    // Two explicit calls and then the destructor: three chances to free the same model.
    engine->dispose();
    engine->dispose();
    engine.reset();
    const std::string log = fake.log();
    // The first and the last match being the same means there is at most one free. The next line
    // excludes that both searches found nothing.
    EXPECT_EQ(log.find("free\n"), log.rfind("free\n"));
    EXPECT_NE(log.find("free\n"), std::string::npos);
}

TEST(LlamaEngineTest, ADisposedEngineRefusesWork) {
    FakeLlama fake;
    auto engine = LlamaEngine::load(std::nullopt, FakeLlama::path(), "/models/m.gguf", 2048, 0);
    ASSERT_TRUE(engine);
    engine->dispose();
    // The inner try checks the message and throws again, because EXPECT_THROW sees only the type
    // and needs the exception to leave the block.
    EXPECT_THROW(
        {
            try {
                engine->generate("p", std::nullopt, 5, 40, 0.2);
            } catch (const base::Exception& failure) {
                EXPECT_STREQ(failure.what(), "LlamaEngine has been disposed");
                throw;
            }
        },
        base::Exception);
    EXPECT_THROW(engine->bench(1, 1), base::Exception);
    // A model that does not load gives a null engine, while a missing library or backend throws,
    // so callers have to handle both.
    EXPECT_EQ(LlamaEngine::load(std::nullopt, FakeLlama::path(), "/models/null.gguf", 2048, 0), nullptr);
}

TEST(LlamaEngineTest, LoadFailuresPropagate) {
    FakeLlama fake;
    EXPECT_THROW(LlamaEngine::load(std::nullopt, "/nowhere/corvane_llama.so", "/models/m.gguf", 2048, 0),
                 base::Exception);
    fake.setDevices(0);
    try {
        LlamaEngine::load(std::string("/opt/b"), FakeLlama::path(), "/models/m.gguf", 2048, 0);
        FAIL() << "no backend must fail the load";
    } catch (const base::Exception& failure) {
        EXPECT_STREQ(failure.what(), "no llama.cpp backend loads from /opt/b");
    }
    // The log ends with the backends: the failure came before the model file was touched.
    EXPECT_EQ(fake.log(), "backends /opt/b\n");
}

} // namespace
