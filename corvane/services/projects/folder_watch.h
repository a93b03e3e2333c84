#pragma once

// FolderWatch: reports every change (create, modify, delete, move) under a folder and all its
// sub-folders, as absolute paths, on the loop thread. Folders made later are watched as they
// appear; version-control, dependency and build folders are not entered. Errors of the watch are
// ignored. Stops when destroyed.

#include <functional>
#include <memory>
#include <string>

namespace corvane {

class FolderWatch {
public:
    using Listener = std::function<void(const std::string& path)>;
    /// Starts a watch of `folder`; tests give sessions a factory of their own.
    using Factory = std::function<std::unique_ptr<FolderWatch>(const std::string& folder, Listener listener)>;

    virtual ~FolderWatch();

    /// The watch over GIO's file monitors, one for each folder of the tree.
    static std::unique_ptr<FolderWatch> start(const std::string& folder, Listener listener);
};

} // namespace corvane
