/*
 * Checks how signing identities and provisioning profiles are found and chosen, and what
 * entitlements are written for them. The Signing tests run SystemSigningService against a
 * temporary home folder and a security tool from the test fixtures: a test first writes the
 * keychain listing or the profile files, then runs the service's task to its end and looks at the
 * result. The SigningRules tests start no process and call the selection, entitlement, folder and
 * date functions directly, mostly on profiles built in memory.
 */
#include "talvo_core/src/store/build/system_signing.h"

#include "base/task.h"
#include "base/tests/test_paths.h"
#include "talvo_core/src/install/signing.h"
#include "talvo_core/src/project/process_runner.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using talvo_core::ProvisioningProfile;
using talvo_core::SigningIdentity;
using talvo_core::SystemSigningService;
using talvo_core::testing::ScopedEnv;
using talvo_core::testing::TempFolder;

// Lies in the source tree, so the tests need the sources at run time and not just the built
// binary.
std::string fakeSecurity() {
    return std::string(base::testing::sourceDir()) + "/talvo_core/tests/fixtures/apple_tools/security";
}

// Both are 40 hex digits in capitals, the length of a SHA-1 fingerprint and the form in which a
// listing line is accepted.
constexpr const char* kHashA = "0123456789ABCDEF0123456789ABCDEF01234567";
constexpr const char* kHashB = "89ABCDEF0123456789ABCDEF0123456789ABCDEF";

/// A signed profile file: an XML property list between bytes of a signature.
std::string mobileprovision(const std::string& name, const std::string& uuid, const std::string& appId,
                            const std::string& expiry, const std::string& extra = "") {
    // The lengths are given by hand and must change with the text: 4 bytes and the 11 of "signed
    // data" make 15, 2 bytes and the 7 of "trailer" make 9. The trailer contains a zero byte,
    // where a string built without a length would end. The extra argument goes in as further keys
    // of the outer dict.
    return std::string("\x30\x80\x06\x09signed data", 15) +
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>Name</key><string>" +
           name + "</string><key>UUID</key><string>" + uuid +
           "</string>"
           "<key>TeamIdentifier</key><array><string>AB12CD34EF</string></array>"
           "<key>ExpirationDate</key><date>" +
           expiry +
           "</date>"
           "<key>Entitlements</key><dict><key>application-identifier</key><string>" +
           appId +
           "</string>"
           "<key>aps-environment</key><string>production</string></dict>" +
           extra + "</dict></plist>" + std::string("\xa0\x00trailer", 9);
}

// Makes a profile that counts as a store profile unless a test changes it. Expiry is judged
// against the present, so tests use years close to 2100 for valid profiles and 2001 for an expired
// one.
ProvisioningProfile storeProfile(std::string appId, int expiryYear, std::vector<std::string> certificates = {}) {
    ProvisioningProfile profile;
    // Must come before appId is moved from below. The year in the name lets a test tell two
    // profiles of the same app apart, as in "TEAM.com.example.app 2098".
    profile.name = appId + " " + std::to_string(expiryYear);
    profile.teamIdentifier = "TEAM";
    profile.appId = std::move(appId);
    profile.expirationDate = talvo_core::localTimeFromIso(std::to_string(expiryYear) + "-06-01T00:00:00");
    profile.certificates = std::move(certificates);
    return profile;
}

// Gives each test its own home folder and keychain listing, and wraps the service's tasks so that
// tests can work with plain values.
class Signing : public ::testing::Test {
protected:
    std::vector<SigningIdentity> identities(const std::string& kind) {
        return base::runTask(service_.identities(kind), std::chrono::seconds(30));
    }
    std::optional<SigningIdentity> distribution(std::optional<std::string> team) {
        return base::runTask(service_.findDistributionIdentity(std::move(team)), std::chrono::seconds(30));
    }
    std::vector<ProvisioningProfile> profiles() {
        return base::runTask(service_.listProfiles(), std::chrono::seconds(60));
    }

    // The order of these members matters: they are built from top to bottom, the two environment
    // values need the folder's path, and the service needs the runner. They are destroyed in
    // reverse, so the service goes before the runner it was given.
    TempFolder temp_;
    ScopedEnv home_{"HOME", temp_ / "home"};
    ScopedEnv keychain_{"FAKE_KEYCHAIN", temp_ / "keychain.txt"};
    talvo_core::SystemProcessRunner runner_;
    SystemSigningService service_{runner_, fakeSecurity()};
};

