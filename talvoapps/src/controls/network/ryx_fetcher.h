#pragma once

// RyxFetcher: the fetch operation every element view carries. It answers a request with the
// reply's markup; a failure is not an error but the failure markup, after a "load" warning, so the
// caller swaps it in like any reply. The engine's fetcher is `NetworkManager::sharedFetcher`.

#include "talvoapps/src/controls/network/request_values.h"

#include "base/task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace talvoapps {

struct FileSettings;

struct RyxFetchRequest {
    std::string url;
    std::string method = "GET";
    std::optional<std::string> source; // "network", "file" or "folder"; none: from the URL's prefix
    std::optional<RyxTextPairs> formData;
    std::optional<RyxTextPairs> fileData;
    /// The settings of the document that fetches; none: the network layer's process-wide ones.
    /// A GET resolves against them whole; other methods take only their file-source refusal.
    std::shared_ptr<const FileSettings> settings;
};

class RyxFetcher {
public:
    virtual ~RyxFetcher();

    /// The reply's markup, or the failure markup.
    virtual base::Task<std::string> fetch(RyxFetchRequest request) = 0;
    /// The file settings of the document whose views carry this fetcher; none: the network
    /// layer's process-wide ones.
    virtual const FileSettings* fileSettings() const { return nullptr; }

    /// What every failed fetch answers: a box with a "cloud_off" icon, "Couldn't load this." and a
    /// "Try again" button whose action is "reload".
    static constexpr std::string_view kFailureMarkup =
        "<box style=\"p-16 align-center\"><icon name=\"cloud_off\" style=\"text-gray-400\" size=\"32\"/>"
        "<text style=\"text-gray-500 font-sm text-center mt-8\">Couldn't load this.</text>"
        "<button variant=\"text\" action=\"reload\" style=\"mt-4\">Try again</button></box>";
    /// Records the "load" warning and answers the failure markup.
    static std::string failure(std::string_view message);
};

} // namespace talvoapps
