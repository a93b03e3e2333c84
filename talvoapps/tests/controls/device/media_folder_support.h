#pragma once

// A temporary application-support folder for tests of the media folder and the image cache,
// removed again at the end of the test.

#include "talvoapps/src/controls/device/media_store.h"
#include "talvoapps/src/scope/ryx_scope.h"

#include "base/task.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvoapps::testing {

class TempSupportFolder {
public:
    TempSupportFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-media-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        RyxScope::setSupportFolder(path_);
    }
    ~TempSupportFolder() {
        std::error_code error;
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    TempSupportFolder(const TempSupportFolder&) = delete;
    TempSupportFolder& operator=(const TempSupportFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    /// The current scope's media folder, made now.
    std::string mediaFolder() const { return base::runTask(MediaStore::rootDir()).value_or(""); }

private:
    std::filesystem::path path_;
};

} // namespace talvoapps::testing
