#include "talvo_core/host/install_command.h"

#include "base/ascii.h"
#include "base/files.h"

namespace talvo_core {

namespace {

std::string readOsRelease() {
    auto text = base::readFile("/etc/os-release");
    return text.ok() ? text.value() : std::string();
}

bool namesRedHatFamily(std::string_view osRelease) {
    for (std::string_view line : base::splitAt(osRelease, '\n')) {
        std::string_view value;
        if (line.starts_with("ID=")) value = line.substr(3);
        else if (line.starts_with("ID_LIKE=")) value = line.substr(8);
        else continue;
        if (value.find("fedora") != std::string_view::npos || value.find("rhel") != std::string_view::npos) return true;
    }
    return false;
}

} // namespace

base::Hook<std::string()> HostFiles::osRelease("HostFiles::osRelease", &readOsRelease);

std::string installCommandFor(std::string_view aptPackage, std::string_view dnfPackage, std::string_view osRelease) {
    if (namesRedHatFamily(osRelease)) return "sudo dnf install " + std::string(dnfPackage);
    return "sudo apt install " + std::string(aptPackage);
}

std::string installCommand(std::string_view aptPackage, std::string_view dnfPackage) {
    return installCommandFor(aptPackage, dnfPackage, HostFiles::osRelease());
}

std::string usbPermissionHint() {
    return "Linux won't let adb open the phone over USB: the udev rules for Android phones are missing. Install them "
           "with `" +
           installCommand("android-sdk-platform-tools-common", "android-tools") +
           "`, then unplug the phone and plug it in again.";
}

} // namespace talvo_core
