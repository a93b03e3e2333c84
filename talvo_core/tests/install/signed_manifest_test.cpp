#include "talvo_core/src/install/signed_manifest.h"

#include "base/crypto.h"
#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "talvo_core/src/install/update_staging.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using talvo_core::compareVersions;
using talvo_core::UpdateFile;
using talvo_core::UpdateKeys;
using talvo_core::verifySignedManifest;
using talvo_core::testing::TempFolder;

/// The tests' own signing key stands in for the release key "p1".
class SignedListTest : public ::testing::Test {
protected:
    std::string sign(std::string_view bytes) const { return base::b64u(key_.sign(bytes)); }

    base::Ed25519Key key_ = base::Ed25519Key::generate();
    decltype(UpdateKeys::table)::Override keys_{
        UpdateKeys::table, [this] {
            return std::map<std::string, std::string>{{"p1", base::b64u(key_.publicKey)}};
        }};
};

TEST_F(SignedListTest, TheSignatureCoversTheExactBytes) {
    const std::string list = R"({"kid":"p1","version":"1.5.0"})";
    EXPECT_TRUE(verifySignedManifest(list, sign(list) + "\n"));
    EXPECT_FALSE(verifySignedManifest(R"({"kid": "p1", "version": "1.5.0"})", sign(list)));
    EXPECT_FALSE(verifySignedManifest(R"({"version":"1.5.0","kid":"p1"})", sign(list)));
    const std::string unknown = R"({"kid":"p2","version":"1.5.0"})";
    EXPECT_FALSE(verifySignedManifest(unknown, sign(unknown)));
    const std::string noKid = R"({"version":"1.5.0"})";
    EXPECT_FALSE(verifySignedManifest(noKid, sign(noKid)));
    EXPECT_FALSE(verifySignedManifest("not json", sign("not json")));
    EXPECT_FALSE(verifySignedManifest(list, "!!!"));
}

TEST_F(SignedListTest, FetchingTellsUnreachableFromUnsigned) {
    const std::string list = R"({"kid":"p1","version":"2.0.0"})";
    std::map<std::string, std::string> served{{"https://r.test/latest.json", list}};
    talvo_core::FetchBytes fetch = [&served](std::string url) -> base::Task<std::string> {
        auto found = served.find(url);
        if (found == served.end()) throw base::Exception("HTTP 404");
        co_return found->second;
    };
    auto unsignedList = base::runTask(talvo_core::fetchSignedManifest("https://r.test//", fetch));
    EXPECT_TRUE(unsignedList.reached);
    EXPECT_EQ(unsignedList.message, "The release at https://r.test is not signed (no latest.json.sig).");
    served["https://r.test/latest.json.sig"] = sign("other bytes");
    EXPECT_EQ(base::runTask(talvo_core::fetchSignedManifest("https://r.test", fetch)).message,
              "The release at https://r.test is not signed by Talvo Apps.");
    served["https://r.test/latest.json.sig"] = sign(list);
    auto good = base::runTask(talvo_core::fetchSignedManifest("https://r.test", fetch));
    ASSERT_TRUE(good.manifest);
    EXPECT_EQ(good.manifest->get("version").asString(), "2.0.0");
    auto away = base::runTask(talvo_core::fetchSignedManifest("https://gone.test", fetch));
    EXPECT_FALSE(away.reached);
    EXPECT_EQ(away.message, "Could not reach https://gone.test (HTTP 404).");
}

TEST(SignedList, ReleaseFilesInBothShapes) {
    auto parse = [](const char* json) { return base::parseJson(json).value(); };
    auto flat = talvo_core::releaseFileFor(
        parse(R"({"files":{"x64":{"appimage":{"url":"u","sha256":"s","size":5.0}}}})"), "x64", "appimage", "linux");
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->size, 5);
    EXPECT_TRUE(talvo_core::releaseFileFor(
        parse(R"({"files":{"linux":{"x64":{"appimage":{"url":"u","sha256":"s","size":1}}}}})"), "x64", "appimage",
        "linux"));
    EXPECT_FALSE(talvo_core::releaseFileFor(parse(R"({"files":{"x64":{"appimage":{"url":"u","sha256":"s"}}}})"), "x64",
                                            "appimage", "linux"));
    EXPECT_FALSE(talvo_core::releaseFileFor(parse(R"({"files":[]})"), "x64", "appimage", "linux"));
}

TEST(SignedList, VersionOrder) {
    struct Row {
        const char* a;
        const char* b;
        int order;
    };
    const std::vector<Row> rows = {
        {"1.2.10", "1.2.9", 1},
        {"1.2", "1.2.0", 0},
        {"1.2.0-beta", "1.2.0", -1},
        {"1.2.0+5", "1.2.0+7", 0},
        {"1.2.0-beta.2", "1.2.0-beta.1", 0},
        {"1.2.3.9", "1.2.3.4", 0},
        {"1.x.3", "1.0.3", 0},
        {"2.0.0", "10.0.0", -1},
        {"1.2.0", "1.2.0-rc.1", 1},
    };
    for (const Row& row : rows) EXPECT_EQ(compareVersions(row.a, row.b), row.order) << row.a << " vs " << row.b;
    EXPECT_TRUE(talvo_core::isNewer("1.6.0", "1.5.9"));
}