// Of the three lines, two are of the distribution kind, but only one is returned: the third has a
// hash with lower-case letters and is not taken as an identity. The closing line with the count is
// passed over too.
TEST_F(Signing, IdentitiesOfTheKeychainListing) {
    temp_.write("keychain.txt",
                std::string("  1) ") + kHashA + " \"Apple Distribution: Example Developer (AB12CD34EF)\"\n" + "  2) " +
                    kHashB + " \"Apple Development: Example Developer (AB12CD34EF)\"\n" +
                    "  3) 0123456789abcdef0123456789ABCDEF01234567 \"Apple Distribution: Lower (ZZ98YY76XX)\"\n" +
                    "     3 valid identities found\n");
    std::vector<SigningIdentity> store = identities("Apple Distribution");
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[0].hash, kHashA);
    EXPECT_EQ(store[0].teamIdFromName(), "AB12CD34EF");
    ASSERT_EQ(identities("Apple Development").size(), 1u);
    // Called without arguments, findIdentity picks the development identity although a
    // distribution one is listed first.
    EXPECT_EQ(base::runTask(service_.findIdentity())->hash, kHashB);
    // The team id is read from the parentheses in the name, so a name without them has none.
    EXPECT_EQ(SigningIdentity({"", "Apple Distribution: No Team"}).teamIdFromName(), std::nullopt);
}

TEST_F(Signing, ADistributionIdentityOfOneTeam) {
    temp_.write("keychain.txt",
                std::string("  1) ") + kHashA + " \"Apple Distribution: Example (AB12CD34EF)\"\n" + "  2) " + kHashB +
                    " \"Apple Distribution: Other (ZZ98YY76XX)\"\n" +
                    "  3) 1111111111111111111111111111111111111111 \"Apple Distribution: Other 2 (ZZ98YY76XX)\"\n");
    // Two teams are listed and none is asked for, so there is no answer instead of a guess.
    EXPECT_EQ(distribution(std::nullopt), std::nullopt);
    // This team has two identities, and the first one listed is taken.
    EXPECT_EQ(distribution("ZZ98YY76XX")->hash, kHashB);
    EXPECT_EQ(distribution("QQQQQQQQQQ"), std::nullopt);
    temp_.write("keychain.txt", std::string("  1) ") + kHashA + " \"Apple Distribution: Example (AB12CD34EF)\"\n" +
                                    "  2) " + kHashB + " \"Apple Distribution: Example 2 (AB12CD34EF)\"\n");
    // Two identities again, but both of one team. What makes the choice unclear is the number of
    // teams, not of identities, so the first is returned.
    EXPECT_EQ(distribution(std::nullopt)->hash, kHashA);
    // Without the tool there is no identity at all.
    SystemSigningService missing(runner_, temp_ / "no-security");
    EXPECT_TRUE(base::runTask(missing.identities("Apple Distribution")).empty());
}

