#pragma once

// LinuxDesktopEntry: the program's menu entry, icon and link schemes on a Linux desktop when it runs
// from an AppImage. The entry lies in the XDG data home's `applications` folder, the icon in its
// hicolor theme; `xdg-mime` makes the program the handler of its link schemes. The environment is
// read each time a path is asked for.

#include "base/task.h"

#include <map>
#include <optional>
#include <string>

namespace talvo_core {
class ProcessRunner;
}

namespace corvane {

class LinuxDesktopEntry {
public:
    using Environment = std::map<std::string, std::string>;

    /// Over the process environment.
    explicit LinuxDesktopEntry(talvo_core::ProcessRunner& runner);
    /// Over `environment` in place of the process's.
    LinuxDesktopEntry(talvo_core::ProcessRunner& runner, Environment environment);

    /// The data home: XDG_DATA_HOME when set and not empty, else HOME (or ".") with ".local/share".
    std::string dataHome() const;
    /// <data home>/applications/<application id>.desktop
    std::string entryPath() const;
    /// <data home>/icons/hicolor/512x512/apps/<application id>.png
    std::string iconPath() const;
    /// APPIMAGE, when set and not empty.
    std::optional<std::string> appImage() const;

    /// Whether the entry file exists.
    bool installed() const;
    /// Writes the entry and the icon and registers the link schemes; nothing without an AppImage.
    /// A failure to write the entry or copy the icon fails the task; the outside programs' failures
    /// are ignored.
    base::Task<void> install();
    /// Rewrites the program's own entry (the one with the marker line) when the AppImage path in it
    /// is no longer the current one. An entry without the marker is never touched.
    base::Task<void> refresh();

    /// The entry text for `appImagePath`: 14 lines, each ended by a line feed.
    static std::string entry(const std::string& appImagePath);

private:
    std::optional<std::string> variable(const char* name) const;

    talvo_core::ProcessRunner& runner_;
    std::optional<Environment> environment_;
};

/// `argument` as one quoted argument of a desktop entry's Exec key: the Exec quoting (double quote,
/// backquote, dollar and backslash escaped, "%" doubled) and then the string escaping of every
/// entry value.
std::string quotedExecArgument(const std::string& argument);

} // namespace corvane
