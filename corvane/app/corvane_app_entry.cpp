#include "corvane/app/corvane_app_entry.h"

#include "corvane/app/corvane_app.h"
#include "corvane/platform/bundled_licenses.h"
#include "corvane/platform/engine_keyring.h"
#include "corvane/platform/file_selector.h"
#include "corvane/platform/opened_paths.h"
#include "corvane/platform/startup_trace.h"
#include "corvane/services/ai/runtime/embedded_ai.h"
#include "corvane/services/editor/edit_spark_settings.h"
#include "corvane/services/program/first_run.h"
#include "corvane/services/program/updates.h"

#include "base/guarded.h"
#include "base/log.h"
#include "base/preferences.h"
#include "base/task.h"
#include "corvane/platform/command_line_events.h"
#include "corvane/platform/linux_app_paths.h"
#include "corvane/platform/url_launcher.h"
#include "corvane/services/program/window_memory.h"
#include "corvane/ui/kit/appearance.h"
#include "corvane/ui/kit/chrome_services.h"
#include "corvane/ui/preview/engine_previews.h"
#include "corvane/ui/shell/quit_path.h"
#include "corvane/ui/shell/view_links.h"
#include "talvo_core/src/install/update_staging.h"
#include "talvo_core/src/project/service_address.h"
#include "talvoapps/src/assembly/engine_setup.h"
#include "talvoapps/src/controls/device/device_actions.h"
#include "talvoapps/src/controls/device/reduced_motion.h"
#include "talvoapps/src/controls/language/persisted_globals.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/media/media_picker.h"
#include "talvoapps/src/tags/builders/external_launcher.h"
#include "toolkit/animation/scheduler.h"
#include "toolkit/host/gtk_host.h"
#include "toolkit/painting/font_registry.h"
#include "toolkit/widgets/effects.h"
#include "toolkit/widgets/theme.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace corvane {

bool keepLogLine(std::string_view line) {
    for (std::string_view noise : {"[DEBUG", "Main widget:"}) {
        if (line.starts_with(noise)) return false;
    }
    return true;
}

} // namespace corvane

namespace {

base::Preferences& preferences() {
    static base::Preferences store(
        (std::filesystem::path(corvane::LinuxAppPaths::getApplicationSupportPath()) / "preferences.json").string());
    return store;
}

/// With CORVANE_TRACE_STARTUP set, each start's command line is written to the log (arguments can
/// carry links with tokens, so never by default).
void traceCommandLines() {
    if (!std::getenv("CORVANE_TRACE_STARTUP")) return;
    static base::ListenerHandle handle = corvane::CommandLineEvents::instance().listen([](const auto& arguments) {
        std::string line;
        for (const auto& argument : arguments) line += (line.empty() ? "" : " ") + argument;
        base::log("Links", "command line: " + line);
    });
}

/// Values of persisting globals still waiting to be saved are written when the program ends, and
/// the model workers are left to end with the process rather than waited for. The window's frame
/// is written here too, for every way out that passes no quit path (the window closed before the
/// main window shows); after the quit path's write there is nothing left to write.
void flushEngineStorageAtExit() {
    if (GApplication* application = g_application_get_default()) {
        g_signal_connect(application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) {
                             base::guarded("App", "Saving the engine's globals failed",
                                           [&] { talvoapps::PersistedGlobals::flushAll(); });
                             base::guarded("App", "Saving the window's frame failed",
                                           [] { corvane::WindowMemory::flush(); });
                             corvane::EmbeddedAi::instance().endOfProgram();
                         }),
                         nullptr);
    }
}

/// Before the main window shows (the first run's texts), the menu's Quit, the texts' Quit and the
/// end signals take the quit path with no session; the main window fills the quit in with its own.
void installQuit() {
    corvane::ChromeServices::quit().set([] {
        static bool quitting = false;
        if (quitting) return;
        quitting = true;
        base::spawn(corvane::QuitPath::run(nullptr,
                                           [] {
                                               if (GApplication* application = g_application_get_default())
                                                   g_application_quit(application);
                                           }),
                    "quit");
    });
    static corvane::QuitPath::EndSignals endSignals;
}

