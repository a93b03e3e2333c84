/*
 * Checks how a player bundle is turned into an app's bundle: repackBundle takes the bytes of the
 * one and returns the bytes of the other. A test usually zips a list of entries into a string,
 * passes it through repackBundle with an identity based on acme(), then reads the result back,
 * either as a decoded manifest tree or as a list of zip entries. Broken players are covered by a
 * table whose rows pair a damaged bundle with the exact exception text. The unchanged player is
 * built once and shared, so a test that needs another one edits its own list of entries and zips
 * that.
 */
#include "talvo_core/src/store/build/repack.h"

#include "talvo_core/src/store/audit/ryx_use.h"
#include "talvo_core/src/store/proto/format_error.h"
#include "talvo_core/src/store/proto/proto_xml.h"
#include "talvo_core/tests/tools/bundle_reader.h"
#include "talvo_core/tests/tools/store_player.h"
#include "talvo_core/tests/tools/temp_folder.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace {

using talvo_core::AndroidNeeds;
using talvo_core::AppIdentity;
using talvo_core::AppOrientation;
using talvo_core::RepackException;
using talvo_core::XmlElement;
using talvo_core::testing::compiledXml;
using talvo_core::testing::ReadEntry;
using talvo_core::testing::TempFolder;
using talvo_core::testing::XmlSpec;
using talvo_core::testing::ZipEntry;

// The plainest identity: id, version and label are set and the four optional features are empty,
// so a test switches on just what it checks by assigning to its own copy. An empty needs is not
// the same as needsOf(): with the first nothing is dropped from the manifest, with the second
// whatever the markup does not use is.
AppIdentity acme() {
    return {.applicationId = "org.acme.app",
            .versionCode = 42,
            .versionName = "2.1",
            .label = "Acme",
            .admobAppId = std::nullopt,
            .authScheme = std::nullopt,
            .orientation = std::nullopt,
            .needs = std::nullopt};
}

// writeZip works on a path, so the archive goes through a temporary folder. The result holds the
// bytes themselves, and callers do not depend on the folder, which is local to this call.
std::string zipOf(const std::vector<ZipEntry>& entries) {
    TempFolder folder;
    talvo_core::testing::writeZip(folder / "player.aab", entries);
    return talvo_core::testing::contentOf(folder / "player.aab");
}

// The static is filled on the first call and lives until the program ends, so the reference stays
// valid and the zip is written once for all the tests that share it.
const std::string& player() {
    static const std::string bytes = zipOf(talvo_core::testing::storePlayerEntries());
    return bytes;
}

// Starts from a default RyxUse, a markup that uses nothing, and lets change switch single uses on
// before the value goes into AndroidNeeds. The default argument is an empty function, which must
// be tested first because calling it would throw.
AndroidNeeds needsOf(std::function<void(talvo_core::RyxUse&)> change = {}) {
    auto use = std::make_shared<talvo_core::RyxUse>();
    if (change) change(*use);
    return AndroidNeeds(use);
}

// Goes from bundle bytes to the manifest tree. This has to be EXPECT and not ASSERT, since the
// ASSERT macros return without a value and do not compile in a function that returns one. A
// missing entry is therefore recorded as a failure and the function carries on.
XmlElement manifestOf(const std::string& bundle) {
    std::vector<ReadEntry> entries = talvo_core::testing::readZip(bundle);
    const ReadEntry* manifest = talvo_core::testing::entryNamed(entries, "base/manifest/AndroidManifest.xml");
    EXPECT_NE(manifest, nullptr);
    // The fallback avoids dereferencing null after the failed check above.
    return talvo_core::ProtoXml::decode(manifest ? manifest->bytes : "");
}

// Searches depth first in document order and returns the first match. The element passed in is not
// compared itself, only what lies below it. The pointer leads into the caller's tree, so it is
// valid only while that tree is neither destroyed nor reassigned. An element without a name
// attribute yields an empty optional, which equals no string.
const XmlElement* find(const XmlElement& element, const std::string& name, const std::string& androidName) {
    for (const XmlElement& child : element.children) {
        if (child.name == name && child.attribute("name") == androidName) return &child;
        if (const XmlElement* found = find(child, name, androidName)) return found;
    }
    return nullptr;
}

