#include "talvo_core/src/store/accounts/key_pickups.h"

#include "base/clock.h"
#include "base/loop.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using talvo_core::FileTime;
using talvo_core::P8Pickup;
using talvo_core::PlayKeyPickup;
using talvo_core::testing::TempFolder;

const std::string kPem = "-----BEGIN PRIVATE KEY-----\nMIGT\n-----END PRIVATE KEY-----\n";
const FileTime kT = FileTime(std::chrono::seconds(1'760'000'000));

std::string placed(const TempFolder& home, const std::string& relative, const std::string& text, FileTime modified) {
    const std::string path = home.write(relative, text);
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    const struct timespec times[2] = {{since / 1'000'000'000, since % 1'000'000'000},
                                      {since / 1'000'000'000, since % 1'000'000'000}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

std::string serviceAccount(const std::string& email, const std::string& key = "-----BEGIN PRIVATE KEY-----") {
    return R"({"type":"service_account","client_email":")" + email + R"(","private_key":")" + key + R"("})";
}

/// Runs `task` to its end while the fake clock jumps from timer to timer.
template <typename T>
T runOnFakeClock(base::FakeClock& clock, base::Task<T> task) {
    std::optional<T> result;
    bool finished = false;
    auto driver = [](base::Task<T> inner, std::optional<T>* out, bool* done) -> base::Task<void> {
        *out = co_await std::move(inner);
        *done = true;
    };
    base::spawn(driver(std::move(task), &result, &finished), "test");
    while (!finished) {
        base::Loop::runPending();
        if (!finished && !clock.advanceToNext()) break;
    }
    EXPECT_TRUE(finished);
    return std::move(*result);
}

TEST(P8Pickup, NamesThatAreKeys) {
    struct Case {
        const char* name;
        bool key;
    };
    const Case cases[] = {
        {"AuthKey_ABCDE12345.p8", true},      {"AuthKey_ABCDE12345 (1).p8", true},  {"AuthKey_ABCDE12345(12).p8", true},
        {"AuthKey_abcde12345.p8", false},     {"AuthKey_ABCDE12345 .p8", false},    {"AuthKey_ABCDE1234.p8", false},
        {"AuthKey_ABCDE12345.P8", false},     {"AuthKey_ABCDE12345 (١).p8", false}, {"authkey_ABCDE12345.p8", false},
        {"AuthKey_ABCDE12345.p8.txt", false},
    };
    for (const Case& c : cases) {
        TempFolder home;
        placed(home, std::string("Downloads/") + c.name, kPem, kT);
        EXPECT_EQ(P8Pickup(home.path()).all().size(), c.key ? 1u : 0u) << c.name;
    }
}

TEST(P8Pickup, TheNewestFileOfEachKeyCounts) {
    TempFolder home;
    placed(home, "Downloads/AuthKey_AAAAAAAAAA.p8", kPem + "old", kT);
    const std::string newer =
        placed(home, ".appstoreconnect/private_keys/AuthKey_AAAAAAAAAA.p8", kPem + "new", kT + std::chrono::seconds(5));
    placed(home, "private_keys/AuthKey_BBBBBBBBBB.p8", kPem, kT + std::chrono::seconds(2));
    std::vector<talvo_core::P8Key> keys = P8Pickup(home.path()).all();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].keyId, "AAAAAAAAAA");
    EXPECT_EQ(keys[0].path, newer);
    EXPECT_EQ(keys[0].fileName(), "AuthKey_AAAAAAAAAA.p8");
    EXPECT_EQ(keys[0].text, kPem + "new");
    EXPECT_EQ(keys[1].keyId, "BBBBBBBBBB");
    EXPECT_EQ(P8Pickup(home.path()).newest(kT + std::chrono::seconds(3))->keyId, "AAAAAAAAAA");
    EXPECT_FALSE(P8Pickup(home.path()).newest(kT + std::chrono::seconds(6)));
}

TEST(P8Pickup, AFileWithoutAKeyLeavesTheOlderOne) {
    TempFolder home;
    const std::string older = placed(home, "Downloads/AuthKey_AAAAAAAAAA.p8", kPem, kT);
    placed(home, "Downloads/AuthKey_AAAAAAAAAA (1).p8", "<html>Sign in</html>", kT + std::chrono::seconds(9));
    std::optional<talvo_core::P8Key> key = P8Pickup(home.path()).newest();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path, older);
}

TEST(P8Pickup, OnlySmallRegularFilesAreRead) {
    TempFolder home;
    home.mkdir("Downloads/AuthKey_FOLDER0000.p8");
    fs::create_symlink("/dev/zero", home / "Downloads/AuthKey_DEVZERO000.p8");
    const std::string real = placed(home, "elsewhere/key.p8", kPem, kT);
    fs::create_symlink(real, home / "Downloads/AuthKey_LINK000000.p8");
    {
        // 1 GB, sparse: never read.
        std::ofstream big(home / "Downloads/AuthKey_BIG0000000.p8");
        big << kPem;
    }
    fs::resize_file(home / "Downloads/AuthKey_BIG0000000.p8", 1ull << 30);
    placed(home, "Downloads/AuthKey_GOOD000000.p8", kPem, kT);
    std::vector<talvo_core::P8Key> keys = P8Pickup(home.path()).all();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].keyId, "GOOD000000");
}

