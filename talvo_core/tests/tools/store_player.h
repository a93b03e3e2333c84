/*
 * Builds the archive of a small Android app bundle in memory and writes it to disk. Data flows one
 * way: the application element goes into the manifest tree, compiledXml turns that tree into
 * bytes, the bytes become one entry of an ordered list, and writeZip puts the list into a file.
 * The last two steps take the earlier result as a default argument, so a test can swap the
 * manifest or the entry list and keep the rest.
 */
#pragma once

// A small store player bundle for the store build's tests, benchmarks and `ryx-store`: the compiled
// manifest of the family's player (its package names, ads meta-data, web sign-in callback activity,
// launcher and link filters, a media service and its permissions), launcher icons of the five phone
// densities and the TV one, a TV banner, the player's signature files, a stored resource table and
// one asset under the player's asset root.

#include "talvo_core/src/store/build/repack.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/compiled_xml.h"

#include <string>
#include <vector>

namespace talvo_core::testing {

inline XmlSpec storePlayerApplication() {
    // Read from the settings rather than spelled out, so the manifest follows a change of
    // signInActivity there.
    const std::string& signIn = storePlayerSettings().signInActivity;
    XmlSpec launcherFilter{
        .name = "intent-filter",
        .children = {{.name = "action", .attributes = {{"name", "android.intent.action.MAIN"}}},
                     {.name = "category", .attributes = {{"name", "android.intent.category.LAUNCHER"}}}}};
    // Scheme and host share one data element here, while the sign-in activity below splits them
    // over two. Android merges the data elements of one filter, so both forms describe a scheme
    // with a host.
    XmlSpec linkFilter{.name = "intent-filter",
                       .children = {{.name = "action", .attributes = {{"name", "android.intent.action.VIEW"}}},
                                    {.name = "data", .attributes = {{"scheme", "talvoapps"}, {"host", "open"}}}}};
    XmlSpec webFilter{.name = "intent-filter",
                      .children = {{.name = "data", .attributes = {{"scheme", "https"}, {"host", "talvo.app"}}}}};
    // The provider's third authority only begins with the same letters: com.example.playerx is not
    // com.example.player plus a dot, so a plain text replacement of the package name would change
    // it too.
    return {
        .name = "application",
        .attributes = {{"label", "Talvo Player"}, {"taskAffinity", "com.example.player.main"}},
        .children = {
            {.name = "meta-data",
             .attributes = {{"name", "com.google.android.gms.ads.APPLICATION_ID"},
                            {"value", "ca-app-pub-3940256099942544~3347511713"}}},
            {.name = "activity",
             .attributes = {{"name", "com.example.player.MainActivity"}},
             .children = {launcherFilter, linkFilter, webFilter}},
            {.name = "activity",
             .attributes = {{"name", signIn}},
             .children = {{.name = "intent-filter",
                           .children = {{.name = "data", .attributes = {{"scheme", "talvoplayer"}}},
                                        {.name = "data", .attributes = {{"host", "callback"}}}}}}},
            {.name = "service",
             .attributes = {{"name", "com.example.player.media.AudioService"},
                            {"foregroundServiceType", "mediaPlayback|microphone"}}},
            {.name = "service", .attributes = {{"name", "com.example.player.SyncService"}}},
            {.name = "provider",
             .attributes = {{"name", "androidx.core.content.FileProvider"},
                            {"authorities", "com.example.player.files;com.example.player.cache;com.example.playerx"},
                            {"readPermission", "com.example.player.READ"}}},
        }};
}

inline XmlSpec storePlayerManifestSpec() {
    // The app's own permission is both declared and requested, and its name contains the package
    // name, so the two elements must be renamed together or the request no longer matches the
    // declaration.
    return {.name = "manifest",
            .attributes = {{"package", "com.example.player"}, {"versionCode", "1"}, {"versionName", "1.0"}},
            .children = {
                {.name = "uses-permission", .attributes = {{"name", "android.permission.INTERNET"}}},
                {.name = "uses-permission", .attributes = {{"name", "android.permission.CAMERA"}}},
                {.name = "uses-permission", .attributes = {{"name", "android.permission.FOREGROUND_SERVICE"}}},
                {.name = "permission",
                 .attributes = {{"name", "com.example.player.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION"}}},
                {.name = "uses-permission",
                 .attributes = {{"name", "com.example.player.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION"}}},
                storePlayerApplication(),
            }};
}

// Each name becomes one icon folder, so "television-xhdpi" gives
// base/res/mipmap-television-xhdpi-v4. The order here is also the order of the icons in the
// archive.
inline const char* const kStorePlayerDensities[] = {"mdpi", "hdpi", "xhdpi", "xxhdpi", "xxxhdpi", "television-xhdpi"};

/// The entries of the fixture player, in archive order.
inline std::vector<ZipEntry> storePlayerEntries(const std::string& manifest = compiledXml(storePlayerManifestSpec())) {
    std::vector<ZipEntry> entries;
    entries.push_back({.name = "META-INF/MANIFEST.MF", .bytes = "Manifest-Version: 1.0\n"});
    entries.push_back({.name = "META-INF/CERT.RSA", .bytes = "signature"});
    // The lower-case name means that a search for signature files has to ignore case to find this
    // one.
    entries.push_back({.name = "META-INF/cert.sf", .bytes = "digests"});
    entries.push_back({.name = "base/manifest/AndroidManifest.xml", .bytes = manifest});
    entries.push_back({.name = "base/resources.pb", .bytes = std::string(4096, 'r'), .stored = true});
    entries.push_back({.name = "base/dex/classes.dex", .bytes = std::string(20000, 'd')});
    // The bytes include the density, which keeps the six icons distinguishable after a rebuild.
    for (const char* density : kStorePlayerDensities)
        entries.push_back({.name = std::string("base/res/mipmap-") + density + "-v4/ic_launcher.png",
                           .bytes = std::string("player icon ") + density,
                           .stored = true});
    entries.push_back({.name = "base/res/drawable-xhdpi-v4/tv_banner.png", .bytes = "player banner", .stored = true});
    entries.push_back({.name = "base/assets/player/assets/store/app/index.ryx", .bytes = "<screen>player</screen>"});
    entries.push_back({.name = "base/assets/player/fonts/icons.ttf", .bytes = std::string(3000, 'f')});
    // This META-INF folder lies below base/root, not at the top of the archive, so signature files
    // must be matched from the start of the path.
    entries.push_back({.name = "base/root/META-INF/services/x", .bytes = "service"});
    return entries;
}

// To alter one entry, take storePlayerEntries(), edit the list and pass it in, since a given list
// replaces the default one entirely, manifest included.
inline void writeStorePlayer(const std::string& path, const std::vector<ZipEntry>& entries = storePlayerEntries()) {
    writeZip(path, entries);
}

} // namespace talvo_core::testing
