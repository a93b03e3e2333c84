#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "base/value.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/include_loader.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace talvoapps {

namespace fs = std::filesystem;

namespace {

double milliseconds(std::chrono::nanoseconds duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

/// The entry markup file of an app folder.
base::Result<fs::path> entryOf(const fs::path& folder) {
    if (auto record = base::readFile(folder / "app.json"); record.ok()) {
        if (auto app = base::parseJson(record.value()); app.ok()) {
            base::Value entry = app.value().get("entry");
            if (entry.isString() && fs::is_regular_file(folder / entry.asString())) return folder / entry.asString();
        }
    }
    if (fs::is_regular_file(folder / "home.ryx")) return folder / "home.ryx";
    std::vector<fs::path> markup;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(folder, error))
        if (item.path().extension() == ".ryx") markup.push_back(item.path());
    if (markup.empty()) return base::Error("The folder " + folder.string() + " holds no markup file (.ryx).");
    return *std::min_element(markup.begin(), markup.end());
}

} // namespace

bool tapText(toolkit::HeadlessHost& host, const std::string& text) {
    for (const toolkit::FoundWidget& found : toolkit::find::text(host, text)) {
        if (!found.box || !found.box->hasSize()) continue;
        host.tapAt(found.rect.center());
        return true;
    }
    return false;
}

void settleRyxScreen(toolkit::HeadlessHost& host) {
    using Steady = std::chrono::steady_clock;
    constexpr auto kVirtualLimit = std::chrono::seconds(10);
    constexpr auto kRealLimit = std::chrono::seconds(5);
    constexpr auto kFrame = std::chrono::microseconds(16667);
    const auto realDeadline = Steady::now() + kRealLimit;
    base::Duration elapsed{0};
    while (elapsed < kVirtualLimit && Steady::now() < realDeadline) {
        const bool ranWork = base::Loop::runPending();
        const bool busy = base::spawnedCount() > 0;
        if (!ranWork && !busy && host.clock().pendingCount() == 0 && !host.scheduler().hasScheduledFrame()) break;
        if (busy) base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 2);
        host.pump(kFrame);
        elapsed += kFrame;
    }
    base::Loop::runPending();
    host.pumpFrame();
}

namespace {

bool& prepared() {
    static bool done = false;
    return done;
}

} // namespace

EngineSettings ryxRenderSettings() { return {.bundledDataFolder = base::testing::depsDir()}; }

/// A fresh application-support folder for the renders of one process, removed at its end, so an
/// app database starts as on a new install.
const fs::path& renderSupportFolder() {
    struct Folder {
        fs::path path;
        Folder() {
            std::string pattern = (fs::temp_directory_path() / "ryx-render-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

void prepareRyxRender(const EngineSettings& settings) {
    prepared() = true;
    EngineSettings installed = settings;
    if (installed.supportFolder.empty()) installed.supportFolder = renderSupportFolder();
    EngineSetup::install(installed);
    if (auto families = EngineSetup::registerBundledFonts(installed); !families.ok())
        base::log("Render", families.error().message);
}

base::Result<RyxRenderInput> readRyxRenderInput(const std::string& input) {
    fs::path path(input);
    std::error_code error;
    if (fs::is_directory(path, error)) {
        auto entry = entryOf(path);
        if (!entry.ok()) return entry.error();
        path = entry.value();
    }
    auto text = base::readFile(path);
    if (!text.ok()) return text.error();
    return RyxRenderInput{fs::absolute(path, error).parent_path().string(), std::move(text.value())};
}

base::Result<RyxRenderResult> renderRyxScreen(const RyxRenderInput& input, const RyxRenderOptions& options) {
    using Steady = std::chrono::steady_clock;
    if (!prepared()) prepareRyxRender(ryxRenderSettings());
    RyxWarnings::clear();
    RyxWarnings::setEnabled(true);
    // The input's folder is an app run from files: its includes and fetches read from there.
    NetworkManager::runFromFiles(input.folder);
    AppsProcessor::setDocumentSource({std::make_shared<FolderIncludeLoader>(input.folder), input.folder});

    RyxRenderResult result;
    auto started = Steady::now();
    toolkit::WidgetPtr page;
    try {
        std::vector<TagDataPtr> roots = base::runTask(AppsProcessor::parseDocument(input.markup));
        auto parsed = Steady::now();
        result.timings.parse = milliseconds(parsed - started);
        page = base::runTask(AppsProcessor::buildDocument(std::move(roots)));
        result.timings.records = milliseconds(Steady::now() - parsed);
    } catch (...) {
        return base::Error("The document could not be processed: " + base::exceptionMessage(std::current_exception()));
    }

    auto brightness = options.dark ? toolkit::Brightness::dark : toolkit::Brightness::light;
    toolkit::ThemeData theme = AppsProcessor::ryxTheme(brightness);
    toolkit::HeadlessHost host({options.width, options.height}, options.pixelRatio);
    host.setPlatformBrightness(brightness);
    host.binding().setPaintsFrames(options.paint);
    host.pumpWidget(toolkit::Theme::make({
        .data = theme,
        .child = toolkit::Navigator::make(
            {.home = toolkit::Container::make({.color = theme.backgroundColor, .child = page})}),
    }));
    const auto& phases = host.binding().lastFramePhaseTimes();
    result.timings.build = milliseconds(phases.build);
    result.timings.layout = milliseconds(phases.layout);
    result.timings.paint = milliseconds(phases.paint);
    if (options.settle) settleRyxScreen(host);
    for (const std::string& text : options.taps) {
        if (!tapText(host, text)) return base::Error("No laid-out text \"" + text + "\" to tap.");
        settleRyxScreen(host);
    }
    if (options.beforePaint) options.beforePaint(host);

    if (options.keepImage && options.paint) result.image = host.renderToImage();
    if (options.keepRenderTree) result.renderTree = host.dumpRenderTree();
    result.warnings = RyxWarnings::list();
    return result;
}

} // namespace talvoapps