// Five files lead to two profiles: the noise and the text file are passed over, and the two files
// with UUID-1 count as one.
TEST_F(Signing, ProfilesOfBothFoldersReadByTheRealPython) {
    const std::string current = temp_ / "home/Library/Developer/Xcode/UserData/Provisioning Profiles";
    const std::string legacy = temp_ / "home/Library/MobileDevice/Provisioning Profiles";
    // Shares its UUID with the older copy in the legacy folder. The result must have this file's
    // name and its date in 2030, not those of the copy from 2029.
    temp_.write("home/Library/Developer/Xcode/UserData/Provisioning Profiles/b.mobileprovision",
                mobileprovision("Shared", "UUID-1", "AB12CD34EF.com.example.app", "2030-01-02T03:04:05Z",
                                "<key>DeveloperCertificates</key><array><data>Y2VydA==</data></array>"));
    // Written after b.mobileprovision but expected first in the result, so the order does not come
    // from when the files were made.
    temp_.write("home/Library/Developer/Xcode/UserData/Provisioning Profiles/a.mobileprovision",
                mobileprovision("Dev", "UUID-2", "AB12CD34EF.*", "2031-01-01T00:00:00Z",
                                "<key>ProvisionedDevices</key><array><string>D1</string></array>"));
    temp_.write("home/Library/MobileDevice/Provisioning Profiles/b.mobileprovision",
                mobileprovision("Shared (old copy)", "UUID-1", "AB12CD34EF.com.example.app", "2029-01-01T00:00:00Z"));
    std::string noise(2048, '\0');
    // The fixed seed gives the same noise in each run. The file has the right extension but no
    // property list inside, and it must not spoil the reading of the others.
    std::mt19937 random(7);
    for (char& c : noise) c = static_cast<char>(random());
    temp_.write("home/Library/MobileDevice/Provisioning Profiles/random.mobileprovision", noise);
    temp_.write("home/Library/MobileDevice/Provisioning Profiles/notes.txt", "not a profile");

    std::vector<ProvisioningProfile> found = profiles();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Dev");
    EXPECT_EQ(found[0].path, current + "/a.mobileprovision");
    EXPECT_TRUE(found[0].isWildcard());
    // It lists a device, and a store profile has none.
    EXPECT_FALSE(found[0].isAppStore());
    EXPECT_TRUE(found[0].coversDevice("D1"));
    EXPECT_EQ(found[1].name, "Shared");
    EXPECT_EQ(found[1].teamIdentifier, "AB12CD34EF");
    EXPECT_EQ(found[1].aps, "production");
    EXPECT_EQ(found[1].expiryDay(), "2030-01-02");
    // SHA-1 of the bytes "cert".
    EXPECT_EQ(found[1].certificates, std::vector<std::string>{"CD1B5069963D9878F92F1CFBE77F8912CDD5B2ED"});
    // The fingerprint is compared without regard to case, since the stored one is in capitals.
    EXPECT_TRUE(found[1].madeFor("cd1b5069963d9878f92f1cfbe77f8912cdd5b2ed"));
    EXPECT_FALSE(found[1].madeFor(kHashA));
    (void)legacy;
}

TEST_F(Signing, AFailingReaderThrowsAndNoFoldersRunNothing) {
    // Has to come before the folder is made: with neither folder present the list is simply empty.
    EXPECT_TRUE(profiles().empty());
    temp_.mkdir("home/Library/MobileDevice/Provisioning Profiles");
    // Now that a folder exists the reader is needed, and the path given for Python leads nowhere.
    SystemSigningService noPython(runner_, fakeSecurity(), temp_ / "no-python3");
    try {
        (void)base::runTask(noPython.listProfiles());
        FAIL() << "no error";
    } catch (const base::Exception& error) {
        // Only the beginning is compared, because the rest depends on why the process failed.
        EXPECT_TRUE(std::string(error.what()).starts_with("Failed to decode provisioning profiles: ")) << error.what();
    }
}

// Goes through the rules one at a time, from the kind of app id to team, expiry, type and
// certificate.
TEST(SigningRules, TheStoreProfileIsExplicitThenLatest) {
    std::vector<ProvisioningProfile> profiles{storeProfile("TEAM.*", 2097), storeProfile("TEAM.com.example.app", 2096)};
    // The explicit app id wins although the wildcard profile expires a year later, in 2097 against
    // 2096.
    EXPECT_EQ(talvo_core::selectStoreProfile(profiles, "com.example.app", "TEAM")->appId, "TEAM.com.example.app");
    profiles.push_back(storeProfile("TEAM.com.example.app", 2098));
    // Among explicit profiles the later expiry decides, 2098 over 2096.
    EXPECT_EQ(talvo_core::selectStoreProfile(profiles, "com.example.app", "TEAM")->name, "TEAM.com.example.app 2098");
    EXPECT_EQ(talvo_core::selectStoreProfile(profiles, "com.example.app", "OTHER"), std::nullopt);
    // Expired, development or ad hoc profiles are never store profiles.
    std::vector<ProvisioningProfile> others{storeProfile("TEAM.com.example.app", 2001),
                                            storeProfile("TEAM.com.example.app", 2099)};
    // The year 2099 would make this one valid, so the development flag alone must rule it out,
    // while the first profile fails by its date.
    others[1].getTaskAllow = true;
    EXPECT_EQ(talvo_core::selectStoreProfile(others, "com.example.app", "TEAM"), std::nullopt);
    // A profile of other certificates is found only without the certificate; none listed is any.
    std::vector<ProvisioningProfile> certified{storeProfile("TEAM.com.example.app", 2099, {kHashB})};
    EXPECT_EQ(talvo_core::selectStoreProfile(certified, "com.example.app", "TEAM", std::string(kHashA)), std::nullopt);
    EXPECT_TRUE(talvo_core::selectStoreProfile(certified, "com.example.app", "TEAM"));
    certified[0].certificates.clear();
    EXPECT_TRUE(talvo_core::selectStoreProfile(certified, "com.example.app", "TEAM", std::string(kHashA)));
}