/// A loopback release service serving one file.
class ReleaseServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.route("/files/", [this](const base::HttpServerRequest& request, base::HttpServerResponse& response) {
            response.serveBytes(request, served_, "application/octet-stream");
        });
        ASSERT_TRUE(server_.listen(0).ok());
    }
    UpdateFile entry(const std::string& bytes, std::string name = "corvane.AppImage") const {
        return {server_.baseUrl() + "/files/" + name, base::sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())};
    }

    base::HttpServer server_;
    std::string served_ = std::string(5000, 'x') + "end";
    TempFolder folder_;
};

TEST_F(ReleaseServerTest, DownloadsAreCheckedAndAFailureLeavesNoFile) {
    std::vector<double> fractions;
    base::runTask(
        talvo_core::downloadVerified(entry(served_), folder_ / "ok", [&](double f) { fractions.push_back(f); }));
    EXPECT_EQ(base::readFile(folder_ / "ok").value(), served_);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);

    UpdateFile longer = entry(served_);
    longer.size += 1;
    try {
        base::runTask(talvo_core::downloadVerified(longer, folder_ / "short", {}));
        ADD_FAILURE() << "a short download was taken";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), "the download is 5003 bytes, not 5004");
    }
    EXPECT_FALSE(std::filesystem::exists(folder_ / "short"));

    UpdateFile changed = entry(served_.substr(0, 5002) + "e");
    changed.sha256 = entry(std::string(5003, 'y')).sha256;
    EXPECT_THROW(base::runTask(talvo_core::downloadVerified(changed, folder_ / "bad", {})), base::Exception);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "bad"));

    UpdateFile upper = entry(served_);
    for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
    EXPECT_THROW(base::runTask(talvo_core::downloadVerified(upper, folder_ / "upper", {})), base::Exception);
}

TEST_F(ReleaseServerTest, AnUpdateIsStagedReadBackAndRejectedOnceTamperedWith) {
    std::string staging = folder_ / "stage";
    talvo_core::StagedUpdate staged = base::runTask(talvo_core::stageUpdate(
        entry(served_, "corvane-1.5.0.AppImage"), staging, "https://notes", {}, "1.5.0", "Faster previews"));
    EXPECT_EQ(staged.path, staging + "/corvane-1.5.0.AppImage");
    auto again = talvo_core::readStaged(staging, "1.4.0");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->whatsNew, "Faster previews");
    EXPECT_EQ(again->notesUrl, "https://notes");

    EXPECT_FALSE(talvo_core::readStaged(staging, "1.5.0")); // already running: removed with its file
    EXPECT_FALSE(std::filesystem::exists(staged.path));

    base::runTask(talvo_core::stageUpdate(entry(served_, "x"), staging, {}, {}, "1.5.0", {}));
    (void)base::writeFile(staging + "/x", served_.substr(0, 5002) + "!");
    EXPECT_FALSE(talvo_core::readStaged(staging, "1.4.0"));
    EXPECT_TRUE(std::filesystem::is_empty(staging));
}

TEST(UpdateStaging, StagedNamesComeFromTheAddress) {
    struct Row {
        const char* url;
        const char* name;
    };
    const std::vector<Row> rows = {{"https://h/d/corvane.AppImage", "corvane.AppImage"},
                                   {"https://h/d/corvane/", "corvane"},
                                   {"https://h", "update"},
                                   {"https://h/d/staged.json", "update-staged.json"},
                                   {"https://h/d/x.part?sig=1", "update-x.part"}};
    for (const Row& row : rows) EXPECT_EQ(talvo_core::stagedFileName(row.url), row.name);
}

TEST(UpdateStaging, AStagedPathOutsideTheFolderIsRejected) {
    TempFolder folder;
    std::string outside = folder.write("elsewhere/corvane", "abc");
    folder.write("stage/staged.json", R"({"version":"9.0.0","path":")" + outside + R"(","sha256":")" +
                                          base::sha256Hex("abc") + R"(","size":3,"stagedAt":"2026-01-02T03:04:05Z"})");
    EXPECT_FALSE(talvo_core::readStaged(folder / "stage", "1.0.0"));
    EXPECT_TRUE(std::filesystem::is_empty(folder / "stage"));
    EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST(UpdateStaging, AStagedRecordNeedsAnIsoTime) {
    struct Row {
        const char* stagedAt;
        bool kept;
    };
    const std::vector<Row> rows = {{"2026-01-02T03:04:05Z", true},          {"2026-01-02T03:04:05", true},
                                   {"2026-01-02T03:04:05.250+02:00", true}, {"2026-01-02T03:04:05-0530", true},
                                   {"2026-01-02 03:04:05Z", false},         {"2026-01-02T03:04:05.Z", false},
                                   {"2026-01-02T03:04:05+2", false},        {"2026-01-02T03:04:05Zx", false},
                                   {"26-01-02T03:04:05Z", false},           {"", false}};
    for (const Row& row : rows) {
        TempFolder folder;
        std::string program = folder.write("stage/corvane", "abc");
        folder.write("stage/staged.json", R"({"version":"9.0.0","path":")" + program + R"(","sha256":")" +
                                              base::sha256Hex("abc") + R"(","size":3,"stagedAt":")" + row.stagedAt +
                                              R"("})");
        EXPECT_EQ(talvo_core::readStaged(folder / "stage", "1.0.0").has_value(), row.kept) << row.stagedAt;
    }
}

