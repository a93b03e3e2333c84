#pragma once

// ShellCapture: a PNG picture of what the window shows, for a screenshot attached to feedback.
// The shell puts `key()` on the repaint boundary around its section body; a page shown over the
// shell (the address viewer) puts `overKey()` on its own root boundary, and is then what the
// capture shows.

#include "base/task.h"
#include "toolkit/widgets/global_key.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace toolkit {
class Image;
}

namespace corvane {

class ShellCapture {
public:
    ShellCapture() = delete;

    /// "shell-capture": the main window's section body.
    static const std::shared_ptr<toolkit::GlobalKey<>>& key();
    /// "over-capture": a page shown over the shell.
    static const std::shared_ptr<toolkit::GlobalKey<>>& overKey();

    /// The PNG of the over page while it is mounted, else of the shell, at one pixel per logical
    /// pixel; none when neither is mounted on a repaint boundary. An encoding failure reaches the
    /// caller.
    static base::Task<std::optional<std::vector<std::uint8_t>>> capture();
    static std::optional<std::vector<std::uint8_t>> captureNow();
};

} // namespace corvane