// Covering the device comes before an exact app id: the explicit profile lists only OTHER and is
// useless for DEVICE, so the wildcard profile is chosen once it is available.
TEST(SigningRules, TheDevelopmentProfileCoversTheDevice) {
    ProvisioningProfile others = storeProfile("TEAM.com.example.app", 2099);
    others.getTaskAllow = true;
    others.provisionedDevices = {"OTHER"};
    ProvisioningProfile wildcard = storeProfile("TEAM.*", 2099);
    wildcard.getTaskAllow = true;
    wildcard.provisionedDevices = {"DEVICE"};
    EXPECT_EQ(talvo_core::selectProfile({others}, "com.example.app", "DEVICE"), std::nullopt);
    EXPECT_EQ(talvo_core::selectProfile({others, wildcard}, "com.example.app", "DEVICE")->appId, "TEAM.*");
}

// Compares the complete text, so key order, tabs and the last line break are all fixed. The
// application identifier is the team, a dot and the bundle id: AB12CD34EF.com.example.app.
TEST(SigningRules, EntitlementsByteForByte) {
    EXPECT_EQ(
        talvo_core::storeEntitlementsPlist("production", true, "com.example.app", "AB12CD34EF"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n"
        "\t<key>application-identifier</key>\n"
        "\t<string>AB12CD34EF.com.example.app</string>\n"
        "\t<key>com.apple.developer.team-identifier</key>\n"
        "\t<string>AB12CD34EF</string>\n"
        "\t<key>get-task-allow</key>\n"
        "\t<false/>\n"
        "\t<key>keychain-access-groups</key>\n"
        "\t<array>\n"
        "\t\t<string>AB12CD34EF.com.example.app</string>\n"
        "\t</array>\n"
        "\t<key>beta-reports-active</key>\n"
        "\t<true/>\n"
        "\t<key>aps-environment</key>\n"
        "\t<string>production</string>\n"
        "</dict>\n"
        "</plist>\n");
    // Without a push environment and with the beta flag off, both keys are left out entirely, not
    // written with an empty or false value.
    std::string plain = talvo_core::storeEntitlementsPlist(std::nullopt, false, "com.example.app", "AB12CD34EF");
    EXPECT_EQ(plain.find("aps-environment"), std::string::npos);
    EXPECT_EQ(plain.find("beta-reports-active"), std::string::npos);
    std::string development = talvo_core::entitlementsPlist("development", "com.example.app", "AB12CD34EF");
    // The development form differs from the store form here: debugging is allowed, so the value is
    // true.
    EXPECT_NE(development.find("\t<key>get-task-allow</key>\n\t<true/>\n"), std::string::npos);
    EXPECT_EQ(development.find("beta-reports-active"), std::string::npos);
}

// Without HOME the part before /Library is empty, so both paths start at the root of the disk.
TEST(SigningRules, ProfileFoldersWithoutHome) {
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(talvo_core::profilesDir(), "/Library/Developer/Xcode/UserData/Provisioning Profiles");
    EXPECT_EQ(talvo_core::legacyProfilesDir(), "/Library/MobileDevice/Provisioning Profiles");
}

// Both sides go through the same conversion to local time, so the comparison holds in any time
// zone.
TEST(SigningRules, AnUnreadableExpiryIsTheEpoch) {
    EXPECT_EQ(talvo_core::localTimeFromIso("soon"), talvo_core::localTimeFromIso("1970-01-01T00:00:00"));
    ProvisioningProfile profile = storeProfile("TEAM.com.example.app", 2099);
    profile.expirationDate = talvo_core::localTimeFromIso("");
    // A date that cannot be read lies in the past, so such a profile counts as expired and not as
    // one that never ends.
    EXPECT_TRUE(profile.isExpired());
}

} // namespace