/// The engine keeps its files in the application's own folders; the fonts and icon font that ship
/// with the program sit in `deps/` beside the `bin/` folder.
const talvoapps::EngineSettings& engineSettings() {
    static const talvoapps::EngineSettings settings = [] {
        std::error_code error;
        std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        talvoapps::EngineSettings settings{
            .supportFolder = corvane::LinuxAppPaths::getApplicationSupportPath(),
            .cacheFolder = corvane::LinuxAppPaths::getApplicationCachePath(),
            .bundledDataFolder = executable.parent_path().parent_path() / "deps",
        };
        // Another web-font stylesheet service (scheme and host), as TALVO_SITE names another site.
        if (const char* fonts = std::getenv("TALVO_WEB_FONTS"); fonts && *fonts) settings.webFontService = fonts;
        return settings;
    }();
    return settings;
}

/// The program's name, version and build ("1.0.0+123" in the version file) for the engine's
/// package information: the markup peek, `$app.version` and the feedback diagnostics.
void installPackageInfo() {
    talvoapps::DeviceActions::host().get().packageInfo = []() -> base::Task<std::optional<talvoapps::PackageInfo>> {
        static const talvoapps::PackageInfo info = [] {
            std::string text = corvane::SelfUpdater::versionBeside(talvo_core::runningProgramPath());
            const std::size_t plus = text.find('+');
            return talvoapps::PackageInfo{.name = "Corvane",
                                          .version = text.substr(0, plus),
                                          .build = plus == std::string::npos ? std::string() : text.substr(plus + 1)};
        }();
        co_return info;
    };
}

/// Links that a previewed app opens go through the desktop's guarded opener, as addresses that
/// came from data.
void installLinkOpener() {
    auto open = [](const std::string& address) -> base::Status {
        base::spawn(
            [](std::string url) -> base::Task<void> {
                auto launching = corvane::UrlLauncher::launch(std::move(url), corvane::UrlSource::data);
                auto opened = co_await launching;
                if (!opened.ok()) base::log("Links", opened.error().message);
            }(address),
            "open link");
        return {};
    };
    talvoapps::ExternalLauncher::setHandlers({
        .canOpen =
            [](const std::string& address) { return corvane::isOpenableAddress(address, corvane::UrlSource::data); },
        .openInBrowser = open,
        .openWithDevice = open,
    });
}

/// A previewed app's `file-picker` picks through the desktop's own file chooser.
void installFileChooser() {
    talvoapps::MediaPicker::setChooser([](bool several, std::vector<std::string> patterns) {
        corvane::FileSelector::OpenOptions options;
        options.title = several ? "Choose files" : "Choose a file";
        if (!patterns.empty()) options.filters.push_back({.name = "Allowed files", .patterns = std::move(patterns)});
        if (several) return corvane::FileSelector::builtIn().openFiles(std::move(options));
        return [](corvane::FileSelector::OpenOptions asked) -> base::Task<std::vector<std::string>> {
            std::optional<std::string> path = co_await corvane::FileSelector::builtIn().openFile(std::move(asked));
            std::vector<std::string> paths;
            if (path) paths.push_back(std::move(*path));
            co_return paths;
        }(std::move(options));
    });
}

