#pragma once

// LoopbackFolder: the file server of the test binaries (`ryx-serve`), serving a folder on
// 127.0.0.1 in a process of its own, since a scenario runs no loop of its own to answer requests.
// Pictures and map tiles for the previewed apps come from it; `solidPng` draws them.

#include "runner/tests/scenarios/scenario.h"
#include "toolkit/painting/image.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace scenario {

class LoopbackFolder {
public:
    explicit LoopbackFolder(const std::filesystem::path& folder) {
        const std::filesystem::path serve = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ryx-serve";
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(serve.c_str(), "ryx-serve", folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* lines = fdopen(out[0], "r");
        char line[512];
        while (lines && std::fgets(line, sizeof line, lines)) {
            std::string text(line);
            if (!text.starts_with("local: ")) continue;
            text = text.substr(7);
            std::size_t hostEnd = text.find('/', text.find("//") + 2);
            base_ = text.substr(0, hostEnd);
            break;
        }
        reader_ = lines;
    }
    ~LoopbackFolder() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_) fclose(reader_);
    }
    /// "http://127.0.0.1:PORT", empty when the server did not start.
    const std::string& base() const { return base_; }

private:
    pid_t pid_ = -1;
    FILE* reader_ = nullptr;
    std::string base_;
};

/// A PNG of `side` × `side` pixels of one colour (0xRRGGBB).
inline std::string solidPng(std::uint32_t rgb, int side) { return filled(side, side, 0xFF000000u | rgb).encodePng(); }

} // namespace scenario