// Counts the whole tree including the element passed in, unlike find, which starts below it.
int countNamed(const XmlElement& element, const std::string& name) {
    int count = element.name == name ? 1 : 0;
    for (const XmlElement& child : element.children) count += countNamed(child, name);
    return count;
}

// Collects the schemes in document order and keeps duplicates, so comparing with a list of one
// proves that exactly one data element in the tree has a scheme.
std::vector<std::string> schemesIn(const XmlElement& element) {
    std::vector<std::string> schemes;
    if (element.name == "data" && element.attribute("scheme")) schemes.push_back(*element.attribute("scheme"));
    // The vector returned by the recursive call lives as long as the inner loop, so its strings
    // can be moved out.
    for (const XmlElement& child : element.children)
        for (std::string& scheme : schemesIn(child)) schemes.push_back(std::move(scheme));
    return schemes;
}

// Uses the bare identity, so the only changes expected are the new id, version and label, and the
// removal of what belongs to ads and sign-in.
TEST(Repack, WritesTheIdentityAndMovesPackageNamesOnly) {
    std::vector<std::string> dropped;
    XmlElement manifest = manifestOf(talvo_core::repackBundle(player(), acme(), {}, {}, dropped, std::nullopt));
    EXPECT_EQ(manifest.attribute("package"), "org.acme.app");
    EXPECT_EQ(manifest.attribute("versionCode"), "42");
    EXPECT_EQ(manifest.attribute("versionName"), "2.1");
    const XmlElement* application = manifest.child("application");
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->attribute("label"), "Acme");
    EXPECT_EQ(application->attribute("taskAffinity"), "org.acme.app.main");
    const XmlElement* provider = find(manifest, "provider", "androidx.core.content.FileProvider");
    ASSERT_NE(provider, nullptr);
    // Authorities are a list separated by semicolons and each part is judged alone. The last one
    // begins with the letters of com.example.player but continues with an x instead of a dot, so
    // it is a different name and must stay as it is.
    EXPECT_EQ(provider->attribute("authorities"), "org.acme.app.files;org.acme.app.cache;com.example.playerx");
    EXPECT_EQ(provider->attribute("readPermission"), "org.acme.app.READ");
    // The declared permission and the request for it have to move together, otherwise the app
    // would ask for a permission that nothing declares.
    EXPECT_NE(find(manifest, "permission", "org.acme.app.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION"), nullptr);
    EXPECT_NE(find(manifest, "uses-permission", "org.acme.app.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION"), nullptr);
    // Component class names never move.
    EXPECT_NE(find(manifest, "activity", "com.example.player.MainActivity"), nullptr);
    // Without needs nothing is dropped; without an AdMob id or sign-in scheme both go.
    EXPECT_TRUE(dropped.empty());
    // These counts are the baseline for the next test, where AudioService goes and SyncService
    // stays.
    EXPECT_EQ(countNamed(manifest, "service"), 2);
    EXPECT_EQ(countNamed(manifest, "uses-permission"), 4);
    EXPECT_EQ(countNamed(manifest, "meta-data"), 0);
    // With no sign-in scheme the whole activity is removed, not just its link filter.
    EXPECT_EQ(find(manifest, "activity", talvo_core::storePlayerSettings().signInActivity), nullptr);
    // The player's link filter goes from every activity; the others stay.
    EXPECT_EQ(schemesIn(manifest), std::vector<std::string>{"https"});
}

