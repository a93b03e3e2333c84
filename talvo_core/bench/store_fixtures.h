#pragma once

// The store benchmarks' fixtures: a generated store bundle of a given size (a stored native library
// of two fifths, deflated dex-like entries of three fifths, a shrinker map of 300,000 classes, 2,000
// library version files, a compiled manifest), its manifest of any number of activities, and a 2 MB
// app folder of markup. Each is written once per run.

#include "talvo_core/bench/bench_folder.h"
#include "talvo_core/tests/tools/bundle_writer.h"
#include "talvo_core/tests/tools/compiled_xml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace talvo_core::bench {

using talvo_core::testing::XmlSpec;
using talvo_core::testing::ZipEntry;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr int kMapClasses = 300'000;
constexpr int kVersionFiles = 2'000;

/// Pseudo-random bytes that deflate hardly at all, as compiled code does not.
inline std::function<std::size_t(char*, std::size_t)> noise(std::uint64_t size, std::uint64_t seed) {
    auto state = std::make_shared<std::pair<std::uint64_t, std::uint64_t>>(size, seed | 1);
    return [state](char* out, std::size_t most) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(most, state->first));
        for (std::size_t i = 0; i < n; i += 8) {
            std::uint64_t& x = state->second;
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(out + i, &x, std::min<std::size_t>(8, n - i));
        }
        state->first -= n;
        return n;
    };
}

inline std::string shrinkerMap() {
    static const char* kPrefixes[] = {"com.google.android.gms.ads.", "com.google.firebase.messaging.",
                                      "com.google.firebase.installations.", "com.onesignal.", "io.sentry."};
    std::string map = "# compiler: R8\n# min-api: 24\n";
    map.reserve(static_cast<std::size_t>(kMapClasses) * 96);
    for (int i = 0; i < kMapClasses; ++i) {
        std::string name = i % 1000 < 5
                               ? std::string(kPrefixes[i % 5]) + "internal.C" + std::to_string(i)
                               : "com.example.app.feature" + std::to_string(i % 97) + ".Class" + std::to_string(i);
        map += name + " -> a." + std::to_string(i) + ":\n    int count -> a\n    void run() -> b\n";
    }
    return map;
}

inline XmlSpec benchManifest(int activities) {
    XmlSpec application{.name = "application",
                        .attributes = {{"label", "Shop"}, {"networkSecurityConfig", "@xml/network_security_config"}}};
    for (int i = 0; i < activities; ++i)
        application.children.push_back(
            {.name = "activity",
             .attributes = {{"name", "com.example.app.Screen" + std::to_string(i)},
                            {"exported", "false"},
                            {"theme", "@style/Launch"}},
             .children = {{.name = "intent-filter",
                           .children = {{.name = "action", .attributes = {{"name", "android.intent.action.VIEW"}}}}}}});
    application.children.push_back(
        {.name = "provider", .attributes = {{"name", "com.google.android.gms.ads.MobileAdsInitProvider"}}});
    application.children.push_back({.name = "service",
                                    .attributes = {{"name", "com.example.app.PlayerService"},
                                                   {"foregroundServiceType", "mediaPlayback|microphone"}}});
    XmlSpec manifest{.name = "manifest",
                     .attributes = {{"package", "com.example.app"}, {"versionCode", "7"}, {"versionName", "1.0"}}};
    for (const char* permission :
         {"android.permission.INTERNET", "android.permission.CAMERA", "android.permission.VIBRATE",
          "android.permission.RECORD_AUDIO", "com.google.android.gms.permission.AD_ID",
          "android.permission.FOREGROUND_SERVICE_MEDIA_PLAYBACK"})
        manifest.children.push_back({.name = "uses-permission", .attributes = {{"name", permission}}});
    manifest.children.push_back(
        {.name = "uses-sdk", .attributes = {{"minSdkVersion", "24"}, {"targetSdkVersion", "36"}}});
    manifest.children.push_back(std::move(application));
    return manifest;
}

/// The bundle of `megabytes`, written once per size.
inline const std::string& bundleOf(int megabytes) {
    static talvo_core::bench::BenchFolder folder;
    static std::map<int, std::string> written;
    auto known = written.find(megabytes);
    if (known != written.end()) return known->second;
    std::uint64_t stored = static_cast<std::uint64_t>(megabytes) * kMiB * 2 / 5;
    std::uint64_t deflated = static_cast<std::uint64_t>(megabytes) * kMiB * 3 / 5;
    std::vector<ZipEntry> entries;
    entries.push_back(
        {.name = "base/manifest/AndroidManifest.xml", .bytes = talvo_core::testing::compiledXml(benchManifest(40))});
    entries.push_back(
        {.name = "base/res/xml/network_security_config.xml",
         .bytes = talvo_core::testing::compiledXml(
             {.name = "network-security-config",
              .children = {{.name = "base-config", .attributes = {{"cleartextTrafficPermitted", "false"}}}}})});
    entries.push_back(
        {.name = "base/lib/arm64-v8a/libapp.so", .stored = true, .generate = noise(stored, 7), .size = stored});
    constexpr int kDexFiles = 6;
    for (int i = 0; i < kDexFiles; ++i)
        entries.push_back({.name = "base/dex/classes" + (i ? std::to_string(i + 1) : std::string()) + ".dex",
                           .generate = noise(deflated / kDexFiles, 11 + i),
                           .size = deflated / kDexFiles});
    entries.push_back(
        {.name = "BUNDLE-METADATA/com.android.tools.build.obfuscation/proguard.map", .bytes = shrinkerMap()});
    for (int i = 0; i < kVersionFiles; ++i)
        entries.push_back(
            {.name = "base/root/META-INF/com.example_library-" + std::to_string(i) + ".version", .bytes = "1.0.0"});
    std::string resources(4 * kMiB, 'r');
    resources.replace(resources.size() - 100, 13, "google_app_id");
    entries.push_back({.name = "base/resources.pb", .bytes = std::move(resources)});
    std::string path = folder.root() + "/app-" + std::to_string(megabytes) + ".aab";
    talvo_core::testing::writeZip(path, entries);
    return written.emplace(megabytes, path).first->second;
}

/// A 2 MB app folder: 100 screens of 20 KB and an index.
inline const std::string& markupFolder() {
    static talvo_core::bench::BenchFolder folder;
    static const bool filled = [] {
        std::string screen = "<screen id=\"s\">\n  <column class=\"p-16 gap-8\">\n";
        while (screen.size() < 20 * 1024) {
            screen += "    <row class=\"items-center gap-4\" @on.tap=\"go:/detail\">\n"
                      "      <image src=\"photo.png\" class=\"w-48 h-48 rounded\"/>\n"
                      "      <text class=\"text-sm\" show=\"$user.name != ''\">{$user.name} likes this</text>\n"
                      "      <button haptic=\"light\" action=\"#db.like\">Like</button>\n"
                      "    </row>\n";
        }
        screen += "    <file-picker type=\"image\" source=\"gallery\"/>\n    <camera on-capture=\"upload\"/>\n";
        screen += "  </column>\n</screen>\n";
        for (int i = 0; i < 100; ++i) folder.write("screens/s" + std::to_string(i) + ".ryx", screen);
        folder.write("index.ryx", "<app><config platform=\"phone\"/></app>\n");
        return true;
    }();
    (void)filled;
    static const std::string root = folder.root();
    return root;
}

} // namespace talvo_core::bench
