#pragma once

// The screens of the main window's sections, its feedback drawer and the sheets the shell opens
// on outside events, as the shell asks for them (`ShellScreens`). The one place where the shell
// meets the screens it shows: a screen reaches another only through the shell's navigation.

#include <memory>

namespace corvane {

struct ShellScreens;

/// The program's screens for `CockpitShellArgs::screens`.
std::shared_ptr<const ShellScreens> sectionScreens();

} // namespace corvane
