#pragma once

// What signing an iOS app on a Mac is made of: a code-signing identity of the login keychain, a
// provisioning profile and the entitlements signed into the app, with the pure rules that choose a
// profile and write entitlements. The device installer uses the development side, the iOS store
// build the App Store side. `SigningService` asks the keychain and the profile folders; the system's
// one over Apple's `security` tool and a `python3` profile reader is in the store builds.

#include "base/task.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

struct SigningIdentity {
    std::string hash; // the certificate's SHA-1, 40 upper-case hex digits
    std::string name; // "Apple Distribution: Example Developer (AB12CD34EF)"

    /// The first ten upper-case letters or digits in parentheses in the name, or none.
    std::optional<std::string> teamIdFromName() const;
};

struct ProvisioningProfile {
    std::string path;
    std::string name;
    std::string teamIdentifier;
    std::string appId;                                      // "TEAMID.bundle.id" or "TEAMID.*"
    std::chrono::system_clock::time_point expirationDate{}; // the epoch when unknown: expired
    std::vector<std::string> provisionedDevices;
    bool getTaskAllow = false;
    bool provisionsAllDevices = false;
    bool betaReports = false;
    std::optional<std::string> aps;        // the push environment
    std::vector<std::string> certificates; // SHA-1 of each developer certificate, upper-case hex

    bool isWildcard() const { return appId.ends_with(".*"); }
    bool isAppStore() const { return !getTaskAllow && provisionedDevices.empty() && !provisionsAllDevices; }
    bool isExpired() const { return expirationDate < std::chrono::system_clock::now(); }
    bool coversBundleId(std::string_view bundleId) const;
    /// True when the profile lists no certificates, else whether `sha1` (any case) is among them.
    bool madeFor(std::string_view sha1) const;
    bool coversDevice(std::string_view deviceId) const;
    /// The expiry as a local calendar date, "YYYY-MM-DD".
    std::string expiryDay() const;
};

/// An ISO 8601 date and time without a zone ("2027-01-31T12:00:00"), read as local time; the epoch
/// when it cannot be read.
std::chrono::system_clock::time_point localTimeFromIso(std::string_view text);

/// The App Store profile for the bundle and team (made for the certificate when one is given):
/// explicit before wildcard, then the latest expiry.
std::optional<ProvisioningProfile> selectStoreProfile(const std::vector<ProvisioningProfile>& profiles,
                                                      std::string_view bundleId, std::string_view team,
                                                      const std::optional<std::string>& certificateSha1 = {});
/// The development profile for the bundle on the device, chosen as `selectStoreProfile` does.
std::optional<ProvisioningProfile> selectProfile(const std::vector<ProvisioningProfile>& profiles,
                                                 std::string_view bundleId, std::string_view deviceId);

/// The entitlements property list of a store build.
std::string storeEntitlementsPlist(const std::optional<std::string>& aps, bool betaReports, std::string_view bundleId,
                                   std::string_view team);
/// The entitlements property list of a development install.
std::string entitlementsPlist(const std::optional<std::string>& aps, std::string_view bundleId, std::string_view team);

/// The keychain and the profile folders. Keeps no state: each call asks again.
class SigningService {
public:
    virtual ~SigningService();
    /// The identities of the given kind ("Apple Distribution", "Apple Development") in listing order.
    virtual base::Task<std::vector<SigningIdentity>> identities(std::string kind) = 0;
    /// Every profile of the profile folders.
    virtual base::Task<std::vector<ProvisioningProfile>> listProfiles() = 0;

    base::Task<std::vector<SigningIdentity>> distributionIdentities();
    /// The first distribution identity when the identities left (of `team`, when given) are of one
    /// team; none when none is left or they are of several teams.
    base::Task<std::optional<SigningIdentity>> findDistributionIdentity(std::optional<std::string> team);
    /// The first development identity, or none.
    base::Task<std::optional<SigningIdentity>> findIdentity();
};

} // namespace talvo_core