TEST(UpdateStaging, PendingSwapsSettleOnceByTheRunningVersion) {
    struct Row {
        const char* running;
        talvo_core::SwapOutcome outcome;
        bool previousKept;
    };
    const std::vector<Row> rows = {{"1.5.0", talvo_core::SwapOutcome::swapped, false},
                                   {"1.4.0", talvo_core::SwapOutcome::failed, true},
                                   {"1.3.0", talvo_core::SwapOutcome::none, true},
                                   {"1.6.0", talvo_core::SwapOutcome::swapped, false}};
    for (const Row& row : rows) {
        TempFolder folder;
        std::string program = folder.write("bin/corvane", "new");
        std::string previous = folder.write("bin/corvane.previous", "old");
        ASSERT_TRUE(talvo_core::writePendingSwap(folder / "state", {"1.4.0", "1.5.0", previous}).ok());
        auto [outcome, swap] = talvo_core::settlePendingSwap(folder / "state", row.running, program);
        EXPECT_EQ(outcome, row.outcome) << row.running;
        EXPECT_EQ(std::filesystem::exists(previous), row.previousKept) << row.running;
        EXPECT_FALSE(std::filesystem::exists(folder / "state/pending-swap.json"));
        EXPECT_EQ(talvo_core::settlePendingSwap(folder / "state", row.running, program).first,
                  talvo_core::SwapOutcome::none);
    }
}

TEST(UpdateStaging, ASwapRecordDeletesOnlyTheProgramsOwnPreviousFile) {
    TempFolder folder;
    std::string program = folder.write("bin/corvane", "new");
    std::string precious = folder.write("documents/thesis.txt", "mine");
    folder.mkdir("bin/corvane.previous.d");
    for (const std::string& target : {precious, folder / "documents", folder / "bin/corvane.previous.d"}) {
        ASSERT_TRUE(talvo_core::writePendingSwap(folder / "state", {"1.4.0", "1.5.0", target}).ok());
        EXPECT_EQ(talvo_core::settlePendingSwap(folder / "state", "1.5.0", program).first,
                  talvo_core::SwapOutcome::swapped);
        EXPECT_TRUE(std::filesystem::exists(target)) << target;
    }
    folder.write("state/pending-swap.json", "{not json");
    EXPECT_EQ(talvo_core::settlePendingSwap(folder / "state", "1.5.0", program).first, talvo_core::SwapOutcome::none);
    EXPECT_FALSE(std::filesystem::exists(folder / "state/pending-swap.json"));
}

TEST(UpdateStaging, NoticeTexts) {
    struct Row {
        const char* version;
        const char* shortForm;
    };
    for (const Row& row :
         std::vector<Row>{{"1.4.0+12", "1.4"}, {"1.4.2", "1.4.2"}, {"1.5.0-beta.1", "1.5-beta.1"}, {"2", "2.0"}})
        EXPECT_EQ(talvo_core::shortVersion(row.version), row.shortForm);
    EXPECT_EQ(talvo_core::updatedNotice("1.5.0", "1.4.2"), "Updated to 1.5");
    EXPECT_EQ(talvo_core::updatedNotice("1.5.0", std::nullopt), std::nullopt);
    EXPECT_EQ(talvo_core::updatedNotice("1.5.0", "1.5.0"), std::nullopt);

    std::string words;
    for (int i = 0; i < 30; ++i) words += (i ? " " : "") + std::string("abcdefghi") + char('a' + i % 26);
    std::string cut = *talvo_core::whatsNewText(base::Value::map({{"whatsNew", words}}));
    EXPECT_LE(cut.size(), 140u + 2);
    EXPECT_TRUE(cut.ends_with("…"));
    EXPECT_NE(cut[cut.size() - 4], ' ');
    std::string solid = *talvo_core::whatsNewText(base::Value::map({{"whatsNew", std::string(300, 'z')}}));
    EXPECT_EQ(solid, std::string(139, 'z') + "…");
    EXPECT_EQ(talvo_core::whatsNewText(base::Value::map({{"whatsNew", "  a \n\t b  "}})), "a b");
    EXPECT_EQ(talvo_core::whatsNewText(base::Value::map()), std::nullopt);
}

} // namespace
