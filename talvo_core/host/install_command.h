#pragma once

// Install commands fitted to the Linux distribution ("sudo dnf install …" on Fedora and RHEL and
// their kin, "sudo apt install …" elsewhere) and the USB permission advice for Android phones.

#include "base/hook.h"

#include <string>
#include <string_view>

namespace talvo_core {

struct HostFiles {
    /// The text of /etc/os-release; empty when it cannot be read. Tests give their own.
    static base::Hook<std::string()> osRelease;
};

/// "sudo dnf install " + `dnfPackage` when a line of `osRelease` starts with ID= or ID_LIKE= and
/// names fedora or rhel; else "sudo apt install " + `aptPackage`.
std::string installCommandFor(std::string_view aptPackage, std::string_view dnfPackage, std::string_view osRelease);
/// `installCommandFor` with this computer's os-release.
std::string installCommand(std::string_view aptPackage, std::string_view dnfPackage);
/// What to do when Linux does not let adb open a phone over USB.
std::string usbPermissionHint();

} // namespace talvo_core
