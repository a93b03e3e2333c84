// The listing plans of a large kit: 40 locales with every field (descriptions of 4,000 code
// points) and 10 screenshots of 1 MB in each App Store size (8 in the Play phone size), planned
// against the loopback stand-ins of App Store Connect and Google Play, which hold the same texts
// with every tenth locale changed and the same screenshots. Beside the whole plans: the same plans
// of the kit without screenshots (requests and comparison), the digests of the screenshots alone
// (MD5 for the App Store, SHA-256 for Google Play, one after another, and the App Store's on the
// workers planning hashes them on), and the comparison alone of
// the texts against the localizations as read, with no request.

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/task.h"
#include "base/tests/test_keys.h"
#include "talvo_core/src/store/kit/store_shots.h"
#include "talvo_core/src/store/listings/asc_listing.h"
#include "talvo_core/src/store/listings/play_listing.h"
#include "talvo_core/tests/tools/store_fakes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kLocales = 40;
constexpr std::size_t kShotBytes = 1024 * 1024;

std::string localeCode(int i) { return "l" + std::to_string(100 + i) + "-XX"; }

std::string description(int i, bool changed) {
    std::string text;
    while (text.size() < 3990) text += "Notes keeps your lists. ";
    text.resize(3990);
    return text + (changed ? "changed" : "") + std::to_string(1000000000 + i);
}

// The kit folder and the stores' answers, made once.
struct ListingKit {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "store-listing-bench";
    std::filesystem::path bare = std::filesystem::temp_directory_path() / "store-listing-bench-bare";
    std::vector<std::string> ascShots;
    std::vector<std::string> playShots;
    std::string infoLocalizations, versionLocalizations, playListings;

    ListingKit() {
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(bare);
        const base::Value listing = base::Value::map();
        const base::Value info = base::Value::list(), version = base::Value::list(), play = base::Value::list();
        for (int i = 0; i < kLocales; ++i) {
            const std::string code = localeCode(i);
            const bool changed = i % 10 == 0;
            listing.set(code, base::Value::map({{"title", "Notes " + code},
                                                {"subtitle", "Lists"},
                                                {"short", "Short " + code},
                                                {"description", description(i, false)},
                                                {"keywords", "notes,lists"},
                                                {"promo", "Promo"},
                                                {"whatsNew", "Fixes"}}));
            info.push(base::Value::map({{"id", "il-" + code},
                                        {"attributes", base::Value::map({{"locale", code},
                                                                         {"name", "Notes " + code},
                                                                         {"subtitle", changed ? "Old" : "Lists"}})}}));
            version.push(base::Value::map({{"id", "vl-" + code},
                                           {"attributes", base::Value::map({{"locale", code},
                                                                            {"description", description(i, changed)},
                                                                            {"keywords", "notes,lists"},
                                                                            {"promotionalText", "Promo"},
                                                                            {"whatsNew", "Fixes"}})}}));
            play.push(base::Value::map({{"language", code},
                                        {"title", "Notes " + code},
                                        {"shortDescription", changed ? "Old" : "Short " + code},
                                        {"fullDescription", description(i, false)}}));
        }
        infoLocalizations = base::dumpJson(base::Value::map({{"data", info}}));
        versionLocalizations = base::dumpJson(base::Value::map({{"data", version}}));
        playListings = base::dumpJson(base::Value::map({{"listings", play}}));
        for (const auto& folder : {root, bare}) {
            std::filesystem::create_directories(folder / "store");
            (void)base::writeFile(folder / "store" / "listing.json", base::dumpJson(listing));
            (void)base::writeFile(folder / "store" / "app.json", "{}");
        }
        std::string bytes(kShotBytes, '\0');
        std::string_view("\x89PNG\r\n\x1a\n").copy(bytes.data(), 8);
        int n = 0;
        for (const talvo_core::StoreShotSize& size : talvo_core::StoreShotSize::all()) {
            const int count = size.store == talvo_core::kAppStore ? 10 : size.id == "play-phone" ? 8 : 0;
            for (int i = 0; i < count; ++i) {
                bytes[100] = static_cast<char>(++n); // every file its own
                const std::filesystem::path file =
                    root / "store" / "screenshots" / std::string(size.id) / ("0" + std::to_string(i) + "-s.png");
                std::filesystem::create_directories(file.parent_path());
                (void)base::writeFile(file, bytes);
                (size.store == talvo_core::kAppStore ? ascShots : playShots).push_back(file.string());
            }
        }
    }
    ~ListingKit() {
        std::filesystem::remove_all(root);
        std::filesystem::remove_all(bare);
    }
};

