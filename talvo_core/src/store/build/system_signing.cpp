/*
 * Finds a Mac's signing identities and provisioning profiles by running outside programs and
 * reading what they print. Identities are matched line by line in the listing of the security
 * tool. Profiles pass through a Python script held here as a string, which prints JSON records
 * that profileOf turns into ProvisioningProfile values. Script and profileOf share the record's
 * key names, so a key renamed on one side reads as empty or false on the other. Nothing is cached
 * between calls.
 */
#include "talvo_core/src/store/build/system_signing.h"

#include "base/json.h"
#include "base/regex.h"
#include "base/value.h"
#include "talvo_core/src/project/process_runner.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace talvo_core {

// Cuts the property list out of the surrounding bytes by searching for its XML declaration and
// closing tag; `end + 8` takes in the eight characters of that tag. The first file with a given
// UUID wins, so folder order decides between copies. A file that cannot be read or parsed is
// skipped without failing the run. Certificates become upper-case SHA-1 hex, the form of the
// 40-digit hashes in identitiesInListing.
const char* const kProfileReader = R"py(
import glob, hashlib, json, os, plistlib, sys
seen = set()
records = []
for folder in sys.argv[1:]:
    for path in sorted(glob.glob(os.path.join(glob.escape(folder), "*.mobileprovision"))):
        try:
            with open(path, "rb") as handle:
                data = handle.read()
            start = data.find(b"<?xml")
            end = data.find(b"</plist>")
            if start < 0 or end < 0 or end + 8 <= start:
                continue
            plist = plistlib.loads(data[start:end + 8])
            uuid = plist.get("UUID")
            if uuid in seen:
                continue
            seen.add(uuid)
            rights = plist.get("Entitlements") or {}
            teams = plist.get("TeamIdentifier") or [""]
            expiry = plist.get("ExpirationDate")
            records.append({
                "path": path,
                "Name": plist.get("Name", ""),
                "UUID": uuid,
                "TeamIdentifier": teams[0] if teams else "",
                "AppId": rights.get("application-identifier", ""),
                "GetTaskAllow": bool(rights.get("get-task-allow", False)),
                "ExpirationDate": expiry.strftime("%Y-%m-%dT%H:%M:%S") if expiry else None,
                "ProvisionedDevices": list(plist.get("ProvisionedDevices") or []),
                "ProvisionsAllDevices": bool(plist.get("ProvisionsAllDevices", False)),
                "BetaReports": bool(rights.get("beta-reports-active", False)),
                "Aps": rights.get("aps-environment"),
                "Certificates": [hashlib.sha1(c).hexdigest().upper() for c in plist.get("DeveloperCertificates") or []],
            })
        except Exception:
            continue
json.dump(records, sys.stdout)
)py";

namespace {

// An unset HOME gives empty text, because a std::string must not be built from a null pointer.
std::string home() {
    const char* value = std::getenv("HOME");
    return value ? value : "";
}

std::string textOf(const base::Value& record, std::string_view key) {
    const base::Value value = record.get(key);
    return value.isString() ? value.asString() : "";
}

bool flagOf(const base::Value& record, std::string_view key) {
    const base::Value value = record.get(key);
    return value.isBool() && value.asBool();
}

std::vector<std::string> textsOf(const base::Value& record, std::string_view key) {
    std::vector<std::string> texts;
    const base::Value value = record.get(key);
    if (!value.isList()) return texts;
    for (const base::Value& item : *value.asList())
        if (item.isString()) texts.push_back(item.asString());
    return texts;
}

ProvisioningProfile profileOf(const base::Value& record) {
    ProvisioningProfile profile;
    profile.path = textOf(record, "path");
    profile.name = textOf(record, "Name");
    profile.teamIdentifier = textOf(record, "TeamIdentifier");
    profile.appId = textOf(record, "AppId");
    profile.expirationDate = localTimeFromIso(textOf(record, "ExpirationDate"));
    profile.provisionedDevices = textsOf(record, "ProvisionedDevices");
    profile.getTaskAllow = flagOf(record, "GetTaskAllow");
    profile.provisionsAllDevices = flagOf(record, "ProvisionsAllDevices");
    profile.betaReports = flagOf(record, "BetaReports");
    // The reader writes null for a profile without an aps-environment entitlement; aps then keeps
    // its default.
    if (record.get("Aps").isString()) profile.aps = record.get("Aps").asString();
    profile.certificates = textsOf(record, "Certificates");
    return profile;
}

} // namespace

std::string profilesDir() { return home() + "/Library/Developer/Xcode/UserData/Provisioning Profiles"; }
std::string legacyProfilesDir() { return home() + "/Library/MobileDevice/Provisioning Profiles"; }

std::vector<SigningIdentity> identitiesInListing(std::string_view listing, std::string_view kind) {
    // Matches lines such as `1) <40 hex digits> "Apple Distribution: Name"`: group 1 is the hash,
    // group 2 the name without its quotes. `kind` is escaped, so it is taken literally, and it
    // must stand at the very start of the quoted name.
    base::Regex line =
        base::Regex::compile(R"re(\)\s+([0-9A-F]{40})\s+"()re" + base::Regex::escape(kind) + R"re([^"]*)")re").value();
    std::vector<SigningIdentity> found;
    for (std::string_view text : base::splitAt(listing, '\n')) {
        std::optional<base::RegexMatch> match = line.search(text);
        if (!match) continue;
        found.push_back({std::string(match->text(text, 1)), std::string(match->text(text, 2))});
    }
    return found;
}

base::Task<std::vector<SigningIdentity>> SystemSigningService::identities(std::string kind) {
    std::vector<std::string> arguments{"find-identity", "-v", "-p", "codesigning"};
    // The exit code is not consulted: a run that prints no matching line gives an empty list, not
    // an exception.
    ProcessRunResult listing = co_await runner_.run(security_, std::move(arguments));
    co_return identitiesInListing(listing.standardOutput, kind);
}

base::Task<std::vector<ProvisioningProfile>> SystemSigningService::listProfiles() {
    // The order matters: when both folders hold the same UUID, the copy in profilesDir() is kept.
    std::vector<std::string> folders{profilesDir(), legacyProfilesDir()};
    co_return co_await decodeProfiles(std::move(folders));
}

base::Task<std::vector<ProvisioningProfile>> SystemSigningService::decodeProfiles(std::vector<std::string> folders) {
    // With `-c` python3 takes the script as text, and the folders added after it become
    // sys.argv[1:].
    std::vector<std::string> arguments{"-c", kProfileReader};
    for (const std::string& folder : folders) {
        std::error_code error;
        // The error_code overload makes an unreadable or missing folder count as absent instead of
        // throwing.
        if (std::filesystem::is_directory(folder, error)) arguments.push_back(folder);
    }
    std::vector<ProvisioningProfile> profiles;
    // Two arguments mean that no folder was added, so python3 is not started at all.
    if (arguments.size() == 2) co_return profiles;
    ProcessRunResult result = co_await runner_.run(python_, std::move(arguments));
    // Bad profile files are skipped inside the script, so a non-zero exit means that the reader as
    // a whole failed.
    if (result.exitCode != 0) throw base::Exception("Failed to decode provisioning profiles: " + result.standardError);
    base::Result<base::Value> records = base::parseJson(result.standardOutput);
    if (!records || !records->isList())
        throw base::Exception("Failed to decode provisioning profiles: the reader printed no list.");
    for (const base::Value& record : *records->asList())
        if (record.isMap()) profiles.push_back(profileOf(record));
    co_return profiles;
}

} // namespace talvo_core