/// The engine's reduced-motion reading follows the desktop's "gtk-enable-animations" setting: off
/// means the person asked for less animation.
void installReducedMotion() {
    talvoapps::ReducedMotion::source().set({
        .read =
            [] {
                GtkSettings* settings = gtk_settings_get_default();
                if (!settings) return false;
                gboolean animations = TRUE;
                g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
                return animations == FALSE;
            },
        .observe =
            [](std::function<void()> changed) {
                GtkSettings* settings = gtk_settings_get_default();
                if (!settings) return;
                // Kept for the life of the process, as the settings object is.
                auto* callback = new std::function<void()>(std::move(changed));
                g_signal_connect(settings, "notify::gtk-enable-animations",
                                 G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) {
                                     base::guarded("Motion", [&] { (*static_cast<std::function<void()>*>(data))(); });
                                 }),
                                 callback);
            },
    });
}

/// The icon fonts the shell draws with (its two icon styles), registered before its first frame.
const std::vector<std::string>& shellIconFonts() {
    static const std::vector<std::string> files = {"material-symbols/material-symbols-rounded.woff2",
                                                   "material-symbols/material-symbols-outlined.woff2"};
    return files;
}

/// The bundled fonts, in two parts, each prepared on a thread of its own: from the program's start,
/// the shell's icon fonts and the code's font where they load without unwrapping (their copies in
/// the cache are whole), which the main window waits for (`shellFontsReady`); after the main
/// window's first frame, everything else, which only apps and later screens name: every face
/// registered before that frame makes each font it looks up dearer to find, and registering more
/// faces lays out the text shown so far again. Unwrapping (seconds for the icon fonts when the cache
/// is cold) and reading faces run on those threads, so the loop keeps painting and the bootstrap's
/// replies keep arriving; only adding the faces read to fontconfig runs on the loop.
struct BundledFontsStart {
    base::Completer<toolkit::FontRegistry::BundledFonts> shell;
    toolkit::FontRegistry::BundledFonts shellFonts; ///< what the shell's part prepared
    std::vector<std::string> installed;             ///< the code font's installed files
    bool shellRegistered = false;
    bool restBegun = false;
    std::vector<base::Completer<void>> waiting; ///< who waits for the shell's fonts
};

/// How long after the shell's fonts the rest are registered when no main window asked for them
/// (a start that could not boot).
constexpr std::chrono::seconds kRestOfFontsAtTheLatest{1};

BundledFontsStart& bundledFontsStart() {
    static BundledFontsStart start;
    return start;
}

void startPreparingBundledFonts() {
    BundledFontsStart& start = bundledFontsStart();
    start.installed = toolkit::FontRegistry::installedToPrepare();
    std::thread([shell = start.shell, deps = engineSettings().bundledDataFolder.string(),
                 cache = toolkit::FontRegistry::cacheFolder(), installed = start.installed] {
        shell.complete(toolkit::FontRegistry::prepareCachedBundledFonts(deps, cache, shellIconFonts(), installed));
    }).detach();
}

/// Prepares the rest on a thread of its own, begun only now so it takes no processor from the
/// bootstrap and the first frame, and registers them.
base::Task<void> registerRestOfBundledFonts() {
    BundledFontsStart& start = bundledFontsStart();
    base::Completer<toolkit::FontRegistry::BundledFonts> rest;
    std::thread([rest, deps = engineSettings().bundledDataFolder.string(), cache = toolkit::FontRegistry::cacheFolder(),
                 installed = start.installed, ahead = start.shellFonts] {
        rest.complete(toolkit::FontRegistry::prepareBundledFonts(deps, cache, installed, &ahead));
    }).detach();
    auto families = toolkit::FontRegistry::registerBundledFonts(co_await rest.task());
    if (!families.ok()) base::log("App", families.error().message);
    corvane::traceStartup("entry.fonts");
}

/// Begins registering the rest of the bundled fonts, once.
void beginRestOfBundledFonts() {
    if (std::exchange(bundledFontsStart().restBegun, true)) return;
    base::spawn(registerRestOfBundledFonts(), "bundled fonts");
}

