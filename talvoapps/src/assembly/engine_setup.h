#pragma once

// EngineSetup: what the markup engine needs installed before its first document, in one place, so
// that the program, `ryx-render`, the golden and benchmark renderers and every other driver run
// the engine the same way: storage scopes, colour words, the icon font, the web-font cache and its
// text hooks, the parse hooks, the control-flow services and the tag builders. Only what belongs to
// a driver itself (a window, preferences, where its folders are, how links open) stays with it.
//
// UI thread only.

#include "base/error.h"

#include <filesystem>
#include <string>
#include <vector>

namespace talvoapps {

struct EngineSettings {
    /// The application-support folder: storage scopes, persisted globals, the web-font index.
    std::filesystem::path supportFolder;
    /// The application's cache folder: downloaded web fonts go into "font_cache" below it, the font
    /// files made for registration into "fonts".
    std::filesystem::path cacheFolder;
    /// The unpacked font packages: the bundled text fonts, and the icon font in "material-symbols".
    std::filesystem::path bundledDataFolder;
    /// Scheme and host of the web-font stylesheet service.
    std::string webFontService = "https://fonts.googleapis.com";
};

class EngineSetup {
public:
    /// Installs the engine's services with these settings, and keeps them for `install()`. A later
    /// call installs them again with its own (the web-font cache then forgets the fonts it loaded
    /// before).
    static void install(const EngineSettings& settings);
    /// Installs the engine as the program does: the element run time's services, the network and
    /// navigation services, the scaffolding's run hooks, the tag families' builders over the tag
    /// table's stand-ins and the app database's hooks; then, when settings were installed before,
    /// the folders, the colour words, the web-font cache and its text hooks with those settings.
    static void install();

    /// Registers the bundled text fonts of `settings.bundledDataFolder` with the toolkit and
    /// answers their families. The first run converts them once (about a second), which is why
    /// this is a step of its own: the program takes it after its first frame.
    static base::Result<std::vector<std::string>> registerBundledFonts(const EngineSettings& settings);

    /// Puts every process-wide state back as the program starts with it, through the one list of
    /// such state (`base::ResettableState`: every hook and service table, the configuration, tag
    /// defaults, warnings, page variables, user tags, the path scope, motions, loop orders, the
    /// element budget, the device description, prepared records and the tag table among them),
    /// then installs the engine again (`install()`). Fonts registered with the toolkit stay, and
    /// so do the settings of the last `install`. Each test binary runs it before every test.
    static void resetAll();
};

} // namespace talvoapps
