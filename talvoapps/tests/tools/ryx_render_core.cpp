#include "talvoapps/tests/tools/ryx_render_core.h"

#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/loop.h"
#include "base/task.h"
#include "base/tests/test_paths.h"
#include "base/value.h"
#include "talvoapps/src/assembly/apps_processor.h"
#include "talvoapps/src/controls/network/navigation_manager.h"
#include "talvoapps/src/controls/network/network_manager.h"
#include "talvoapps/src/document/include_loader.h"
#include "toolkit/host/headless_host.h"
#include "toolkit/overlay/navigator.h"
#include "toolkit/widgets/container.h"
#include "toolkit/widgets/theme.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>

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

std::optional<toolkit::Rect> laidOutTextRect(toolkit::HeadlessHost& host, const std::string& text) {
    for (const toolkit::FoundWidget& found : toolkit::find::text(host, text))
        if (found.box && found.box->hasSize()) return found.rect;
    return std::nullopt;
}

bool tapText(toolkit::HeadlessHost& host, const std::string& text) {
    std::optional<toolkit::Rect> rect = laidOutTextRect(host, text);
    if (!rect) return false;
    host.tapAt(rect->center());
    return true;
}

RyxRenderOptions drivenRenderOptions() {
    RyxRenderOptions options;
    options.keepImage = false;
    options.keepRenderTree = false;
    options.settle = false;
    return options;
}

void settleRyxScreen(toolkit::HeadlessHost& host, double seconds, double frameSeconds) {
    using Steady = std::chrono::steady_clock;
    const base::Duration virtualLimit(static_cast<std::int64_t>(std::clamp(seconds, 0.0, 1e6) * 1e6));
    constexpr auto kRealLimit = std::chrono::seconds(5);
    const base::Duration frame(std::llround(std::clamp(frameSeconds, 0.001, 1.0) * 1e6));
    const auto realDeadline = Steady::now() + kRealLimit;
    base::Duration elapsed{0};
    while (elapsed < virtualLimit && Steady::now() < realDeadline) {
        const bool ranWork = base::Loop::runPending();
        const bool busy = base::spawnedCount() > 0;
        if (!ranWork && !busy && host.clock().pendingCount() == 0 && !host.scheduler().hasScheduledFrame()) break;
        if (busy) base::Loop::runUntil([] { return base::spawnedCount() == 0; }, 2);
        // One frame a step, however long the step (the host's pump would frame every 1/60 s).
        host.clock().advance(frame);
        if (host.scheduler().hasScheduledFrame()) host.pumpFrame();
        elapsed += frame;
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
    // As the preview shows an app: the page background under the engine's page stack, so a pushed
    // page shows on it as the first page does.
    host.pumpWidget(AppsProcessor::themed(
        theme, toolkit::Container::make(
                   {.color = theme.backgroundColor,
                    .child = toolkit::Navigator::make({.key = NavigationManager::navigatorKey(), .home = page})})));
    const auto& phases = host.binding().lastFramePhaseTimes();
    result.timings.build = milliseconds(phases.build);
    result.timings.layout = milliseconds(phases.layout);
    result.timings.paint = milliseconds(phases.paint);
    if (options.settle) settleRyxScreen(host, options.settleSeconds, options.settleFrameSeconds);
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

const char* const kRyxRenderUsage = "usage: ryx-render INPUT OUTPUT.png [--size WxH] [--ratio R] [--dark] [--dump] "
                                    "[--advance SECONDS] [--timings N] [--tap TEXT]...";

namespace {

std::optional<double> positiveNumber(std::string_view text, bool zero = false) {
    char* end = nullptr;
    std::string copy(text);
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || *end != '\0' || !(value > 0 || (zero && value == 0)) || value > 100000)
        return std::nullopt;
    return value;
}

} // namespace

base::Result<RyxRenderCommand> parseRyxRenderCommand(const std::vector<std::string>& arguments) {
    RyxRenderCommand command;
    // The first frame unless --advance says otherwise.
    command.options.settle = false;
    command.options.settleSeconds = 0;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= arguments.size()) return std::nullopt;
            return std::string_view(arguments[++i]);
        };
        if (argument == "--dark") {
            command.options.dark = true;
        } else if (argument == "--dump") {
            command.dump = true;
        } else if (argument == "--size") {
            auto text = value();
            auto x = text ? text->find('x') : std::string_view::npos;
            auto width = x != std::string_view::npos ? positiveNumber(text->substr(0, x)) : std::nullopt;
            auto height = x != std::string_view::npos ? positiveNumber(text->substr(x + 1)) : std::nullopt;
            if (!width || !height) return base::Error("--size takes WIDTHxHEIGHT in logical pixels, such as 393x852.");
            command.options.width = *width;
            command.options.height = *height;
        } else if (argument == "--ratio") {
            auto text = value();
            auto ratio = text ? positiveNumber(*text) : std::nullopt;
            if (!ratio || *ratio > 8) return base::Error("--ratio takes a pixel ratio between 0 and 8, such as 3.");
            command.options.pixelRatio = *ratio;
        } else if (argument == "--advance") {
            auto text = value();
            auto seconds = text ? positiveNumber(*text, true) : std::nullopt;
            if (!seconds)
                return base::Error("--advance takes the virtual seconds to run before the dump, such as 10 (0 for the "
                                   "first frame).");
            command.options.settle = *seconds > 0;
            command.options.settleSeconds = *seconds;
        } else if (argument == "--tap") {
            auto text = value();
            if (!text || text->empty()) return base::Error("--tap takes the text to tap, such as \"Save\".");
            command.options.taps.emplace_back(*text);
        } else if (argument == "--timings") {
            auto text = value();
            auto count = text ? positiveNumber(*text) : std::nullopt;
            if (!count || *count != static_cast<int>(*count) || *count > 10000)
                return base::Error("--timings takes a whole number of renders, such as 20.");
            command.timings = static_cast<int>(*count);
        } else if (argument.starts_with("--")) {
            return base::Error("unknown option " + std::string(argument) + ".");
        } else {
            positional.emplace_back(argument);
        }
    }
    if (positional.size() != 2) return base::Error("give the input and the picture to write.");
    command.input = std::move(positional[0]);
    command.output = std::move(positional[1]);
    return command;
}

} // namespace talvoapps
