#pragma once

// RyxGeneration: the outcome of one markup generation. A small record until the generation and
// validation records of the agent pipeline land.

#include <optional>
#include <string>

namespace corvane {

struct RyxGeneration {
    bool ok = false;
    std::string text;                 // the cleaned markup; empty when not ok
    std::optional<std::string> error; // why it failed
};

} // namespace corvane
