#pragma once

// Fixtures of the iOS store build's tests: a release player's Info.plist, provisioning profiles
// around a property list, and the distribution certificate the stand-in keychain holds.

#include "base/crypto.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvo_core::testing {

inline std::string hexUpper(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

inline std::string base64(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= std::uint8_t(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

inline constexpr const char* kCertificate = "the distribution certificate";
inline constexpr const char* kOtherCertificate = "another certificate";
inline const std::string kIdentityHash = hexUpper(base::sha1(kCertificate));

inline std::string playerInfoPlist(bool withBuildNumber = true) {
    std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key><string>com.talvoapps.player</string>
	<key>CFBundleShortVersionString</key><string>1.0</string>
)";
    if (withBuildNumber) plist += "\t<key>CFBundleVersion</key><string>1</string>\n";
    plist += R"(	<key>CFBundleSupportedPlatforms</key><array><string>iPhoneOS</string></array>
	<key>MinimumOSVersion</key><string>13.0</string>
	<key>NSCameraUsageDescription</key><string>The player uses the camera.</string>
	<key>NSLocalNetworkUsageDescription</key><string>The player finds your computer.</string>
	<key>NSAppTransportSecurity</key><dict><key>NSAllowsArbitraryLoads</key><true/></dict>
	<key>GADApplicationIdentifier</key><string>ca-app-pub-3940256099942544~1458002511</string>
</dict>
</plist>
)";
    return plist;
}

inline std::string profile(const std::string& name, const std::string& appId, const std::string& expiry,
                           bool development, const std::string& certificate, const std::optional<std::string>& aps = {},
                           const std::string& uuid = "") {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    plist += "<key>Name</key><string>" + name + "</string>";
    plist += "<key>UUID</key><string>" + (uuid.empty() ? name : uuid) + "</string>";
    plist += "<key>TeamIdentifier</key><array><string>AB12CD34EF</string></array>";
    plist += "<key>ExpirationDate</key><date>" + expiry + "</date>";
    plist += "<key>DeveloperCertificates</key><array><data>" + base64(certificate) + "</data></array>";
    plist += "<key>Entitlements</key><dict><key>application-identifier</key><string>" + appId + "</string>";
    plist += std::string("<key>get-task-allow</key>") + (development ? "<true/>" : "<false/>");
    plist += "<key>beta-reports-active</key><true/>";
    if (aps) plist += "<key>aps-environment</key><string>" + *aps + "</string>";
    plist += "</dict>";
    if (development) plist += "<key>ProvisionedDevices</key><array><string>00008110-DEVICE</string></array>";
    plist += "</dict></plist>";
    // The signature around the property list.
    return std::string("\x30\x82\x10\x00signature ", 14) + plist + std::string("\x00\x01trailer", 9);
}

} // namespace talvo_core::testing
