/*
 * Checks how a signed list of model files is read. The fixture makes a fresh Ed25519 key,
 * registers its public half as m1 in the service settings and wraps JSON text into an envelope
 * signed by that key, which most tests hand to ModelManifest::parse. The checks go from the
 * envelope, through entries that are dropped or spoil the list, to the defaults of one entry and
 * the filter for what can be loaded here.
 */
#include "corvane/services/ai/runtime/model_manifest.h"

#include "base/crypto.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

const std::string kDigest(64, 'a');

std::string entryJson(const std::string& fields) {
    return R"({"file":"w.gguf","sha256":")" + kDigest + R"(","bytes":10,"role":"writer")" +
           (fields.empty() ? "" : "," + fields) + "}";
}

class ModelManifestTest : public ::testing::Test {
protected:
    // The signature covers the raw inner text, not its base64url form, and kid lies outside it.
    // With pad set, both encoded fields are filled with "=" to a multiple of four characters.
    std::string envelope(const std::string& inner, const std::string& kid = "m1", bool pad = false) const {
        auto padded = [pad](std::string text) {
            while (pad && text.size() % 4 != 0) text += '=';
            return text;
        };
        return base::dumpJson(base::Value::map(
            {{"kid", kid}, {"manifest", padded(base::b64u(inner))}, {"sig", padded(base::b64u(key_.sign(inner)))}}));
    }
    static std::string inner(const std::vector<std::string>& entries, const std::string& kind = "models") {
        std::string files;
        for (const auto& entry : entries) files += (files.empty() ? "" : ",") + entry;
        return R"({"kind":")" + kind + R"(","issued":"2026-03-01T10:00:00Z","files":[)" + files + "]}";
    }

    // Must stay declared before settings_, whose initializer reads the public key.
    base::Ed25519Key key_ = base::Ed25519Key::generate();
    base::Hook<ModelServiceSettings>::Override settings_{modelServiceSettings,
                                                         {{{"m1", base::b64u(key_.publicKey)}}, ""}};
};

TEST_F(ModelManifestTest, OnlyASignatureByTheBuiltInKeyIsTaken) {
    std::string body = inner({entryJson("")});
    auto manifest = ModelManifest::parse(envelope(body));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0].file, "w.gguf");
    // Comparing with a second envelope works because Ed25519 signing is deterministic: the same
    // key and body give the same text.
    EXPECT_EQ(manifest->text, envelope(body));
    EXPECT_TRUE(ModelManifest::parse(envelope(body, "m1", true)));

    EXPECT_FALSE(ModelManifest::parse(envelope(body, "m2")));
    EXPECT_FALSE(ModelManifest::parse(envelope(inner({}, "other"))));
    EXPECT_FALSE(ModelManifest::parse("not json"));

    base::Value changed = base::parseJson(envelope(body)).value();
    std::string altered = body;
    altered[altered.size() - 2] = ' ';
    changed.set("manifest", base::b64u(altered));
    EXPECT_FALSE(ModelManifest::parse(base::dumpJson(changed)));

    // The original body goes back in, so the signing key is now the only difference from the
    // accepted envelope.
    base::Ed25519Key other = base::Ed25519Key::generate();
    changed.set("manifest", base::b64u(body));
    changed.set("sig", base::b64u(other.sign(body)));
    EXPECT_FALSE(ModelManifest::parse(base::dumpJson(changed)));
}

TEST_F(ModelManifestTest, UnsafeOrIncompleteEntriesAreDroppedAlone) {
    std::vector<std::string> entries;
    // The backslash name is unescaped twice: C++ leaves two backslashes in the JSON text, and the
    // JSON parser makes them one, giving a\b.gguf.
    for (const char* file : {"../x.gguf", "sub/x.gguf", "a\\\\b.gguf", ".x.gguf", ""})
        entries.push_back(R"({"file":")" + std::string(file) + R"(","sha256":")" + kDigest + R"(","bytes":10})");
    entries.push_back(R"({"file":"z.gguf","sha256":")" + kDigest + R"(","bytes":0})");
    entries.push_back(R"({"file":"z.gguf","sha256":")" + std::string(64, 'A') + R"(","bytes":10})");
    entries.push_back(entryJson(""));
    auto manifest = ModelManifest::parse(envelope(inner(entries)));
    ASSERT_TRUE(manifest);
    ASSERT_EQ(manifest->files.size(), 1u);
    EXPECT_EQ(manifest->files[0].file, "w.gguf");
}

TEST_F(ModelManifestTest, AMistypedNumberRejectsTheWholeManifest) {
    // The first entry also has a file name that would get it dropped alone, yet its text "12" for
    // bytes still rejects the list, including the good entry beside it.
    for (const std::string& bad : {std::string(R"({"file":"../x","bytes":"12"})"), entryJson(R"("llama":"9")"),
                                   entryJson(R"("suits":{"min_ram_gb":"8"})")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ModelManifest::parse(envelope(inner({entryJson(""), bad}))));
    }
}

TEST_F(ModelManifestTest, EntryFieldsFollowTheirDefaults) {
    struct Case {
        std::string fields;
        bool gpu, cpu;
        std::optional<std::string> url;
    };
    // Both devices suit unless suits says otherwise, and a suits that is no map is ignored. An
    // address is kept only with a boolean true for public and an https scheme.
    for (const Case& c : std::vector<Case>{
             {"", true, true, std::nullopt},
             {R"("suits":{"gpu":false})", false, true, std::nullopt},
             {R"("suits":"x")", true, true, std::nullopt},
             {R"("public":true,"url":"https://h/w.gguf")", true, true, "https://h/w.gguf"},
             {R"("public":true,"url":"http://h/w.gguf")", true, true, std::nullopt},
             {R"("public":"true","url":"https://h/w.gguf")", true, true, std::nullopt},
         }) {
        SCOPED_TRACE(c.fields);
        auto entry = ModelEntry::fromJson(base::parseJson(entryJson(c.fields)).value());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->gpu, c.gpu);
        EXPECT_EQ(entry->cpu, c.cpu);
        EXPECT_EQ(entry->url, c.url);
    }
    auto entry = ModelEntry::fromJson(base::parseJson(entryJson(R"("version":3,"bytes":10.7)")).value());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->version, "3");
    EXPECT_EQ(entry->bytes, 10);
    EXPECT_EQ(entry->minCorvane, "0.0.0");
    EXPECT_EQ(entry->asFile().url, "");
}

TEST_F(ModelManifestTest, LoadableEntriesSuitThisVersionAndEngine) {
    // The entries share one file name and are told apart by version. Parsing keeps all four;
    // loadableBy then drops "a" for needing 1.0.1 and "b" for needing engine 9545, while a
    // pre-release or build suffix on 1.0.0 does no harm.
    auto manifest = ModelManifest::parse(envelope(inner({
        entryJson(R"("version":"a","min_corvane":"1.0.1")"),
        entryJson(R"("version":"b","llama":9545)"),
        entryJson(R"("version":"c","min_corvane":"1.0.0-beta")"),
        entryJson(R"("version":"d","min_corvane":"1.0.0+7","llama":9544)"),
    })));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->files.size(), 4u);
    std::vector<std::string> loadable;
    for (const auto& entry : manifest->loadableBy()) loadable.push_back(entry.version);
    EXPECT_EQ(loadable, (std::vector<std::string>{"c", "d"}));
}

} // namespace
} // namespace corvane
