#pragma once

// The signing service of a Mac: identities from `security find-identity -v -p codesigning`, and
// profiles from the two profile folders below HOME, decoded by a small profile reader that python3
// runs (each profile wraps an XML property list in its signature). Both run directly through the
// process runner, never echoed into a build log. Without these tools and folders it finds nothing.

#include "talvo_core/src/install/signing.h"

#include <string>
#include <vector>

namespace talvo_core {

class ProcessRunner;

/// `HOME` + "/Library/Developer/Xcode/UserData/Provisioning Profiles" (HOME "" when unset).
std::string profilesDir();
/// `HOME` + "/Library/MobileDevice/Provisioning Profiles".
std::string legacyProfilesDir();

/// The identities of `kind` in a `security find-identity` listing (upper-case hashes only).
std::vector<SigningIdentity> identitiesInListing(std::string_view listing, std::string_view kind);

class SystemSigningService final : public SigningService {
public:
    /// `security` and `python3` are the programs run; tests point them at stand-ins.
    explicit SystemSigningService(ProcessRunner& runner, std::string security = "security",
                                  std::string python = "python3")
        : runner_(runner), security_(std::move(security)), python_(std::move(python)) {}

    base::Task<std::vector<SigningIdentity>> identities(std::string kind) override;
    base::Task<std::vector<ProvisioningProfile>> listProfiles() override;

    /// The profiles of the folders that exist, in their order (a profile's first copy wins).
    /// Throws `base::Exception` "Failed to decode provisioning profiles: …" when the reader fails.
    base::Task<std::vector<ProvisioningProfile>> decodeProfiles(std::vector<std::string> folders);

private:
    ProcessRunner& runner_;
    std::string security_;
    std::string python_;
};

/// The profile reader that python3 runs with the folders as its arguments: one JSON array.
extern const char* const kProfileReader;

} // namespace talvo_core
