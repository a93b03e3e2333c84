#include "corvane/services/projects/store_records.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using corvane::Credential;
using corvane::CredentialKind;
using corvane::Release;
using corvane::ReleaseStatus;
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

base::ValueMap releaseRow() {
    return row({{"id", "r1"},
                {"project_id", "p"},
                {"platform", "android"},
                {"track", "internal"},
                {"version_name", "1.2.0"},
                {"build_number", std::int64_t{12}},
                {"status", "waitingForReview"},
                {"created_at", "2026-03-01T09:30:00.000"},
                {"updated_at", base::Value()},
                {"notes", base::Value()},
                {"checklist", "{}"}});
}

TEST(ReleaseRow, StatusesCarryTheirNamesAndLabelsInOrder) {
    const std::pair<ReleaseStatus, const char*> statuses[] = {
        {ReleaseStatus::draft, "Draft"},
        {ReleaseStatus::building, "Building"},
        {ReleaseStatus::uploaded, "Uploaded"},
        {ReleaseStatus::processing, "Processing"},
        {ReleaseStatus::waitingForReview, "Waiting for review"},
        {ReleaseStatus::inReview, "In review"},
        {ReleaseStatus::approved, "Approved"},
        {ReleaseStatus::live, "Live"},
        {ReleaseStatus::rejected, "Rejected"},
        {ReleaseStatus::failed, "Failed"},
    };
    int order = 0;
    for (const auto& [status, label] : statuses) {
        EXPECT_EQ(static_cast<int>(status), order++);
        EXPECT_EQ(corvane::labelOf(status), label);
        EXPECT_EQ(corvane::releaseStatusNamed(corvane::nameOf(status)), status);
    }
    EXPECT_EQ(corvane::nameOf(ReleaseStatus::waitingForReview), "waitingForReview");
    EXPECT_EQ(corvane::releaseStatusNamed("Waiting for review"), std::nullopt);
}

TEST(ReleaseRow, RowsOfEveryFormReadAndWriteBackInTheTablesForm) {
    struct Case {
        const char* what;
        const char* column;
        std::optional<base::Value> value; // none: the column is left out
        ReleaseStatus status;
        std::int64_t build;
        std::map<std::string, bool> checklist;
    };
    const Case cases[] = {
        {"as written", "notes", base::Value(), ReleaseStatus::waitingForReview, 12, {}},
        {"no status", "status", std::nullopt, ReleaseStatus::draft, 12, {}},
        {"a NULL status", "status", base::Value(), ReleaseStatus::draft, 12, {}},
        {"no checklist", "checklist", std::nullopt, ReleaseStatus::waitingForReview, 12, {}},
        {"a NULL checklist", "checklist", base::Value(), ReleaseStatus::waitingForReview, 12, {}},
        {"an earlier row's list", "checklist", base::Value("[]"), ReleaseStatus::waitingForReview, 12, {}},
        {"a checklist",
         "checklist",
         base::Value(R"({"shots":true,"notes":false})"),
         ReleaseStatus::waitingForReview,
         12,
         {{"notes", false}, {"shots", true}}},
        {"12.0", "build_number", base::Value(12.0), ReleaseStatus::waitingForReview, 12, {}},
        {"12.9 is cut", "build_number", base::Value(12.9), ReleaseStatus::waitingForReview, 12, {}},
        {"no updated_at", "updated_at", std::nullopt, ReleaseStatus::waitingForReview, 12, {}},
    };
    for (const Case& test : cases) {
        base::ValueMap stored = releaseRow();
        if (test.value) stored.set(test.column, *test.value);
        else stored.remove(test.column);
        const auto read = Release::fromMap(stored);
        ASSERT_TRUE(read.ok()) << test.what << ": " << read.error().message;
        EXPECT_EQ(read->status, test.status) << test.what;
        EXPECT_EQ(read->buildNumber, test.build) << test.what;
        EXPECT_EQ(read->checklist, test.checklist) << test.what;
        EXPECT_EQ(read->updatedAt, std::nullopt) << test.what;
        const base::ValueMap back = read->toMap();
        std::vector<std::string> columns;
        for (const auto& [column, value] : back) columns.push_back(column);
        EXPECT_EQ(columns,
                  (std::vector<std::string>{"id", "project_id", "platform", "track", "version_name", "build_number",
                                            "status", "created_at", "updated_at", "notes", "checklist"}));
        if (test.checklist.empty()) EXPECT_EQ(back.get("checklist").asString(), "{}") << test.what;
        EXPECT_TRUE(back.get("updated_at").isNone()) << test.what;
        const auto again = Release::fromMap(back);
        ASSERT_TRUE(again.ok()) << test.what;
        EXPECT_EQ(*again, *read) << test.what;
    }
}

TEST(ReleaseRow, RowsThatAreNotReleasesFailNamingWhat) {
    struct Case {
        const char* column;
        base::Value value;
        const char* message;
    };
    const Case cases[] = {
        {"id", base::Value(), "The row has no text in \"id\"."},
        {"platform", base::Value("visionos"), "The row's platform \"visionos\" is not a platform of releases."},
        {"status", base::Value("archived"), "The row's status \"archived\" is not a release status."},
        {"status", base::Value(3), "The row's status is not text."},
        {"build_number", base::Value(1e30), "The row has no build number from 0 to 2147483647 in \"build_number\"."},
        {"build_number", base::Value(std::int64_t{-5}),
         "The row has no build number from 0 to 2147483647 in \"build_number\"."},
        {"build_number", base::Value(std::int64_t{1} << 40),
         "The row has no build number from 0 to 2147483647 in \"build_number\"."},
        {"build_number", base::Value(std::nan("")),
         "The row has no build number from 0 to 2147483647 in \"build_number\"."},
        {"build_number", base::Value("12"), "The row has no build number from 0 to 2147483647 in \"build_number\"."},
        {"created_at", base::Value("last week"), "The row's \"created_at\" is not a time: last week"},
        {"updated_at", base::Value("2026-13-45"), "The row's \"updated_at\" is not a time: 2026-13-45"},
        {"checklist", base::Value(R"({"shots":"yes"})"), "The row's checklist item \"shots\" is not true or false."},
        {"checklist", base::Value("[true]"), "The row's \"checklist\" is not a JSON object."},
        {"checklist", base::Value("{"), "The row's \"checklist\" is not JSON."},
    };
    for (const Case& test : cases) {
        base::ValueMap broken = releaseRow();
        broken.set(test.column, test.value);
        const auto read = Release::fromMap(broken);
        ASSERT_FALSE(read.ok()) << test.column << " " << test.message;
        EXPECT_EQ(read.error().message, test.message);
    }
}

} // namespace
