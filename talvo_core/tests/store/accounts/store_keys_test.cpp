#include "talvo_core/src/store/accounts/store_keys.h"

#include "base/crypto.h"
#include "base/json.h"
#include "talvo_core/tests/tools/memory_secret_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using talvo_core::AndroidUploadKey;
using talvo_core::AscCredentials;
using talvo_core::CorvaneLedgerKeys;
using talvo_core::GoogleSignIn;
using talvo_core::StoreKeys;

std::string entryOf(std::string_view json) { return base::b64(json); }

class StoreKeysTest : public ::testing::Test {
protected:
    // The stored entry's JSON text, or "" when it is missing or not Base64.
    std::string stored(const std::string& name) {
        auto it = secrets_.entries.find(name);
        if (it == secrets_.entries.end()) return "";
        return base::unb64(it->second).value_or("");
    }
    template <typename T>
    T run(base::Task<T> task) {
        return base::runTask(std::move(task));
    }

    talvo_core::testing::MemorySecretStore secrets_;
    StoreKeys keys_{secrets_};
};

TEST_F(StoreKeysTest, SavesWriteTheJsonFormsAndReadBack) {
    run(keys_.saveApple({"issuer-1", "KEY1", "-----BEGIN PRIVATE KEY-----\np8\n"}));
    EXPECT_EQ(stored("stores.apple"),
              R"({"issuer":"issuer-1","keyId":"KEY1","p8":"-----BEGIN PRIVATE KEY-----\np8\n"})");
    EXPECT_EQ(run(keys_.apple()), (AscCredentials{"issuer-1", "KEY1", "-----BEGIN PRIVATE KEY-----\np8\n"}));
    EXPECT_EQ(run(keys_.appleTeamId()), std::nullopt);

    run(keys_.saveAndroid({"/keys/upload.jks", "upload", "pw"}));
    EXPECT_EQ(stored("stores.android"), R"({"path":"/keys/upload.jks","alias":"upload","password":"pw"})");
    EXPECT_EQ(run(keys_.android()), (AndroidUploadKey{"/keys/upload.jks", "upload", "pw"}));
}

TEST_F(StoreKeysTest, TeamIdLivesBesideTheKey) {
    run(keys_.saveAppleTeamId("ABCDE12345"));
    EXPECT_EQ(stored("stores.apple"), R"({"teamId":"ABCDE12345"})");
    EXPECT_EQ(run(keys_.apple()), std::nullopt); // team id alone is no key
    EXPECT_EQ(run(keys_.appleTeamId()), "ABCDE12345");

    run(keys_.saveApple({"i", "k", "p"}));
    EXPECT_EQ(stored("stores.apple"), R"({"issuer":"i","keyId":"k","p8":"p","teamId":"ABCDE12345"})");

    run(keys_.saveAppleTeamId(""));
    EXPECT_EQ(stored("stores.apple"), R"({"issuer":"i","keyId":"k","p8":"p","teamId":""})");
    EXPECT_EQ(run(keys_.appleTeamId()), std::nullopt);
    run(keys_.saveApple({"i", "k", "p2"}));
    EXPECT_EQ(stored("stores.apple"), R"({"issuer":"i","keyId":"k","p8":"p2"})");
}

TEST_F(StoreKeysTest, GoogleHoldsOneFormAtATime) {
    run(keys_.saveGoogle(R"({"client_email":"a@b"})"));
    EXPECT_EQ(run(keys_.google()), R"({"client_email":"a@b"})");
    run(keys_.saveGoogleOAuth({"refresh", "client", std::nullopt, ""}));
    EXPECT_EQ(stored("stores.google"), R"({"oauth":{"refresh_token":"refresh","client_id":"client"}})");
    EXPECT_EQ(run(keys_.google()), std::nullopt);
    EXPECT_EQ(run(keys_.googleOAuth()), (GoogleSignIn{"refresh", "client", std::nullopt, ""}));

    run(keys_.saveGoogleOAuth({"r", "c", "s", "me@example.com"}));
    EXPECT_EQ(stored("stores.google"),
              R"({"oauth":{"refresh_token":"r","client_id":"c","client_secret":"s","email":"me@example.com"}})");
    run(keys_.saveGoogle("{}"));
    EXPECT_EQ(run(keys_.googleOAuth()), std::nullopt);

    // Both forms (never written by the program): each reader takes its own.
    secrets_.entries["stores.google"] = entryOf(R"({"json":"J","oauth":{"refresh_token":"r","client_id":"c"}})");
    EXPECT_EQ(run(keys_.google()), "J");
    EXPECT_EQ(run(keys_.googleOAuth()), (GoogleSignIn{"r", "c", std::nullopt, ""}));
    secrets_.entries["stores.google"] = entryOf(R"({"json":"J","oauth":{"refresh_token":"r"}})");
    EXPECT_EQ(run(keys_.googleOAuth()), std::nullopt);
}

struct BadEntryCase {
    const char* name;
    std::string stored;
};

class StoreKeysBadEntryTest : public StoreKeysTest, public ::testing::WithParamInterface<BadEntryCase> {};