TEST(P8Pickup, AnUnreadableOrMissingFolderIsSkipped) {
    TempFolder home;
    home.write("Downloads", "a file where a folder would be");
    placed(home, ".private_keys/AuthKey_CCCCCCCCCC.p8", kPem, kT);
    EXPECT_EQ(P8Pickup(home.path()).all().size(), 1u);
    EXPECT_TRUE(P8Pickup(home / "nowhere").all().empty());
}

TEST(P8Pickup, WatchFindsAKeyFromTwoSecondsBeforeItsStart) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    TempFolder home;
    placed(home, "Downloads/AuthKey_OLD0000000.p8", kPem, kT - std::chrono::seconds(3));
    placed(home, "Downloads/AuthKey_NEW0000000.p8", kPem, kT - std::chrono::seconds(1));
    std::optional<talvo_core::P8Key> found = runOnFakeClock(clock, P8Pickup(home.path()).watch({}, kT));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->keyId, "NEW0000000");
    EXPECT_EQ(clock.now(), std::chrono::seconds(0));
}

TEST(P8Pickup, WatchWaitsForADownloadAndStopsAfter900Seconds) {
    base::FakeClock clock;
    base::ClockOverride useClock(clock);
    TempFolder home;
    placed(home, "Downloads/AuthKey_OLD0000000.p8", kPem, kT - std::chrono::seconds(3));
    EXPECT_FALSE(runOnFakeClock(clock, P8Pickup(home.path()).watch({}, kT)));
    EXPECT_EQ(clock.now(), std::chrono::seconds(900));

    // A download that lands while it waits is found at the next look.
    base::FakeClock second;
    base::ClockOverride useSecond(second);
    int looks = 0;
    auto cancelled = [&] {
        if (++looks == 4) placed(home, "Downloads/AuthKey_NEW0000000.p8", kPem, kT + std::chrono::seconds(1));
        return false;
    };
    std::optional<talvo_core::P8Key> found = runOnFakeClock(second, P8Pickup(home.path()).watch(cancelled, kT));
    ASSERT_TRUE(found);
    EXPECT_EQ(second.now(), std::chrono::seconds(3));

    int asked = 0;
    EXPECT_FALSE(runOnFakeClock(second, P8Pickup(home / "none").watch([&] { return ++asked == 3; }, kT)));
    EXPECT_EQ(asked, 3);
}

TEST(PlayKeyPickup, ServiceAccountsOnly) {
    struct Case {
        std::string text;
        std::optional<std::string> email;
    };
    const Case cases[] = {
        {serviceAccount("ship@p.iam.gserviceaccount.com"), "ship@p.iam.gserviceaccount.com"},
        {serviceAccount("ship@p.iam.gserviceaccount.com", ""), std::nullopt},
        {serviceAccount("ship@example.com"), std::nullopt},
        {R"({"type":"authorized_user","client_email":"a@p.iam.gserviceaccount.com","private_key":"k"})", std::nullopt},
        {R"({"type":"service_account","client_email":7,"private_key":"k"})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(PlayKeyPickup::serviceAccountIn(c.text), c.email) << c.text;
}

TEST(PlayKeyPickup, OrdinaryKeysFirstThenByFolderThenNewest) {
    TempFolder home;
    placed(home, ".googleplay/admin.json", serviceAccount("firebase-adminsdk-x@p.iam.gserviceaccount.com"), kT);
    const std::string desktop = placed(home, "Desktop/ship.json", serviceAccount("ship@p.iam.gserviceaccount.com"), kT);
    placed(home, "Desktop/ship-older.json", serviceAccount("ship@p.iam.gserviceaccount.com"),
           kT - std::chrono::seconds(60));
    placed(home, "Downloads/other.json", serviceAccount("other@p.iam.gserviceaccount.com"),
           kT - std::chrono::seconds(90));
    placed(home, "Downloads/notes.txt", serviceAccount("txt@p.iam.gserviceaccount.com"), kT);
    std::vector<talvo_core::PlayKey> keys = PlayKeyPickup(home.path()).all();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].clientEmail, "other@p.iam.gserviceaccount.com");
    EXPECT_EQ(keys[1].clientEmail, "ship@p.iam.gserviceaccount.com");
    EXPECT_EQ(keys[1].path, desktop);
    EXPECT_EQ(keys[2].clientEmail, "firebase-adminsdk-x@p.iam.gserviceaccount.com");
    EXPECT_EQ(PlayKeyPickup(home.path()).best()->clientEmail, "other@p.iam.gserviceaccount.com");
}

TEST(PlayKeyPickup, TooLargeAndOddFilesAreNotConsidered) {
    TempFolder home;
    std::string key = serviceAccount("big@p.iam.gserviceaccount.com");
    std::string padded = key.substr(0, key.size() - 1) + R"(,"pad":")";
    padded += std::string(65537 - padded.size() - 2, 'x') + "\"}";
    ASSERT_EQ(padded.size(), 65537u);
    placed(home, "Downloads/big.json", padded, kT);
    std::string fits = padded.substr(0, padded.size() - 3) + "\"}";
    placed(home, "Desktop/fits.json", fits.replace(fits.find("big@"), 4, "fit@"), kT);
    home.mkdir(".googleplay/folder.json");
    fs::create_symlink("/dev/zero", home / ".googleplay/zero.json");
    fs::create_symlink(home / "Desktop/fits.json", home / ".googleplay/link.json");
    std::vector<talvo_core::PlayKey> keys = PlayKeyPickup(home.path()).all();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].clientEmail, "fit@p.iam.gserviceaccount.com");
}

} // namespace
