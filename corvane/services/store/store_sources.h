#pragma once

// What the store panes are handed to reach the stores for the open app: a submitter or listing
// uploader for a store word ("app_store", anything else Google Play), or the one sentence why there
// is none, never both; and the outcome of registering a bundle id with Apple.

#include "base/task.h"
#include "talvo_core/src/store/listings/listing_plan.h"
#include "talvo_core/src/store/review/store_submitter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

inline constexpr std::string_view kAppStoreWord = "app_store";
inline constexpr std::string_view kGooglePlayWord = "google_play";

/// A submitter for the open app, or why there is none.
struct SubmitterFor {
    std::shared_ptr<talvo_core::StoreSubmitter> s;
    std::optional<std::string> why;
};

/// A listing uploader for the open app, or why there is none.
struct UploaderFor {
    std::shared_ptr<talvo_core::ListingUploader> up;
    std::optional<std::string> why;
};

/// A bundle registration: the registered bundle id (none on failure), the sentence, and success.
struct BundleRegistration {
    std::optional<std::string> bundleId;
    std::string message;
    bool ok = false;
};

using SubmitterSource = std::function<base::Task<SubmitterFor>(std::string store)>;
using UploaderSource = std::function<base::Task<UploaderFor>(std::string store)>;

} // namespace corvane
