// Start-up of the real executable, exec to the main window, for a returning user whose library holds
// 5, 50 or 500 apps: each start has an application id of its own (a first instance) and the home
// its size seeded once (the terms agreed, the first run seen, the caches of a first start that ran
// until its bundled fonts were ready).
// The time is read from the monotonic clock stamps the program logs with CORVANE_TRACE_STARTUP, so
// the wait for its log does not count: the main window's "corvane.cockpit" line (the iteration's
// time) and the first painted frame (the counter first_frame_ms).
//
// Without an X server or a session bus the benchmark runs itself again under xvfb-run and
// dbus-run-session. With CORVANE_STARTUP_SHOTS naming a folder, the screen of the main window of the
// first start of each size, once settled, is written there (startup-<apps>.ppm), to compare what
// two builds show at start byte for byte; CORVANE_STARTUP_BINARY names another build's executable
// to start in place of this build's.

#include "runner/tests/scenarios/scenario.h"

#include "base/files.h"
#include "base/tests/test_paths.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindowLine = "corvane.cockpit at monotonic us ";
constexpr const char* kFrameLine = "first frame painted at monotonic us ";
constexpr const char* kFontsLine = "entry.fonts at monotonic us ";

std::string json(const std::string& text) { return "\"" + text + "\""; }

/// A returning user's home: `apps` library apps, the terms agreed, the first run seen.
void seedHome(const fs::path& home, int apps) {
    const fs::path library = home / "Documents" / "Talvo Apps";
    for (int n = 0; n < apps; ++n) {
        const std::string number = std::to_string(n);
        const fs::path folder = library / ("App " + number);
        fs::create_directories(folder);
        char opened[32];
        std::snprintf(opened, sizeof opened, "2026-01-01T00:00:%02d.000", n % 60);
        (void)base::writeFile(folder / "app.json",
                              "{\"id\":" + json("bench-" + number) + ",\"name\":" + json("App " + number) +
                                  ",\"createdAt\":\"2026-01-01T00:00:00.000\",\"lastOpenedAt\":" + json(opened) +
                                  ",\"bundleId\":\"\",\"urls\":{\"develop\":\"\",\"staging\":\"\",\"release\":\"\"},"
                                  "\"targets\":[\"phone\"]}");
        (void)base::writeFile(folder / "home.ryx",
                              "<app><screen><main><p>App " + number + "</p></main></screen></app>\n");
    }
    fs::create_directories(home / ".talvo");
    (void)base::writeFile(home / ".talvo" / "terms.json",
                          R"({"terms":"1.0","eula":"1.0","accepted_at":"2026-01-01T00:00:00Z","app":"corvane",)"
                          R"("reported":true})");
    const fs::path support = home / ".local" / "share" / "dev.corvane.Corvane";
    fs::create_directories(support);
    (void)base::writeFile(support / "preferences.json",
                          R"({"corvane.first_run.seen.v1":true,)"
                          R"("corvane.last_open.v1":"{\"app\":\"bench-0\",\"file\":null}"})");
}

/// The monotonic stamp (microseconds) of `line` in `log`.
std::optional<std::int64_t> stampOf(const std::string& log, const std::string& line) {
    const std::size_t at = log.find(line);
    if (at == std::string::npos) return std::nullopt;
    return std::strtoll(log.c_str() + at + line.size(), nullptr, 10);
}

void writeShot(const fs::path& path) {
    scenario::XDisplay x;
    if (!x.isOpen()) return;
    // The screen once it has settled (the same pixels twenty grabs in a row): a fade under way at
    // the main window's first frame would make two shots of one build differ.
    scenario::XDisplay::Pixels pixels = x.grab();
    for (int same = 0, grabs = 0; same < 20 && grabs < 1000; ++grabs) {
        scenario::XDisplay::Pixels next = x.grab();
        same = next.argb == pixels.argb ? same + 1 : 0;
        pixels = std::move(next);
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << pixels.width << " " << pixels.height << "\n255\n";
    for (std::uint32_t argb : pixels.argb) {
        const char rgb[3] = {char((argb >> 16) & 0xFF), char((argb >> 8) & 0xFF), char(argb & 0xFF)};
        out.write(rgb, 3);
    }
}

void BM_StartUpToMainWindow(benchmark::State& state) {
    const int apps = static_cast<int>(state.range(0));
    gchar* made = g_dir_make_tmp("corvane-startup-bench-XXXXXX", nullptr);
    if (!made) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path home = made;
    g_free(made);
    seedHome(home, apps);
    const scenario::Environment base = {{"HOME", home.string()},
                                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                                        {"XDG_CACHE_HOME", (home / ".cache").string()},
                                        {"CORVANE_TRACE_STARTUP", "1"},
                                        {"CORVANE_FRAME_DEBUG", "-"},
                                        {"NO_AT_BRIDGE", "1"},
                                        {"TALVO_SITE", "http://127.0.0.1:9"},
                                        {"TALVO_UPDATE_BASE", "http://127.0.0.1:9/downloads/linux"},
                                        {"TALVO_WEB_FONTS", "http://127.0.0.1:9"}};
    int starts = 0;
    // One start, timed or not: its times to the main window and to the first painted frame (ms).
    auto start = [&](bool shoot, bool settle) -> std::optional<std::pair<double, double>> {
        scenario::Environment env = base;
        env.push_back({"CORVANE_APP_ID", "dev.corvane.StartupBench" + std::to_string(getpid()) + "_" +
                                             std::to_string(apps) + "_" + std::to_string(++starts)});
        const std::int64_t began = g_get_monotonic_time();
        const char* other = std::getenv("CORVANE_STARTUP_BINARY");
        scenario::Program program(other && *other ? other : base::testing::runnerPath(), {}, env,
                                  home / ("start-" + std::to_string(starts) + ".log"));
        if (!program.waitForLog(kWindowLine)) return std::nullopt;
        // An untimed start waits for the bundled fonts to be ready (unwrapped into the cache) too.
        if (settle && !program.waitForLog(kFontsLine)) return std::nullopt;
        const std::string log = program.log();
        std::optional<std::int64_t> window = stampOf(log, kWindowLine), frame = stampOf(log, kFrameLine);
        if (!window || !frame) return std::nullopt;
        if (shoot) {
            if (const char* folder = std::getenv("CORVANE_STARTUP_SHOTS"))
                writeShot(fs::path(folder) / ("startup-" + std::to_string(apps) + ".ppm"));
        }
        program.stop();
        return std::pair{double(*window - began) / 1000.0, double(*frame - began) / 1000.0};
    };
    // The first start writes the caches a returning user has, and the second, as a returning
    // user's, gives the shot; neither is timed.
    if (!start(false, true) || !start(true, true)) state.SkipWithError("no main window within the deadline");
    double frames = 0;
    for (auto _ : state) {
        auto times = start(false, false);
        if (!times) {
            state.SkipWithError("no main window within the deadline");
            break;
        }
        state.SetIterationTime(times->first / 1000.0);
        frames += times->second;
    }
    state.counters["first_frame_ms"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_StartUpToMainWindow)->Arg(5)->Arg(50)->Arg(500)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::error_code error;
        const std::string self = fs::read_symlink("/proc/self/exe", error).string();
        std::vector<const char*> wrapped = {"xvfb-run",         "-a", "-s",        "-screen 0 1920x1080x24",
                                            "dbus-run-session", "--", self.c_str()};
        for (int i = 1; i < argc; ++i) wrapped.push_back(argv[i]);
        wrapped.push_back(nullptr);
        execvp(wrapped[0], const_cast<char* const*>(wrapped.data()));
        std::perror("xvfb-run");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