ListingKit& kit() {
    static ListingKit made;
    return made;
}

void scriptAsc(talvo_core::testing::AscFake& fake) {
    using talvo_core::testing::ok;
    fake.always("/v1/apps", ok(R"({"data":[{"id":"app-1","attributes":{"primaryLocale":"l100-XX"}}]})"));
    fake.always("/v1/apps/app-1/appInfos",
                ok(R"({"data":[{"id":"info-1","attributes":{"state":"PREPARE_FOR_SUBMISSION"}}]})"));
    fake.always("/v1/appInfos/info-1/appInfoLocalizations", ok(kit().infoLocalizations));
    fake.always("/v1/apps/app-1/appStoreVersions", ok(R"({"data":[{"id":"ver-1","attributes":{}}]})"));
    fake.always("/v1/appStoreVersions/ver-1/appStoreVersionLocalizations", ok(kit().versionLocalizations));
    std::string sets = R"({"data":[)";
    int index = 0;
    for (const talvo_core::StoreShotSize& size : talvo_core::StoreShotSize::all()) {
        if (size.store != talvo_core::kAppStore) continue;
        const std::string id = "set-" + std::to_string(index);
        sets += std::string(index ? "," : "") + R"({"id":")" + id + R"(","attributes":{"screenshotDisplayType":")" +
                std::string(*size.screenshotDisplayType) + R"("}})";
        std::string shots = R"({"data":[)";
        for (int i = 0; i < 10; ++i) {
            const std::string file = kit().ascShots[static_cast<std::size_t>(index * 10 + i)];
            shots += std::string(i ? "," : "") + R"({"id":"s)" + std::to_string(i) +
                     R"(","attributes":{"sourceFileChecksum":")" + base::md5Checksum(*base::readFile(file)) + R"("}})";
        }
        fake.always("/v1/appScreenshotSets/" + id + "/appScreenshots", ok(shots + "]}"));
        ++index;
    }
    fake.always("/v1/appStoreVersionLocalizations/vl-l100-XX/appScreenshotSets", ok(sets + "]}"));
}

void runAscPlan(benchmark::State& state, const std::filesystem::path& folder) {
    talvo_core::testing::AscFake fake(base::testing::p256TestKey().publicPem);
    scriptAsc(fake);
    for (auto _ : state) {
        talvo_core::AscListing listing(
            talvo_core::AscClient({"issuer", "KEY", base::testing::p256TestKey().privatePem}, fake.base()),
            "com.example.notes", {});
        const talvo_core::ListingPlan plan =
            base::runTask(listing.plan(talvo_core::StoreListing::load(folder.string()), folder.string()));
        if (plan.changes.size() != 8) state.SkipWithError("the plan is not the one expected");
        benchmark::DoNotOptimize(plan);
    }
}