// The same player is repacked twice with different needs, and the list of dropped names is
// compared exactly, order included.
TEST(Repack, DropsServicesAndPermissionsTheMarkupNeverUses) {
    std::vector<std::string> dropped;
    AppIdentity identity = acme();
    identity.needs = needsOf();
    XmlElement manifest = manifestOf(talvo_core::repackBundle(player(), identity, {}, {}, dropped, std::nullopt));
    // Names are reported in short form: com.example.player.media.AudioService becomes
    // AudioService, followed by its foreground service types, and android.permission.CAMERA
    // becomes CAMERA. SyncService is not listed and is still in the manifest.
    EXPECT_EQ(dropped,
              (std::vector<std::string>{"AudioService (mediaPlayback|microphone)", "CAMERA", "FOREGROUND_SERVICE"}));
    EXPECT_EQ(find(manifest, "service", "com.example.player.media.AudioService"), nullptr);
    EXPECT_NE(find(manifest, "service", "com.example.player.SyncService"), nullptr);
    EXPECT_NE(find(manifest, "uses-permission", "android.permission.INTERNET"), nullptr);

    // A markup that plays audio keeps the media service and with it the foreground service permission.
    dropped.clear();
    // One use makes two of the three entries disappear from the list, the service and
    // FOREGROUND_SERVICE, which leaves CAMERA.
    identity.needs = needsOf([](talvo_core::RyxUse& use) { use.startsMediaService = true; });
    manifest = manifestOf(talvo_core::repackBundle(player(), identity, {}, {}, dropped, std::nullopt));
    EXPECT_EQ(dropped, std::vector<std::string>{"CAMERA"});
    EXPECT_NE(find(manifest, "uses-permission", "android.permission.FOREGROUND_SERVICE"), nullptr);
}

// The counterpart of the first test: with an ad id and a scheme set, the meta-data element and the
// sign-in activity stay and carry the app's values.
TEST(Repack, AdsSignInAndOrientation) {
    std::vector<std::string> dropped;
    AppIdentity identity = acme();
    identity.admobAppId = "ca-app-pub-1~2";
    identity.authScheme = "acme";
    identity.orientation = AppOrientation::landscape;
    XmlElement manifest = manifestOf(talvo_core::repackBundle(player(), identity, {}, {}, dropped, std::nullopt));
    const XmlElement* ads = find(manifest, "meta-data", "com.google.android.gms.ads.APPLICATION_ID");
    ASSERT_NE(ads, nullptr);
    EXPECT_EQ(ads->attribute("value"), "ca-app-pub-1~2");
    const XmlElement* signIn = find(manifest, "activity", talvo_core::storePlayerSettings().signInActivity);
    ASSERT_NE(signIn, nullptr);
    // The data element without a scheme keeps having none.
    EXPECT_EQ(schemesIn(*signIn), std::vector<std::string>{"acme"});
    // Two data elements but one scheme: the scheme is replaced where there was one and not added
    // to the other element.
    EXPECT_EQ(countNamed(*signIn, "data"), 2);
    const XmlElement* main = find(manifest, "activity", "com.example.player.MainActivity");
    ASSERT_NE(main, nullptr);
    // Landscape becomes the sensor variant, which lets the screen turn between the two landscape
    // positions.
    EXPECT_EQ(main->attribute("screenOrientation"), "sensorLandscape");
}

// One row of the failure table: how to build the player, how to alter the identity, and the
// sentence that must come out.
struct RepackFailure {
    // Becomes the last part of the test's name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* name;
    // A function, so the zip is built when the row's test runs and not while the table is set up.
    std::function<std::string()> player;
    // May be empty, in which case acme() is used unchanged.
    std::function<void(AppIdentity&)> identity;
    // Whether the app brings launcher icons. The two rows about icon files need it, since a
    // player's own icons are left alone when the app has none.
    bool icons;
    std::string message;
};

// Replaces the manifest and keeps the other entries of the default player, so a row's failure can
// be traced to the manifest alone.
std::string playerWithManifest(const XmlSpec& manifest) {
    return zipOf(talvo_core::testing::storePlayerEntries(compiledXml(manifest)));
}

