#include "talvo_core/src/install/signing.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "talvo_core/src/project/constant_pattern.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

namespace talvo_core {

std::optional<std::string> SigningIdentity::teamIdFromName() const {
    static const base::Regex team = constantPattern(R"re(\(([A-Z0-9]{10})\))re");
    std::optional<base::RegexMatch> found = team.search(name);
    if (!found) return std::nullopt;
    return std::string(found->text(name, 1));
}

bool ProvisioningProfile::coversBundleId(std::string_view bundleId) const {
    return isWildcard() || appId == teamIdentifier + "." + std::string(bundleId);
}

bool ProvisioningProfile::madeFor(std::string_view sha1) const {
    if (certificates.empty()) return true;
    return std::find(certificates.begin(), certificates.end(), base::toUpperAscii(sha1)) != certificates.end();
}

bool ProvisioningProfile::coversDevice(std::string_view deviceId) const {
    return std::find(provisionedDevices.begin(), provisionedDevices.end(), deviceId) != provisionedDevices.end();
}

std::string ProvisioningProfile::expiryDay() const {
    std::time_t time = std::chrono::system_clock::to_time_t(expirationDate);
    std::tm parts{};
    localtime_r(&time, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return text;
}

std::chrono::system_clock::time_point localTimeFromIso(std::string_view text) {
    static const base::Regex iso =
        constantPattern(R"re(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?)?$)re");
    std::tm parts{};
    parts.tm_isdst = -1;
    if (std::optional<base::RegexMatch> found = iso.search(text)) {
        auto number = [&](std::size_t group) {
            std::string_view digits = found->group(group) ? found->text(text, group) : "0";
            return std::stoi(std::string(digits.empty() ? "0" : digits));
        };
        parts.tm_year = number(1) - 1900;
        parts.tm_mon = number(2) - 1;
        parts.tm_mday = number(3);
        parts.tm_hour = number(4);
        parts.tm_min = number(5);
        parts.tm_sec = number(6);
    } else {
        parts.tm_year = 70;
        parts.tm_mday = 1;
    }
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

namespace {

std::optional<ProvisioningProfile> firstBySort(std::vector<ProvisioningProfile> kept) {
    std::stable_sort(kept.begin(), kept.end(), [](const ProvisioningProfile& a, const ProvisioningProfile& b) {
        if (a.isWildcard() != b.isWildcard()) return !a.isWildcard();
        return a.expirationDate > b.expirationDate;
    });
    if (kept.empty()) return std::nullopt;
    return std::move(kept.front());
}

std::string xmlText(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

std::string entitlements(const std::optional<std::string>& aps, bool development, bool betaReports,
                         std::string_view bundleId, std::string_view team) {
    const std::string application = xmlText(team) + "." + xmlText(bundleId);
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\">\n"
                        "<dict>\n";
    plist += "\t<key>application-identifier</key>\n\t<string>" + application + "</string>\n";
    plist += "\t<key>com.apple.developer.team-identifier</key>\n\t<string>" + xmlText(team) + "</string>\n";
    plist += std::string("\t<key>get-task-allow</key>\n\t") + (development ? "<true/>" : "<false/>") + "\n";
    plist += "\t<key>keychain-access-groups</key>\n\t<array>\n\t\t<string>" + application + "</string>\n\t</array>\n";
    if (betaReports) plist += "\t<key>beta-reports-active</key>\n\t<true/>\n";
    if (aps) plist += "\t<key>aps-environment</key>\n\t<string>" + xmlText(*aps) + "</string>\n";
    return plist + "</dict>\n</plist>\n";
}

} // namespace

std::optional<ProvisioningProfile> selectStoreProfile(const std::vector<ProvisioningProfile>& profiles,
                                                      std::string_view bundleId, std::string_view team,
                                                      const std::optional<std::string>& certificateSha1) {
    std::vector<ProvisioningProfile> kept;
    for (const ProvisioningProfile& profile : profiles)
        if (!profile.isExpired() && profile.isAppStore() && profile.teamIdentifier == team &&
            profile.coversBundleId(bundleId) && (!certificateSha1 || profile.madeFor(*certificateSha1)))
            kept.push_back(profile);
    return firstBySort(std::move(kept));
}

std::optional<ProvisioningProfile> selectProfile(const std::vector<ProvisioningProfile>& profiles,
                                                 std::string_view bundleId, std::string_view deviceId) {
    std::vector<ProvisioningProfile> kept;
    for (const ProvisioningProfile& profile : profiles)
        if (!profile.isExpired() && profile.getTaskAllow && profile.coversBundleId(bundleId) &&
            profile.coversDevice(deviceId))
            kept.push_back(profile);
    return firstBySort(std::move(kept));
}

std::string storeEntitlementsPlist(const std::optional<std::string>& aps, bool betaReports, std::string_view bundleId,
                                   std::string_view team) {
    return entitlements(aps, false, betaReports, bundleId, team);
}

std::string entitlementsPlist(const std::optional<std::string>& aps, std::string_view bundleId, std::string_view team) {
    return entitlements(aps, true, false, bundleId, team);
}

SigningService::~SigningService() = default;

base::Task<std::vector<SigningIdentity>> SigningService::distributionIdentities() {
    co_return co_await identities("Apple Distribution");
}

base::Task<std::optional<SigningIdentity>> SigningService::findDistributionIdentity(std::optional<std::string> team) {
    std::vector<SigningIdentity> left;
    for (SigningIdentity& identity : co_await distributionIdentities())
        if (!team || identity.teamIdFromName() == *team) left.push_back(std::move(identity));
    std::set<std::optional<std::string>> teams;
    for (const SigningIdentity& identity : left) teams.insert(identity.teamIdFromName());
    if (teams.size() != 1) co_return std::nullopt;
    co_return std::move(left.front());
}

base::Task<std::optional<SigningIdentity>> SigningService::findIdentity() {
    std::vector<SigningIdentity> development = co_await identities("Apple Development");
    if (development.empty()) co_return std::nullopt;
    co_return std::move(development.front());
}

} // namespace talvo_core
