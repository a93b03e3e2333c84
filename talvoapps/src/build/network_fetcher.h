#pragma once

// NetworkFetcher: the engine's fetcher until the network layer installs its own. It reads
// "file:/" and "folder:/" addresses, and paths of an app run from files, from the app's folder
// (through the document's include loader, which never reads outside it), and sends paths to the
// app's server, `<config server_url>`, over HTTP: GET and DELETE with the query as written, POST
// form-encoded or, with file parts, as multipart, PUT and PATCH form-encoded. Every failure
// (another method, an address off the app's server, an unreadable file, an HTTP error, an HTML
// page where markup was expected, no answer) is a "load" warning and the failure markup.
//
// UI thread only.

#include "talvoapps/src/controls/ryx_fetcher.h"

#include <memory>
#include <optional>
#include <string>

namespace talvoapps {

class NetworkFetcher final : public RyxFetcher {
public:
    ~NetworkFetcher() override;

    /// The one fetcher of the process.
    static std::shared_ptr<NetworkFetcher> shared();
    /// The app's server (`<config server_url>`, trimmed, without a trailing "/"), or none.
    static std::optional<std::string> serverUrl();

    base::Task<std::string> fetch(RyxFetchRequest request) override;

private:
    base::Task<std::string> readAppFile(std::string path);
    base::Task<std::string> request(std::string base, RyxFetchRequest request);
};

} // namespace talvoapps
