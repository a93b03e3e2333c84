#include "corvane/platform/linux_desktop_entry.h"

#include "base/error.h"
#include "base/files.h"
#include "base/log.h"
#include "corvane/platform/linux_app_paths.h"
#include "talvo_core/src/project/process_runner.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace corvane {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerLine = "X-Corvane-AppImage=true";
constexpr auto kToolTimeLimit = std::chrono::seconds(30);

// The application id with an ending: "dev.corvane.Corvane.desktop".
std::string idWith(std::string_view ending) {
    std::string name = LinuxAppPaths::kApplicationId;
    name.append(ending);
    return name;
}

std::string entryFileName() { return idWith(".desktop"); }

} // namespace

std::string quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The string escaping of every value: the backslashes just written are doubled as well.
    std::string escaped;
    escaped.reserve(quoted.size());
    for (char c : quoted) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

LinuxDesktopEntry::LinuxDesktopEntry(talvo_core::ProcessRunner& runner) : runner_(runner) {}

LinuxDesktopEntry::LinuxDesktopEntry(talvo_core::ProcessRunner& runner, Environment environment)
    : runner_(runner), environment_(std::move(environment)) {}

std::optional<std::string> LinuxDesktopEntry::variable(const char* name) const {
    if (environment_) {
        auto found = environment_->find(name);
        if (found == environment_->end() || found->second.empty()) return std::nullopt;
        return found->second;
    }
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::string LinuxDesktopEntry::dataHome() const {
    if (auto data = variable("XDG_DATA_HOME")) return *data;
    return (fs::path(variable("HOME").value_or(".")) / ".local/share").string();
}

std::string LinuxDesktopEntry::entryPath() const {
    return (fs::path(dataHome()) / "applications" / entryFileName()).string();
}

std::string LinuxDesktopEntry::iconPath() const {
    return (fs::path(dataHome()) / "icons/hicolor/512x512/apps" / idWith(".png")).string();
}

std::optional<std::string> LinuxDesktopEntry::appImage() const { return variable("APPIMAGE"); }

bool LinuxDesktopEntry::installed() const {
    std::error_code error;
    return fs::exists(entryPath(), error);
}

std::string LinuxDesktopEntry::entry(const std::string& appImagePath) {
    std::string text;
    for (const std::string& line : {
             std::string("[Desktop Entry]"),
             std::string("Type=Application"),
             std::string("Name=Corvane"),
             std::string("GenericName=App Studio"),
             std::string("Comment=Make RYX apps and run them on your phone"),
             "Exec=" + quotedExecArgument(appImagePath) + " %u",
             std::string("Icon=") + LinuxAppPaths::kApplicationId,
             std::string("Categories=Development;IDE;"),
             std::string("Keywords=RYX;Talvo Apps;app;phone;"),
             std::string(
                 "MimeType=x-scheme-handler/talvoapps;x-scheme-handler/corvane;x-scheme-handler/talvoapps-auth;"),
             std::string("Terminal=false"),
             std::string("StartupNotify=true"),
             std::string("StartupWMClass=corvane"),
             std::string(kMarkerLine),
         }) {
        text += line;
        text += '\n';
    }
    return text;
}

base::Task<void> LinuxDesktopEntry::install() {
    auto image = appImage();
    if (!image) co_return;

    const fs::path entryFile = entryPath();
    if (auto made = base::ensureDirectory(entryFile.parent_path()); !made.ok())
        throw base::Exception(made.error().message);
    if (auto written = base::writeFile(entryFile, entry(*image)); !written.ok()) {
        throw base::Exception(written.error().message);
    }

    if (auto appDir = variable("APPDIR")) {
        const fs::path source = fs::path(*appDir) / idWith(".png");
        std::error_code error;
        if (fs::is_regular_file(source, error)) {
            const fs::path icon = iconPath();
            if (auto made = base::ensureDirectory(icon.parent_path()); !made.ok()) {
                throw base::Exception(made.error().message);
            }
            fs::copy_file(source, icon, fs::copy_options::overwrite_existing, error);
            if (error)
                throw base::Exception("The icon " + icon.string() + " could not be written: " + error.message() + ".");
        }
    }

    // Quietly: a tool that is missing or fails leaves the entry usable from the menu.
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"xdg-mime", {"default", entryFileName(), "x-scheme-handler/talvoapps"}},
        {"xdg-mime", {"default", entryFileName(), "x-scheme-handler/corvane"}},
        {"update-desktop-database", {entryFile.parent_path().string()}},
    };
    for (const auto& [program, arguments] : commands) {
        talvo_core::ProcessOptions options;
        options.timeLimit = kToolTimeLimit;
        co_await runner_.run(program, arguments, options); // a missing tool answers 127: ignored
    }
}

base::Task<void> LinuxDesktopEntry::refresh() {
    auto image = appImage();
    if (!image || !installed()) co_return;
    const fs::path entryFile = entryPath();
    auto current = base::readFile(entryFile);
    if (!current.ok()) throw base::Exception(current.error().message);
    if (current->find(kMarkerLine) == std::string::npos) co_return;
    std::string wanted = entry(*image);
    if (*current == wanted) co_return;
    if (auto written = base::writeFile(entryFile, wanted); !written.ok())
        throw base::Exception(written.error().message);
}

} // namespace corvane
