// The store audit's hot paths. The Android audit of a generated bundle of 100 MB and of 400 MB (a
// stored native library of two fifths, deflated dex-like entries of three fifths, a shrinker map of
// 300,000 classes, 2,000 library version files), with the growth of the peak resident set while it
// runs; the manifest round trip of the repack (parse a 64 KB compiled manifest, five attribute edits,
// write it); and the markup scan of a 2 MB app folder.

#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/audit/store_audit.h"
#include "talvo_core/src/store/proto/proto_manifest.h"

#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/bench/store_fixtures.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/compiled_xml.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using talvo_core::bench::benchManifest;
using talvo_core::bench::bundleOf;
using talvo_core::bench::markupFolder;

/// A field of /proc/self/status in kB.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::stol(line.substr(length + 1));
    return -1;
}

/// Puts the peak resident set back to the current one (Linux's clear_refs "5").
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

/// Hands memory the allocator keeps free back to the system, so that reusing it counts as growth.
void releaseFreeMemory() {
    using Collect = void (*)(bool);
    if (auto collect = reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "mi_collect"))) collect(true);
    malloc_trim(0);
}

/// The growth of the peak resident set, in kB, while one audit of `bundle` runs in a child process
/// that starts from this one's memory with the free part handed back.
long auditPeakGrowthKb(const std::string& bundle, const std::shared_ptr<const talvo_core::RyxUse>& use) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        releaseFreeMemory();
        resetPeakResident();
        long before = statusKb("VmRSS:");
        talvo_core::SystemProcessRunner runner;
        talvo_core::StoreAudit audit(runner);
        talvo_core::StoreAuditReport report = audit.android(bundle, use);
        benchmark::DoNotOptimize(report);
        long growth = statusKb("VmHWM:") - before;
        ssize_t written = write(pipeEnds[1], &growth, sizeof growth);
        _exit(written == sizeof growth ? 0 : 1);
    }
    close(pipeEnds[1]);
    long growth = -1;
    if (read(pipeEnds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

void BM_AndroidAudit(benchmark::State& state) {
    const std::string& bundle = bundleOf(static_cast<int>(state.range(0)));
    auto use = std::make_shared<const talvo_core::RyxUse>();
    long growth = auditPeakGrowthKb(bundle, use);
    talvo_core::SystemProcessRunner runner;
    talvo_core::StoreAudit audit(runner);
    for (auto _ : state) {
        talvo_core::StoreAuditReport report = audit.android(bundle, use);
        benchmark::DoNotOptimize(report);
    }
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
    state.counters["bundle_MB"] = static_cast<double>(std::filesystem::file_size(bundle)) / 1e6;
}
BENCHMARK(BM_AndroidAudit)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ManifestRoundTrip(benchmark::State& state) {
    std::string bytes = talvo_core::testing::compiledXml(benchManifest(182));
    for (auto _ : state) {
        talvo_core::ProtoManifest manifest = talvo_core::ProtoManifest::parse(bytes);
        manifest.root->setAttr("versionCode", "12");
        manifest.root->setAttr("versionName", "1.2");
        manifest.root->setAttr("package", "com.example.shop", "");
        talvo_core::ManifestElement* application = manifest.application();
        application->setAttr("label", "Shop");
        application->named("activity").front()->setAttr("exported", "true");
        std::string written = manifest.toBytes();
        benchmark::DoNotOptimize(written);
    }
    state.counters["manifest_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_ManifestRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_RyxUseScan(benchmark::State& state) {
    const std::string& folder = markupFolder();
    int files = 0;
    for (auto _ : state) {
        talvo_core::RyxUse use = talvo_core::RyxUse::scan(folder);
        files = use.files;
        benchmark::DoNotOptimize(use);
    }
    state.counters["files"] = files;
}
BENCHMARK(BM_RyxUseScan)->Unit(benchmark::kMillisecond);

} // namespace