// Matches by prefix, so "base/res/mipmap-" removes the icons of all densities in one call.
std::string playerWithout(const std::string& prefix) {
    std::vector<ZipEntry> entries = talvo_core::testing::storePlayerEntries();
    std::erase_if(entries, [&](const ZipEntry& entry) { return entry.name.starts_with(prefix); });
    return zipOf(entries);
}

// The change works on a local copy of the spec. Two rows edit by position: NoPackage blanks the
// first manifest attribute and NoVersionName removes the last one, so reordering the attributes in
// the spec changes what those rows test.
XmlSpec playerManifestWith(std::function<void(XmlSpec&)> change) {
    XmlSpec manifest = talvo_core::testing::storePlayerManifestSpec();
    change(manifest);
    return manifest;
}

// Returns a reference into the spec so that callers edit it in place. It throws a logic_error when
// there is no application, which the parameterized test does not catch as a RepackException, so a
// broken spec cannot pass for an expected failure.
XmlSpec& applicationOf(XmlSpec& manifest) {
    for (XmlSpec& child : manifest.children)
        if (child.name == "application") return child;
    throw std::logic_error("no application");
}

class RepackFailures : public ::testing::TestWithParam<RepackFailure> {};

// Builds the row's inputs and compares the whole sentence, punctuation included. An exception of
// another type is not caught here and fails the test.
TEST_P(RepackFailures, StopWithTheSentence) {
    const RepackFailure& row = GetParam();
    AppIdentity identity = acme();
    if (row.identity) row.identity(identity);
    talvo_core::LauncherIcons icons;
    // ldpi is not in this list, and the IconOfAnUnmadeDensity row relies on that.
    if (row.icons)
        for (const char* density : {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi", "television-xhdpi"})
            icons.emplace_back(density, "png");
    std::vector<std::string> dropped;
    try {
        (void)talvo_core::repackBundle(row.player(), identity, {}, icons, dropped, std::nullopt);
        FAIL() << "no exception";
    } catch (const RepackException& error) {
        EXPECT_EQ(std::string(error.what()), row.message);
    }
}

// Each row damages one thing. An empty package attribute counts as no package, just like a missing
// one would. The function at the end turns a row into a readable test name, such as
// Sentences/RepackFailures.StopWithTheSentence/NotAZip.
INSTANTIATE_TEST_SUITE_P(
    Sentences, RepackFailures,
    ::testing::Values(
        RepackFailure{"NotAZip",
                      [] { return std::string("not a zip"); },
                      {},
                      false,
                      "The store player is not a readable bundle (Not a zip archive)."},
        RepackFailure{"NoManifest",
                      [] { return playerWithout("base/manifest/"); },
                      {},
                      false,
                      "The store player has no base/manifest/AndroidManifest.xml."},
        RepackFailure{"NoLauncherIcons",
                      [] { return playerWithout("base/res/mipmap-"); },
                      {},
                      true,
                      "The store player has no launcher icon files (base/res/mipmap-*/ic_launcher.png)."},
        RepackFailure{"IconOfAnUnmadeDensity",
                      [] {
                          std::vector<ZipEntry> entries = talvo_core::testing::storePlayerEntries();
                          // The player now has an icon for which the app supplies no image, and
                          // the density in the message comes from the folder name, mipmap-ldpi.
                          entries.push_back({.name = "base/res/mipmap-ldpi/ic_launcher.png", .bytes = "ldpi"});
                          return zipOf(entries);
                      },
                      {},
                      true,
                      "No ldpi launcher icon was made (the store player has one)."},
        RepackFailure{
            "NoPackage",
            [] { return playerWithManifest(playerManifestWith([](XmlSpec& m) { m.attributes[0].second = ""; })); },
            {},
            false,
            "The store player's manifest has no package."},
        RepackFailure{
            "NoVersionName",
            [] { return playerWithManifest(playerManifestWith([](XmlSpec& m) { m.attributes.pop_back(); })); },
            {},
            false,
            "The store player's manifest has no versionCode or versionName."},
        RepackFailure{"NoLabel",
                      [] {
                          return playerWithManifest(playerManifestWith([](XmlSpec& m) {
                              // Relies on the label being the first attribute of application in
                              // the spec.
                              applicationOf(m).attributes.erase(applicationOf(m).attributes.begin());
                          }));
                      },
                      {},
                      false,
                      "The store player's manifest has no <application android:label>."},
        RepackFailure{"AdsWithoutTheAdSdk",
                      [] {
                          return playerWithManifest(playerManifestWith([](XmlSpec& m) {
                              // Without the meta-data element there is nowhere to put the ad id,
                              // which matters only because this row's identity has one.
                              std::erase_if(applicationOf(m).children,
                                            [](const XmlSpec& c) { return c.name == "meta-data"; });
                          }));
                      },
                      [](AppIdentity& identity) { identity.admobAppId = "ca-app-pub-1~2"; }, false,
                      "This app shows ads, but the store player it was made from has no ad SDK."},
        RepackFailure{"OrientationWithoutALauncher",
                      [] {
                          return playerWithManifest(playerManifestWith([](XmlSpec& m) {
                              // Removing the children of the activities takes their intent filters
                              // away, so none of them is recognised as the launcher, the one that
                              // would receive the orientation.
                              for (XmlSpec& child : applicationOf(m).children)
                                  if (child.name == "activity") child.children.clear();
                          }));
                      },
                      [](AppIdentity& identity) { identity.orientation = AppOrientation::portrait; }, false,
                      "The store player's manifest has no launcher activity."}),
    [](const ::testing::TestParamInfo<RepackFailure>& info) { return std::string(info.param.name); });

// Unreadable manifest bytes surface as the decoder's own exception type and are not wrapped in a
// RepackException, so callers have to handle both.
TEST(Repack, AMalformedManifestPassesTheFormatErrorOn) {
    std::vector<ZipEntry> entries = talvo_core::testing::storePlayerEntries("\x0a\xff\xff");
    std::vector<std::string> dropped;
    EXPECT_THROW((void)talvo_core::repackBundle(zipOf(entries), acme(), {}, {}, dropped, std::nullopt),
                 talvo_core::ProtoFormatException);
}

// Runs with every kind of replacement at once. Comparing the full list of names proves the order,
// and also that nothing is lost or doubled.
TEST(Repack, KeepsEntryOrderAndStorageReplacesArtworkAndAppendsTheAppsFiles) {
    talvo_core::LauncherIcons icons;
    // Each density gets its own bytes, so an icon written to the wrong folder would show up in the
    // comparison below.
    for (const char* density : talvo_core::testing::kStorePlayerDensities)
        icons.emplace_back(density, std::string("app icon ") + density);
    // Paths are given relative to the player's asset folder: assets/store/app/index.ryx ends up as
    // base/assets/player/assets/store/app/index.ryx, behind the last of the player's entries.
    talvo_core::AssetFiles files{{"assets/store/app/index.ryx", "<screen>app</screen>"},
                                 {"assets/store/player_config.json", "{}"}};
    std::vector<std::string> dropped;
    std::string bundle = talvo_core::repackBundle(player(), acme(), files, icons, dropped, std::string("app banner"));
    std::vector<ReadEntry> entries = talvo_core::testing::readZip(bundle);
    std::vector<std::string> names;
    for (const ReadEntry& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{
                         "base/manifest/AndroidManifest.xml",
                         "base/resources.pb",
                         "base/dex/classes.dex",
                         "base/res/mipmap-mdpi-v4/ic_launcher.png",
                         "base/res/mipmap-hdpi-v4/ic_launcher.png",
                         "base/res/mipmap-xhdpi-v4/ic_launcher.png",
                         "base/res/mipmap-xxhdpi-v4/ic_launcher.png",
                         "base/res/mipmap-xxxhdpi-v4/ic_launcher.png",
                         "base/res/mipmap-television-xhdpi-v4/ic_launcher.png",
                         "base/res/drawable-xhdpi-v4/tv_banner.png",
                         "base/assets/player/fonts/icons.ttf",
                         "base/root/META-INF/services/x",
                         "base/assets/player/assets/store/app/index.ryx",
                         "base/assets/player/assets/store/player_config.json",
                     }));
    // Whether an entry is stored or compressed follows the player's entry, even for an icon whose
    // bytes were replaced. The added app files are compressed.
    EXPECT_TRUE(talvo_core::testing::entryNamed(entries, "base/resources.pb")->stored);
    EXPECT_TRUE(talvo_core::testing::entryNamed(entries, "base/res/mipmap-hdpi-v4/ic_launcher.png")->stored);
    EXPECT_FALSE(talvo_core::testing::entryNamed(entries, "base/dex/classes.dex")->stored);
    EXPECT_FALSE(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/app/index.ryx")->stored);
    // A long entry that is not replaced must come back whole, both in length and content.
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/dex/classes.dex")->bytes, std::string(20000, 'd'));
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/res/mipmap-xhdpi-v4/ic_launcher.png")->bytes,
              "app icon xhdpi");
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/res/drawable-xhdpi-v4/tv_banner.png")->bytes,
              "app banner");
    EXPECT_EQ(talvo_core::testing::entryNamed(entries, "base/assets/player/assets/store/app/index.ryx")->bytes,
              "<screen>app</screen>");
}