void BM_AscListingPlan(benchmark::State& state) { runAscPlan(state, kit().root); }
BENCHMARK(BM_AscListingPlan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AscListingPlanWithoutShots(benchmark::State& state) { runAscPlan(state, kit().bare); }
BENCHMARK(BM_AscListingPlanWithoutShots)->Unit(benchmark::kMillisecond)->UseRealTime();

// The "data" records of an answer.
std::vector<base::Value> recordsOf(const std::string& answer) {
    std::vector<base::Value> records;
    const base::Value data = base::parseJson(answer).valueOr({}).get("data");
    for (std::size_t i = 0; i < data.size(); ++i) records.push_back(data.at(i));
    return records;
}

void BM_AscListingComparison(benchmark::State& state) {
    const talvo_core::StoreListing listing = talvo_core::StoreListing::load(kit().root.string());
    const std::vector<base::Value> infos = recordsOf(kit().infoLocalizations);
    const std::vector<base::Value> versions = recordsOf(kit().versionLocalizations);
    talvo_core::AscListing uploader(
        talvo_core::AscClient({"issuer", "KEY", base::testing::p256TestKey().privatePem}, "http://127.0.0.1:9"),
        "com.example.notes", {});
    for (auto _ : state) {
        talvo_core::ListingPlan plan("app_store");
        uploader.compareLocales(plan, talvo_core::AscListing::textsPerLocale(listing, {}, "l100-XX"),
                                std::string("info-1"), std::string("ver-1"), infos, versions);
        if (plan.changes.size() != 8) state.SkipWithError("the comparison is not the one expected");
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_AscListingComparison)->Unit(benchmark::kMicrosecond);

void BM_AscScreenshotDigests(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& file : kit().ascShots)
            benchmark::DoNotOptimize(base::md5Checksum(*base::readFile(file)));
}
BENCHMARK(BM_AscScreenshotDigests)->Unit(benchmark::kMillisecond);

// The same checksums on the workers planning hashes them on.
void BM_AscScreenshotDigestsOnThreads(benchmark::State& state) {
    for (auto _ : state) {
        talvo_core::FileDigests digests(kit().ascShots, talvo_core::FileDigests::Kind::md5);
        benchmark::DoNotOptimize(base::runTask(digests.results()));
    }
}
BENCHMARK(BM_AscScreenshotDigestsOnThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void runPlayPlan(benchmark::State& state, const std::filesystem::path& folder, std::size_t changes) {
    using talvo_core::testing::ok;
    talvo_core::testing::PlayFake fake;
    talvo_core::testing::FakePlayTokens tokens;
    const std::string app = "/api/applications/com.example.notes";
    fake.always("POST " + app + "/edits", ok(R"({"id":"e1"})"));
    fake.always("GET " + app + "/edits/e1/listings", ok(kit().playListings));
    fake.always("DELETE " + app + "/edits/e1", {204, "", {}});
    std::string images = R"({"images":[)";
    for (std::size_t i = 0; i < kit().playShots.size(); ++i)
        images += std::string(i ? "," : "") + R"({"sha256":")" + base::sha256Hex(*base::readFile(kit().playShots[i])) +
                  R"("})";
    fake.always("GET " + app + "/edits/e1/listings/l100-XX/phoneScreenshots", ok(images + "]}"));
    for (auto _ : state) {
        talvo_core::PlayListing listing(tokens, "com.example.notes", {fake.base() + "/api", fake.base() + "/upload"});
        const talvo_core::ListingPlan plan =
            base::runTask(listing.plan(talvo_core::StoreListing::load(folder.string()), folder.string()));
        if (plan.changes.size() != changes) state.SkipWithError("the plan is not the one expected");
        benchmark::DoNotOptimize(plan);
    }
}

void BM_PlayListingPlan(benchmark::State& state) { runPlayPlan(state, kit().root, 4); }
BENCHMARK(BM_PlayListingPlan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayListingPlanWithoutShots(benchmark::State& state) { runPlayPlan(state, kit().bare, 4); }
BENCHMARK(BM_PlayListingPlanWithoutShots)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayListingComparison(benchmark::State& state) {
    const talvo_core::StoreListing listing = talvo_core::StoreListing::load(kit().root.string());
    const base::Value listings = base::parseJson(kit().playListings).valueOr({});
    talvo_core::testing::FakePlayTokens tokens;
    talvo_core::PlayListing uploader(tokens, "com.example.notes", {"http://127.0.0.1:9/api", "http://127.0.0.1:9/up"});
    for (auto _ : state) {
        talvo_core::ListingPlan plan("google_play");
        uploader.compareTexts(plan, listing, listings);
        if (plan.changes.size() != 4) state.SkipWithError("the comparison is not the one expected");
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlayListingComparison)->Unit(benchmark::kMicrosecond);

void BM_PlayScreenshotDigests(benchmark::State& state) {
    for (auto _ : state)
        for (const std::string& file : kit().playShots)
            benchmark::DoNotOptimize(base::sha256Hex(*base::readFile(file)));
}
BENCHMARK(BM_PlayScreenshotDigests)->Unit(benchmark::kMillisecond);

} // namespace
