#include "corvane/services/projects/store_records.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

using corvane::Credential;
using corvane::CredentialKind;
using corvane::ValidationStatus;

base::ValueMap row(std::initializer_list<std::pair<std::string, base::Value>> columns) {
    base::ValueMap map;
    for (const auto& [key, value] : columns) map.set(key, value);
    return map;
}

TEST(CredentialRow, KindsCarryTheirNamesAndLabelsInOrder) {
    const std::pair<CredentialKind, const char*> kinds[] = {
        {CredentialKind::appleTeamId, "Apple Team ID"},
        {CredentialKind::ascApiKey, "App Store Connect API key"},
        {CredentialKind::androidKeystore, "Android upload keystore"},
        {CredentialKind::playServiceAccount, "Play service account"},
    };
    for (const auto& [kind, label] : kinds) {
        EXPECT_EQ(corvane::labelOf(kind), label);
        EXPECT_EQ(corvane::credentialKindNamed(corvane::nameOf(kind)), kind);
    }
    EXPECT_EQ(corvane::nameOf(CredentialKind::playServiceAccount), "playServiceAccount");
    EXPECT_EQ(corvane::validationStatusNamed("invalid"), ValidationStatus::invalid);
    EXPECT_EQ(corvane::validationStatusNamed("Valid"), std::nullopt);
}

TEST(CredentialRow, AStoredRowComesBackWholeAndShortRowsTakeTheirDefaults) {
    Credential credential;
    credential.id = "ascApiKey";
    credential.kind = CredentialKind::ascApiKey;
    credential.label = "App Store Connect API key";
    credential.fields = {{"issuerId", "69a6de70"}, {"keyId", "2X9R4HXF34"}};
    credential.secretRef = "stores.apple";
    credential.status = ValidationStatus::valid;
    credential.lastValidatedAt = "2026-03-01T10:00:00.000Z";
    credential.statusDetail = "Connected as Team X.";
    const base::ValueMap stored = credential.toMap();
    EXPECT_EQ(stored.get("kind").asString(), "ascApiKey");
    EXPECT_EQ(stored.get("status").asString(), "valid");
    const auto back = Credential::fromMap(stored);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(base::dumpJson(base::Value::map(back->toMap())), base::dumpJson(base::Value::map(stored)));

    // A row of the oldest form: no status, no fields, nulls.
    const auto bare = Credential::fromMap(row({{"id", "appleTeamId"},
                                               {"kind", "appleTeamId"},
                                               {"label", "Apple Team ID"},
                                               {"secret_ref", base::Value()},
                                               {"last_validated_at", base::Value()}}));
    ASSERT_TRUE(bare.ok()) << bare.error().message;
    EXPECT_EQ(bare->status, ValidationStatus::unknown);
    EXPECT_TRUE(bare->fields.empty());
    EXPECT_EQ(bare->secretRef, std::nullopt);
}

TEST(CredentialRow, RowsThatAreNotOursFailNamingWhat) {
    const base::ValueMap good = row({{"id", "k"}, {"kind", "androidKeystore"}, {"label", "Keystore"}});
    struct Case {
        const char* column;
        base::Value value;
        const char* message;
    };
    const Case cases[] = {
        {"id", base::Value(), "The row has no text in \"id\"."},
        {"label", base::Value(3), "The row has no text in \"label\"."},
        {"kind", base::Value("appStoreConnect"), "The row's kind \"appStoreConnect\" is not a kind of credential."},
        {"status", base::Value("ok"), "The row's status \"ok\" is not a check status."},
        {"fields", base::Value(R"({"alias":7})"), "The row's field \"alias\" is not text."},
        {"fields", base::Value("[1]"), "The row's \"fields\" is not a JSON object."},
        {"last_validated_at", base::Value("yesterday"), "The row's \"last_validated_at\" is not a time: yesterday"},
    };
    for (const Case& test : cases) {
        base::ValueMap broken = good;
        broken.set(test.column, test.value);
        const auto read = Credential::fromMap(broken);
        ASSERT_FALSE(read.ok()) << test.column;
        EXPECT_EQ(read.error().message, test.message);
    }
}

TEST(CredentialRow, CopyWithAlwaysTakesTheStatusAndKeepsWhatIsNotGiven) {
    Credential credential;
    credential.kind = CredentialKind::playServiceAccount;
    credential.lastValidatedAt = "2026-03-01T10:00:00Z";
    credential.statusDetail = "Connected.";
    const Credential checking = credential.copyWith(std::nullopt, ValidationStatus::checking, std::nullopt);
    EXPECT_EQ(checking.status, ValidationStatus::checking);
    EXPECT_EQ(checking.lastValidatedAt, credential.lastValidatedAt);
    EXPECT_EQ(checking.statusDetail, "Connected.");
    const Credential failed = credential.copyWith("2026-03-02T09:00:00Z", ValidationStatus::invalid, "Key revoked.");
    EXPECT_EQ(failed.lastValidatedAt, "2026-03-02T09:00:00Z");
    EXPECT_EQ(failed.statusDetail, "Key revoked.");
}

} // namespace
