#pragma once

// FileSettings: where one document's files, relative addresses and fetches resolve: the base
// address of a served app, or the folder of an app run from files with the one server its
// `<config server_url>` names, and whether its markup came from a server (then no "file:" or
// "folder:" source is read). The network layer's process-wide settings are one such set; a host
// that shows several documents at once gives each its own and hands it to the fetches it makes.

#include <string>

namespace talvoapps {

struct FileSettings {
    bool runningFromFiles = false;
    std::string filesFolder;
    std::string baseUrl;
    std::string serverUrl; ///< always ends in "/" when set
    bool serverMarkup = false;

    /// The network layer's process-wide settings now.
    static FileSettings processWide();
    /// Makes these the process-wide settings, as they are: no app switch is announced.
    void applyProcessWide() const;

    bool operator==(const FileSettings&) const = default;
};

} // namespace talvoapps
