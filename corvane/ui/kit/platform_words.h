#pragma once

// The few words and shortcut texts that depend on the operating system.

#include <string>
#include <string_view>

namespace corvane {

/// "Linux".
std::string_view osName();
/// "This computer": this machine's entry in lists of machines.
std::string_view thisMachineTitle();
/// A shortcut written with the symbols ("⌥⌘P") in this system's words ("Ctrl+Alt+P").
std::string keys(std::string_view symbols);

} // namespace corvane
