#include "ryx_sync/src/sealed_entry.h"

#include "base/crypto.h"
#include "base/json.h"
#include "ryx_sync/src/core/sync_error.h"
#include "ryx_sync/src/sync_data_key.h"

#include <gtest/gtest.h>

namespace {

using ryx_sync::SyncDataKey;

const SyncDataKey& testKey() {
    static const SyncDataKey key(7, std::string(32, 'k'));
    return key;
}

base::Value plainEntry() {
    return *base::parseJson(R"({"v":2,"n":3,"h":"000000000000000042-000a-abc","ops":[{"o":"del","m":"t","r":"1"}]})");
}

std::string openFailure(const base::Value& sealed, std::string app = "app", std::string author = "abc",
                        std::string db = "todo") {
    try {
        ryx_sync::openEntry(sealed, {{7, testKey()}}, app, author, db);
    } catch (const ryx_sync::SyncSealError& error) {
        return error.message();
    } catch (const ryx_sync::SyncFormatError& error) {
        return error.what();
    }
    return "";
}

base::Value with(const base::Value& sealed, std::string_view key, base::Value value) {
    base::ValueMap copy = *sealed.asMap();
    copy.set(key, std::move(value));
    return base::Value::map(std::move(copy));
}

TEST(SealedEntry, OpensWhatItSealedWithFreshNonces) {
    base::Value a = ryx_sync::sealEntry(plainEntry(), testKey(), "app", "abc", "todo");
    base::Value b = ryx_sync::sealEntry(plainEntry(), testKey(), "app", "abc", "todo");
    EXPECT_TRUE(ryx_sync::isSealedEntry(a));
    EXPECT_FALSE(a.contains("ops"));
    EXPECT_EQ(a.get("kid").asInt(), 7);
    EXPECT_NE(a.get("x").asString(), b.get("x").asString());
    EXPECT_EQ(a.get("x").asString().find('='), std::string::npos);
    for (const base::Value& sealed : {a, b}) {
        EXPECT_EQ(base::dumpJson(ryx_sync::openEntry(sealed, {{7, testKey()}}, "app", "abc", "todo")),
                  base::dumpJson(plainEntry()));
    }
}

TEST(SealedEntry, AnythingMovedFailsAuthentication) {
    base::Value sealed = ryx_sync::sealEntry(plainEntry(), testKey(), "app", "abc", "todo");
    const std::string failed = "a sealed entry failed authentication";
    EXPECT_EQ(openFailure(sealed, "other"), failed);
    EXPECT_EQ(openFailure(sealed, "app", "someone"), failed);
    EXPECT_EQ(openFailure(sealed, "app", "abc", "notes"), failed);
    EXPECT_EQ(openFailure(with(sealed, "n", 4)), failed);
    EXPECT_EQ(openFailure(with(sealed, "h", "000000000000000043-000a-abc")), failed);
    EXPECT_EQ(openFailure(with(sealed, "kid", 8)), "no data key 8");
}

TEST(SealedEntry, HeadersAreCheckedBeforeOpening) {
    base::Value sealed = ryx_sync::sealEntry(plainEntry(), testKey(), "app", "abc", "todo");
    struct Case {
        const char* key;
        base::Value value;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"ops", base::Value::list(), "sealed entry: ops"},
             {"v", "2", "sealed entry: v"},
             {"n", 0, "sealed entry: n"},
             {"h", 5, "sealed entry: h"},
             {"kid", 0, "sealed entry: kid"},
             {"kid", 2147483648LL, "sealed entry: kid"},
             {"x", base::b64u(std::string(39, 'x')), "sealed entry: x"},
             {"x", "not base64!", "sealed entry: x"},
         })
        EXPECT_EQ(openFailure(with(sealed, c.key, c.value)), c.error) << c.key;
}

TEST(SealedEntry, APayloadWithoutOpsIsRefused) {
    std::string nonce(24, 'n');
    std::string aad = ryx_sync::syncEntryAad("app", "todo", "abc", 3, "000000000000000042-000a-abc", 7);
    auto sealedPayload = [&](std::string payload) {
        std::string x = nonce + base::XChaCha20Poly1305::seal(testKey().key(), nonce, payload, aad);
        return base::Value::map(
            {{"v", 2}, {"n", 3}, {"h", "000000000000000042-000a-abc"}, {"kid", 7}, {"x", base::b64u(x)}});
    };
    EXPECT_EQ(openFailure(sealedPayload(R"({"ops": 5})")), "sealed entry: the payload has no ops");
    EXPECT_EQ(openFailure(sealedPayload("not json")), "sealed entry: the payload is not JSON");
    EXPECT_EQ(aad, "ryx-sync/2 entry\napp\ntodo\nabc\n3\n000000000000000042-000a-abc\n7");
}

TEST(SyncDataKey, ParsesStampsAndChecksRanges) {
    std::string bytes(32, '\x01');
    SyncDataKey key(5, bytes);
    EXPECT_EQ(SyncDataKey::tryParse(key.stamp()), key);
    EXPECT_EQ(SyncDataKey::tryParse("  " + key.stamp() + "\n"), key);
    for (std::string bad :
         {"0:" + base::b64u(bytes), ":" + base::b64u(bytes), base::b64u(bytes), "2147483648:" + base::b64u(bytes),
          "5:" + base::b64u(std::string(31, 'a')), "dk_1:" + base::b64u(bytes), std::string()})
        EXPECT_FALSE(SyncDataKey::tryParse(bad)) << bad;
    EXPECT_FALSE(SyncDataKey::tryParse(std::nullopt));
    EXPECT_THROW(SyncDataKey(0, bytes), std::invalid_argument);
    try {
        SyncDataKey(1, "short");
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "a data key is 32 bytes");
    }
}

} // namespace
