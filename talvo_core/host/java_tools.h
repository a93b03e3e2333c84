#pragma once

// The Java tools (java, keytool, jarsigner) where JDK installers and Android Studio put them, with
// the bare name as the last resort (found on PATH when started), the advice for installing a JDK,
// and `ownerOnly` for the key files they make.

#include "base/error.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

using Environment = std::map<std::string, std::string>;

/// This process's environment.
Environment processEnvironment();

/// Where `tool` may be: JAVA_HOME's bin, Android Studio's bundled runtime (under the home folder
/// when there is one, then the shared installs), and the bare name.
std::vector<std::string> javaToolCandidatesFor(std::string_view tool, const Environment& environment,
                                               std::string_view home);
/// The first candidate that is the bare name or an existing file. Without arguments, the process
/// environment and HOME (else USERPROFILE).
std::string findJarsigner(const std::optional<Environment>& environment = {},
                          const std::optional<std::string>& home = {});
std::string findKeytool(const std::optional<std::string>& home = {});
/// "java" beside the jarsigner found when that is a path; else the bare "java".
std::string findJava(const std::optional<Environment>& environment = {}, const std::optional<std::string>& home = {});

std::string javaInstallCommand();
std::string javaInstallHint();
std::string javaInstallHintFor(std::string_view command);

/// Makes `path` readable and writable by its owner only (mode 0600).
base::Status ownerOnly(const std::string& path);

} // namespace talvo_core
