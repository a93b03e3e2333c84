#pragma once

// Folders the tests make and remove: a fresh temporary folder and files written into it, so that no
// test touches the real home folder.

#include "base/files.h"
#include "base/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace talvo_core::testing {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "talvo-core-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

    /// Writes `text` at `relative`, making the folders on the way.
    std::string write(const std::string& relative, const std::string& text) const {
        std::filesystem::path file = std::filesystem::path(path_) / relative;
        std::filesystem::create_directories(file.parent_path());
        EXPECT_TRUE(base::writeFile(file, text).ok()) << file;
        return file.string();
    }
    std::string mkdir(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(path_) / relative);
        return path_ + "/" + relative;
    }

private:
    std::string path_;
};

/// The bytes of the file at `path`; "" when it cannot be read.
inline std::string contentOf(const std::string& path) { return base::readFile(path).valueOr(""); }

using base::testing::ScopedEnv;

} // namespace talvo_core::testing
