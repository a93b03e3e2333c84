#pragma once

// DesktopPictures: the system's desktop pictures offered as preview backdrops. They exist on macOS
// only; on Linux the list is empty and nothing converts a picture.

#include "base/task.h"

#include <string>
#include <utility>
#include <vector>

namespace talvo_core {
class ProcessRunner;
}

namespace corvane {

class DesktopPictures {
public:
    static constexpr const char* kSystemFolder = "/System/Library/Desktop Pictures";

    /// (name without extension, full path) of each picture directly in `folder`, by name ignoring
    /// case; empty when the folder does not exist.
    static std::vector<std::pair<std::string, std::string>> list(const std::string& folder = kSystemFolder);
    /// Whether the picture must become a JPEG to be shown (a ".heic" file).
    static bool needsConversion(const std::string& path);
    /// Converts `source` to a JPEG at `target` with the system picture tool `sips`; false on any
    /// failure, the tool missing included.
    static base::Task<bool> toJpeg(talvo_core::ProcessRunner& runner, std::string source, std::string target);
};

} // namespace corvane
