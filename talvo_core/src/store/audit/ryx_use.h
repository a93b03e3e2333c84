#pragma once

// RyxUse: one scan of an app's markup folder for what a store build must know of it: the
// capabilities of the disclosure scan, ads, the push token, the media service, haptics and whether
// it targets Wear OS. Made once per run and shared read-only by the plan, the audits and the ship
// pipeline. The four patterns are also offered one by one.

#include "talvo_core/src/store/audit/disclosure_scanner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct RyxUse {
    bool wantsPushToken = false;        // the markup asks for a push token
    DisclosureReport report;            // the capability scan of all markup text
    bool ryxAds = false;                // the markup shows ads and the caller did not switch ads off
    bool ryxAdTags = false;             // the markup shows ads, whatever the caller said
    int files = 0;                      // markup files read
    bool targetsWear = false;           // the markup targets Wear OS
    bool startsMediaService = false;    // an <audio> or <mic> element
    std::optional<std::string> haptics; // the first haptic setting found, trimmed

    /// Reads every ".ryx" and ".blade.php" file below `folder` (links never followed, nothing under
    /// a "node_modules" folder) and scans their text. A missing folder reads as no markup. A file
    /// that cannot be read or is not UTF-8 text throws (`base::Exception`, `FormatError`).
    static RyxUse scan(const std::string& folder, bool adsOff = false);

    /// The ids of the capabilities found, in table order.
    std::vector<std::string> capabilities() const;
    bool uses(std::string_view id) const { return match(id) != nullptr; }
    /// The first match of the capability `id`, or null.
    const DisclosureMatch* match(std::string_view id) const;
    /// The first two distinct evidence texts of that match joined with ", "; "" when not found.
    std::string evidence(std::string_view id) const;
};

/// An <ad> or <banner-ad> element, an attribute beginning "ad_" or "ad-", or an "ad:" action.
bool ryxShowsAds(std::string_view text);
/// A <notification> element with a `register` attribute, or a reference to $notify.token.
bool ryxWantsPushToken(std::string_view text);
/// An <audio> or <mic> element (any case).
bool ryxStartsMediaService(std::string_view text);
/// The first `haptic` attribute with its value, or "haptic:" action, trimmed; none without one.
std::optional<std::string> ryxHaptics(std::string_view text);

} // namespace talvo_core