// Two cases in one run: no icons are passed, so the player's stay, and a banner is passed to a
// player that has no place for it.
TEST(Repack, WithoutArtworkThePlayersStays) {
    std::vector<ZipEntry> entries = talvo_core::testing::storePlayerEntries();
    std::erase_if(entries, [](const ZipEntry& entry) { return entry.name.ends_with("tv_banner.png"); });
    std::vector<std::string> dropped;
    std::vector<ReadEntry> out = talvo_core::testing::readZip(
        talvo_core::repackBundle(zipOf(entries), acme(), {}, {}, dropped, std::string("banner")));
    EXPECT_EQ(talvo_core::testing::entryNamed(out, "base/res/mipmap-mdpi-v4/ic_launcher.png")->bytes,
              "player icon mdpi");
    // A banner for a player without one is not added.
    for (const ReadEntry& entry : out) EXPECT_FALSE(entry.name.ends_with("tv_banner.png")) << entry.name;
}

// Needs a real file, because the folder entry is added by opening the finished archive again with
// libzip.
TEST(Repack, FolderEntriesAreLeftOut) {
    TempFolder folder;
    talvo_core::testing::writeStorePlayer(folder / "player.aab");
    int code = 0;
    zip_t* archive = zip_open((folder / "player.aab").c_str(), 0, &code);
    ASSERT_NE(archive, nullptr);
    ASSERT_GE(zip_dir_add(archive, "base/res/", ZIP_FL_ENC_UTF_8), 0);
    // libzip writes changes when the archive is closed, so the file may be read only after this.
    ASSERT_EQ(zip_close(archive), 0);
    std::vector<std::string> dropped;
    for (const ReadEntry& entry : talvo_core::testing::readZip(talvo_core::repackBundle(
             talvo_core::testing::contentOf(folder / "player.aab"), acme(), {}, {}, dropped, std::nullopt)))
        EXPECT_FALSE(entry.name.ends_with("/")) << entry.name;
}

// Upper and lower case both count in the file name, as in cert.sf and a.dsa, but the folder has to
// be META-INF in capitals.
TEST(Repack, SignatureFiles) {
    for (const char* name :
         {"META-INF/CERT.RSA", "META-INF/cert.sf", "META-INF/MANIFEST.MF", "META-INF/KEY.EC", "META-INF/a.dsa"})
        EXPECT_TRUE(talvo_core::isSignature(name)) << name;
    // The first name has META-INF further down and not at the root, the second has the folder in
    // lower case, and the third is in the right folder without being a signature file.
    for (const char* name : {"base/root/META-INF/services/x", "meta-inf/CERT.RSA", "META-INF/services/x"})
        EXPECT_FALSE(talvo_core::isSignature(name)) << name;
}

} // namespace
