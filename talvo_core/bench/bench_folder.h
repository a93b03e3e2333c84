#pragma once

// A temporary folder a benchmark fills with its fixture once and removes at the end.

#include "base/files.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvo_core::bench {

class BenchFolder {
public:
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) root_ = pattern;
    }
    ~BenchFolder() {
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string root() const { return root_.string(); }
    /// Writes `text` at `relative`, making the folders on the way.
    void write(const std::filesystem::path& relative, const std::string& text) const {
        std::filesystem::path file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        (void)base::writeFile(file, text);
    }

private:
    std::filesystem::path root_;
};

} // namespace talvo_core::bench