// An entry that does not decode reads as none, is not absent, and so is neither replaced by
// adoption nor overwritten by the older name.
TEST_P(StoreKeysBadEntryTest, ReadsAsNoneButIsNotAbsent) {
    secrets_.entries["stores.apple"] = GetParam().stored;
    secrets_.entries["secret_ascApiKey"] = "p8";
    EXPECT_EQ(run(keys_.apple()), std::nullopt);
    EXPECT_EQ(run(keys_.appleTeamId()), std::nullopt);
    EXPECT_FALSE(run(keys_.absent("stores.apple")));
    run(keys_.adoptCorvane({"issuer", "key", std::nullopt, std::nullopt, "TEAM"}));
    EXPECT_EQ(secrets_.entries["stores.apple"], GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    StoreKeys, StoreKeysBadEntryTest,
    ::testing::Values(BadEntryCase{"NotBase64", "{not base64}"}, BadEntryCase{"NotUtf8", base::b64("{\"a\":\"\xff\"}")},
                      BadEntryCase{"NotJson", base::b64("issuer=1")}, BadEntryCase{"NotAnObject", base::b64("[1,2]")},
                      BadEntryCase{"Removed", entryOf(R"({"issuer":"i","keyId":"k","p8":"p","removed":true})")},
                      BadEntryCase{"NotTexts", entryOf(R"({"issuer":1,"keyId":"k","p8":"p"})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreKeysTest, AnOlderEntryIsCopiedOnFirstRead) {
    const std::string older = entryOf(R"({"path":"/k.jks","alias":"a","password":"p"})");
    secrets_.entries["talvo_cli.android"] = older;
    EXPECT_EQ(run(keys_.android()), (AndroidUploadKey{"/k.jks", "a", "p"}));
    EXPECT_EQ(stored("stores.android"), R"({"path":"/k.jks","alias":"a","password":"p"})");
    EXPECT_EQ(secrets_.entries["talvo_cli.android"], older); // the older entry stays

    // A current entry that does not decode is replaced by a decodable older one.
    secrets_.entries["stores.apple"] = "%%%";
    secrets_.entries["talvo_cli.apple"] = entryOf(R"({"teamId":"T"})");
    EXPECT_EQ(run(keys_.appleTeamId()), "T");
    EXPECT_EQ(stored("stores.apple"), R"({"teamId":"T"})");
}

struct AdoptionCase {
    const char* name;
    std::map<std::string, std::string> older;
    CorvaneLedgerKeys ledger;
    std::map<std::string, std::string> written; // entry name to JSON; unnamed entries stay missing
};

class StoreKeysAdoptionTest : public StoreKeysTest, public ::testing::WithParamInterface<AdoptionCase> {};

TEST_P(StoreKeysAdoptionTest, WritesOnlyWhatIsComplete) {
    for (const auto& [name, value] : GetParam().older) secrets_.entries[name] = value;
    run(keys_.adoptCorvane(GetParam().ledger));
    for (const char* entry : {"stores.apple", "stores.google", "stores.android"}) {
        auto it = GetParam().written.find(entry);
        EXPECT_EQ(stored(entry), it == GetParam().written.end() ? "" : it->second) << entry;
    }
    for (const auto& [name, value] : GetParam().older) EXPECT_EQ(secrets_.entries[name], value) << name;
}

INSTANTIATE_TEST_SUITE_P(
    StoreKeys, StoreKeysAdoptionTest,
    ::testing::Values(AdoptionCase{"Everything",
                                   {{"secret_ascApiKey", "b64:" + base::b64("PEM")},
                                    {"secret_playServiceAccount", "{\"k\":1}"},
                                    {"secret_androidKeystore", "pw"}},
                                   {"iss", "kid", "upload", "/u.jks", "TEAM"},
                                   {{"stores.apple", R"({"issuer":"iss","keyId":"kid","p8":"PEM","teamId":"TEAM"})"},
                                    {"stores.google", R"({"json":"{\"k\":1}"})"},
                                    {"stores.android", R"({"path":"/u.jks","alias":"upload","password":"pw"})"}}},
                      AdoptionCase{"EmptyKeyIdKeepsOnlyTheTeam",
                                   {{"secret_ascApiKey", "PEM"}},
                                   {"iss", std::nullopt, std::nullopt, std::nullopt, "TEAM"},
                                   {{"stores.apple", R"({"teamId":"TEAM"})"}}},
                      AdoptionCase{"BadBase64IsTakenWhole",
                                   {{"secret_ascApiKey", "b64:not base64!"}},
                                   {"iss", "kid", std::nullopt, std::nullopt, std::nullopt},
                                   {{"stores.apple", R"({"issuer":"iss","keyId":"kid","p8":"b64:not base64!"})"}}},
                      AdoptionCase{"KeystoreNeedsPathAndAlias",
                                   {{"secret_androidKeystore", "pw"}, {"secret_playServiceAccount", ""}},
                                   {std::nullopt, std::nullopt, "upload", std::nullopt, std::nullopt},
                                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreKeysTest, AdoptionNeverOverwritesOrRevivesRemovedEntries) {
    const std::string removed = entryOf(R"({"json":"old","removed":true})");
    secrets_.entries["stores.google"] = removed;
    run(keys_.saveAndroid({"/a", "b", "c"}));
    secrets_.entries["secret_playServiceAccount"] = "{}";
    secrets_.entries["secret_androidKeystore"] = "other";
    run(keys_.adoptCorvane({std::nullopt, std::nullopt, "x", "/y", std::nullopt}));
    EXPECT_EQ(secrets_.entries["stores.google"], removed);
    EXPECT_EQ(run(keys_.google()), std::nullopt);
    EXPECT_EQ(run(keys_.android()), (AndroidUploadKey{"/a", "b", "c"}));
}

TEST(StoreKeysDecode, OlderSecretForms) {
    EXPECT_EQ(StoreKeys::decodeCorvane("plain"), "plain");
    EXPECT_EQ(StoreKeys::decodeCorvane("b64:" + base::b64("héllo")), "héllo");
    EXPECT_EQ(StoreKeys::decodeCorvane("b64:" + base::b64("\xff\xfe")), "b64:" + base::b64("\xff\xfe"));
    EXPECT_EQ(StoreKeys::decodeCorvane("b64:@@"), "b64:@@");
    EXPECT_EQ(StoreKeys::decodeCorvane("b64:"), "");
}

} // namespace
