// The first sync of 10,000 rows (20 pages of 500 sealed entries) from a loopback server into a
// fresh replica, with the rows read back out as the link writes them; and opening and merging
// alone, without the network.

#include "base/crypto.h"
#include "base/task.h"
#include "ryx_sync/src/core/replica.h"
#include "ryx_sync/src/sealed_entry.h"
#include "ryx_sync/src/sync_session.h"
#include "ryx_sync/tests/tools/sync_test_server.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kRows = 10'000;
const ryx_sync::SyncDataKey& dataKey() {
    static const ryx_sync::SyncDataKey key(1, std::string(32, 'k'));
    return key;
}

struct Fixture {
    ryx_sync::SyncInstallKey author = ryx_sync::SyncInstallKey::generate();
    std::vector<std::pair<std::int64_t, base::Value>> sealed; // seq, sealed entry

    Fixture() {
        ryx_sync::Replica writer(author.installId(), {});
        for (int i = 0; i < kRows; ++i)
            writer.create("task", {{"title", "Task number " + std::to_string(i)}, {"done", i % 2 == 0}, {"rank", i}},
                          ryx_sync::uuidV4());
        std::int64_t seq = 0;
        for (const ryx_sync::SyncEntry& entry : writer.pending())
            sealed.emplace_back(++seq,
                                ryx_sync::sealEntry(entry.toJson(), dataKey(), "app", author.installId(), "todo"));
    }
};

Fixture& fixture() {
    static Fixture made;
    return made;
}

void BM_FirstSyncOfTenThousandSealedRows(benchmark::State& state) {
    ryx_sync::testing::SyncTestServer server;
    server.features = {};
    auto& db = server.db("todo");
    for (const auto& [seq, entry] : fixture().sealed) db.log.push_back({seq, fixture().author.installId(), entry});
    for (auto _ : state) {
        auto key = ryx_sync::SyncInstallKey::generate();
        auto replica = std::make_shared<ryx_sync::Replica>(key.installId(), ryx_sync::ReplicaSchema{});
        auto session = std::make_shared<ryx_sync::SyncSession>("app", std::nullopt, server.baseUrl(), dataKey(), "todo",
                                                               key, false, replica);
        auto report = base::runTask(session->round());
        auto rows = session->replica()->rows("task");
        if (report.pulled != kRows || rows.size() != kRows) state.SkipWithError("not every row arrived");
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_FirstSyncOfTenThousandSealedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAndMergeTenThousandSealedEntries(benchmark::State& state) {
    ryx_sync::SyncDataKeys keys{{1, dataKey()}};
    const std::string author = fixture().author.installId();
    for (auto _ : state) {
        ryx_sync::Replica replica("reader", {});
        std::vector<std::pair<std::int64_t, ryx_sync::SyncEntry>> page;
        page.reserve(fixture().sealed.size());
        for (const auto& [seq, sealed] : fixture().sealed)
            page.emplace_back(
                seq, ryx_sync::SyncEntry::fromJson(ryx_sync::openEntry(sealed, keys, "app", author, "todo"), author));
        replica.applyLogPage(page);
        benchmark::DoNotOptimize(replica.seq());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OpenAndMergeTenThousandSealedEntries)->Unit(benchmark::kMillisecond);

void BM_MergeTenThousandEntries(benchmark::State& state) {
    ryx_sync::Replica writer("w", {});
    for (int i = 0; i < kRows; ++i) writer.create("task", {{"title", "t"}, {"rank", i}}, ryx_sync::uuidV4());
    std::vector<std::pair<std::int64_t, ryx_sync::SyncEntry>> page;
    std::int64_t seq = 0;
    for (const auto& entry : writer.pending()) page.emplace_back(++seq, entry);
    for (auto _ : state) {
        ryx_sync::Replica replica("reader", {});
        replica.applyLogPage(page);
        benchmark::DoNotOptimize(replica.seq());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MergeTenThousandEntries)->Unit(benchmark::kMillisecond);

} // namespace