/// Waits until the shell's fonts are registered (or found not ready to be); at once when they are.
/// The main window asks once its bootstrap has ended and shows in the frame after the answer, so
/// the rest of the fonts are registered after that frame.
base::Task<void> shellFontsReady() {
    BundledFontsStart& start = bundledFontsStart();
    if (!start.shellRegistered) {
        base::Completer<void> registered;
        start.waiting.push_back(registered);
        co_await registered.task();
    }
    toolkit::SchedulerBinding* scheduler = toolkit::SchedulerBinding::instance();
    if (!scheduler) {
        beginRestOfBundledFonts();
        co_return;
    }
    scheduler->addPostFrameCallback([] { beginRestOfBundledFonts(); });
    scheduler->scheduleFrame();
}

base::Task<void> registerShellFonts() {
    BundledFontsStart& start = bundledFontsStart();
    try {
        start.shellFonts = co_await start.shell.task();
        (void)toolkit::FontRegistry::registerBundledFonts(start.shellFonts);
    } catch (...) {
        base::log("App",
                  "The shell's fonts could not be registered: " + base::exceptionMessage(std::current_exception()));
    }
    corvane::traceStartup("entry.shell_fonts");
    // The main window shows whether they were registered or not.
    start.shellRegistered = true;
    for (const base::Completer<void>& waiting : std::exchange(start.waiting, {})) waiting.complete();
    co_await base::delay(kRestOfFontsAtTheLatest);
    beginRestOfBundledFonts();
}

base::Task<void> start(toolkit::GtkHost* host) {
    corvane::traceStartup("entry.start");
    corvane::Appearance::load(&preferences());
    corvane::EditSparkSettings::instance().usePreferences(&preferences());
    corvane::FirstRun firstRun = co_await corvane::FirstRun::load(preferences());
    co_await corvane::WindowMemory::start(preferences());
    // The update state loads beside the window: the version line follows it when it is known.
    corvane::Updates::LoadOptions updateOptions;
    base::Task<void> loadingUpdates = corvane::Updates::instance().load(preferences(), std::move(updateOptions));
    base::spawn(std::move(loadingUpdates), "updates");
    host->setRoot(corvane::CorvaneApp::make(
        {.firstRun = firstRun, .preferences = &preferences(), .fontsReady = shellFontsReady}));
    corvane::traceStartup("entry.root");
    co_await registerShellFonts();
}

} // namespace

extern "C" __attribute__((visibility("default"))) int corvane_app_main(int, const char* const*) {
    try {
        corvane::traceStartup("entry.main");
        base::setLogFilter(corvane::keepLogLine);
        // Every call to the family's web service reads its one address from the preferences.
        talvo_core::ServiceAddress::preferences().set(&preferences());
        toolkit::GtkHost* host = toolkit::GtkHost::current();
        if (!host) {
            base::log("App", "There is no window to show the application in.");
            return 1;
        }
        talvoapps::EngineSetup::install(engineSettings());
        startPreparingBundledFonts();
        corvane::installEngineKeyring();
        corvane::LivePreview::defaultParts().set(corvane::enginePreviewParts());
        // The shell's icons come in these two styles; their tables are read while the bootstrap runs.
        talvoapps::IconFontTable::preload(talvoapps::IconStyle::rounded);
        talvoapps::IconFontTable::preload(talvoapps::IconStyle::outlined);
        flushEngineStorageAtExit();
        installQuit();
        installLinkOpener();
        installFileChooser();
        installPackageInfo();
        installReducedMotion();
        corvane::registerBundledLicenses();
        corvane::CommandLineEvents::listenToHost();
        // Every start's command line, this one's included, comes as a command-line event once this
        // entry has returned: the services that act on it listen from here, so each hears the
        // first, and a later start's paths open in this window.
        corvane::ViewLinks::start();
        base::spawn(corvane::OpenedPaths::startFromCommandLines(), "opened paths");
        traceCommandLines();
        base::spawn(start(host), "start");
        return 0;
    } catch (...) {
        base::log("App", "The application could not start: " + base::exceptionMessage(std::current_exception()));
        return 1;
    }
}
