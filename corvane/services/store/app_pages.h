#pragma once

// The description behind an app's privacy-policy and support pages on the family's web service,
// its problems (what must be fixed before it can be published), and the service's answer to a
// publish.

#include <optional>
#include <string>
#include <vector>

namespace corvane {

/// One kind of collected information.
struct PageData {
    std::string label;
    std::vector<std::string> purposes;
    std::vector<std::string> sharedWith;
    bool optional = false;
    friend bool operator==(const PageData&, const PageData&) = default;
};

/// One device feature the app uses.
struct PageDevice {
    std::string label;
    std::string note;
    friend bool operator==(const PageDevice&, const PageDevice&) = default;
};

struct AppPageDraft {
    std::string appName;
    std::string developerName;
    std::string contactEmail;
    std::optional<std::string> supportUrl;
    std::optional<std::string> serverHost;
    std::vector<PageData> data;
    std::vector<PageDevice> onDevice;
    std::string security;
    std::string retention;

    /// What keeps the draft from being published, in order (empty: none).
    std::vector<std::string> problems() const;
    friend bool operator==(const AppPageDraft&, const AppPageDraft&) = default;
};

struct AppPageAnswer {
    bool ok = false;
    int status = 0;
    std::string error;
    std::string message; ///< for the user, when not ok
    std::string slug;
    std::optional<std::string> privacyUrl;
    std::optional<std::string> supportUrl;
    std::string updatedAt;
    bool isPublic = false; ///< the pages are open to the public
};

} // namespace corvane
