#pragma once

// Helpers shared by the IDE's tests.

#include "base/files.h"
#include "base/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane::testing {

using base::testing::ScopedEnv;

/// A new private folder under the system's temporary folder, removed with all it holds at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

/// Makes `path` a file of `bytes` bytes that takes no room on disk.
inline void writeSparseFile(const std::filesystem::path& path, std::int64_t bytes) {
    ASSERT_TRUE(base::writeFile(path, "").ok());
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(bytes));
}

/// The file's text, or "<missing>" when it cannot be read.
inline std::string readOrMissing(const std::filesystem::path& path) {
    return base::readFile(path).valueOr("<missing>");
}

} // namespace corvane::testing
