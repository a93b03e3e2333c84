#include "talvo_core/host/java_tools.h"

#include "talvo_core/host/install_command.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace talvo_core {

namespace fs = std::filesystem;

namespace {

std::string homeOf(const Environment& environment) {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto found = environment.find(name); found != environment.end() && !found->second.empty())
            return found->second;
    }
    return {};
}

std::string findTool(std::string_view tool, const Environment& environment, std::string_view home) {
    for (const auto& candidate : javaToolCandidatesFor(tool, environment, home)) {
        std::error_code error;
        if (candidate == tool || fs::is_regular_file(candidate, error)) return candidate;
    }
    return std::string(tool);
}

} // namespace

Environment processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text = *entry;
        if (auto equals = text.find('='); equals != std::string_view::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    return environment;
}

std::vector<std::string> javaToolCandidatesFor(std::string_view tool, const Environment& environment,
                                               std::string_view home) {
    std::vector<std::string> candidates;
    if (auto javaHome = environment.find("JAVA_HOME"); javaHome != environment.end() && !javaHome->second.empty())
        candidates.push_back((fs::path(javaHome->second) / "bin" / tool).string());
    // Without a home folder there is no per-user install; a relative path would name a file in
    // whatever folder the program was started from.
    if (!home.empty()) candidates.push_back((fs::path(home) / "android-studio" / "jbr" / "bin" / tool).string());
    candidates.push_back("/opt/android-studio/jbr/bin/" + std::string(tool));
    candidates.push_back("/snap/android-studio/current/jbr/bin/" + std::string(tool));
    candidates.emplace_back(tool);
    return candidates;
}

std::string findJarsigner(const std::optional<Environment>& environment, const std::optional<std::string>& home) {
    Environment used = environment ? *environment : processEnvironment();
    return findTool("jarsigner", used, home ? *home : homeOf(processEnvironment()));
}

std::string findKeytool(const std::optional<std::string>& home) {
    Environment used = processEnvironment();
    return findTool("keytool", used, home ? *home : homeOf(used));
}

std::string findJava(const std::optional<Environment>& environment, const std::optional<std::string>& home) {
    fs::path jarsigner = findJarsigner(environment, home);
    if (jarsigner.is_absolute()) return (jarsigner.parent_path() / "java").string();
    return "java";
}

std::string javaInstallCommand() { return installCommand("openjdk-17-jdk", "java-17-openjdk-devel"); }

std::string javaInstallHint() { return javaInstallHintFor(javaInstallCommand()); }

std::string javaInstallHintFor(std::string_view command) {
    return "Install a JDK 17 or later: `" + std::string(command) + "` (Android Studio also brings one).";
}

base::Status ownerOnly(const std::string& path) {
    if (::chmod(path.c_str(), 0600) != 0)
        return base::Error("The file " + path +
                           " could not be made private to you: " + std::generic_category().message(errno) + ".");
    return {};
}

} // namespace talvo_core
