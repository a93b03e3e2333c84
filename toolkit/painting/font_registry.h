#pragma once

// Fonts registered at run time (files, bytes, the bundled fonts) on the fontconfig
// configuration that the shared Pango font map uses. WOFF and WOFF2 files are unwrapped to
// plain OpenType first (HarfBuzz shapes only plain SFNT files). The unwrapped copies and
// registered bytes are files of a cache folder, written atomically and checked before each use
// (a damaged copy is written again). Main thread only (checked where assertions are kept);
// paragraphs laid out before a registration that added a face or a family name lay out again on
// their next layout; registering what is registered already changes nothing.

#include "base/error.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class FontRegistry {
public:
    /// Registers a TTF/OTF/WOFF/WOFF2 file; returns the family names it provides. `aliases`
    /// are extra family names that find the same faces (e.g. "PlayfairDisplay").
    static base::Result<std::vector<std::string>> registerFile(const std::string& path,
                                                               const std::vector<std::string>& aliases = {});
    /// Registers font bytes (written to the cache folder first, under their digest).
    static base::Result<std::vector<std::string>> registerBytes(std::span<const uint8_t> bytes,
                                                                const std::vector<std::string>& aliases = {});
    /// The font files whose faces belong to `family` (installed or registered), sorted.
    static std::vector<std::string> filesOfFamily(const std::string& family);
    /// Makes every face of an installed `family` findable as `alias` too (e.g. "JetBrainsMono"
    /// for "JetBrains Mono"). Fails when no face of the family is installed.
    static base::Status addFamilyAlias(const std::string& family, const std::string& alias);
    /// Registers the fonts unpacked under a deps folder: Playfair Display, Caveat, Abril
    /// Fatface, Barlow Condensed (each also under its family name without spaces) and the
    /// Material Symbols icon fonts, and names the installed JetBrains Mono "JetBrainsMono".
    /// Returns the families registered.
    static base::Result<std::vector<std::string>> registerBundledFonts(const std::string& depsDir);

    /// The faces fontconfig reads from one font file, read ahead of their registration (defined
    /// where fontconfig is included).
    struct ScannedFaces;
    /// A bundled font file and the copy that fontconfig can load.
    struct BundledFont {
        std::string original;
        std::string loadable;
        std::vector<std::string> aliases;
        std::shared_ptr<ScannedFaces> faces; ///< the loadable file's faces, read ahead; null when not
    };
    struct BundledFonts {
        std::string depsDir;
        std::vector<BundledFont> fonts;
        std::vector<std::string> failures; ///< folders missing, files that could not be unwrapped
        /// The installed files of the monospace family the engine names without its space, with
        /// their faces read ahead; registration uses a file's faces only for the files the text
        /// engine's own configuration lists for the family.
        std::vector<BundledFont> installed;
    };
    /// The slow half of `registerBundledFonts`, callable from any thread: lists the bundled files,
    /// unwraps them into `cacheDir` (seconds for the icon fonts when the cache is cold) and reads
    /// their faces (tens of milliseconds for the icon fonts at every start), touching no registry
    /// state.
    /// `installedFiles` are the files the loop thread found for that family (`installedToPrepare`).
    /// The files `ahead` prepared already are left out (they are registered by then).
    static BundledFonts prepareBundledFonts(const std::string& depsDir, const std::string& cacheDir,
                                            const std::vector<std::string>& installedFiles = {},
                                            const BundledFonts* ahead = nullptr);
    /// The cheap part a program registers before its first frame: only the bundled `files` (named
    /// under `depsDir`, without aliases) and the installed monospace `installedFiles`, and only
    /// those that load as they are or whose unwrapped copy in `cacheDir` is whole. Nothing is
    /// unwrapped, so a cold cache costs no more than a look; callable from any thread.
    static BundledFonts prepareCachedBundledFonts(const std::string& depsDir, const std::string& cacheDir,
                                                  const std::vector<std::string>& files,
                                                  const std::vector<std::string>& installedFiles = {});
    /// The installed files whose faces `prepareBundledFonts` may read ahead (loop thread).
    static std::vector<std::string> installedToPrepare();
    /// The loop-thread half: registers what `prepareBundledFonts` made ready.
    static base::Result<std::vector<std::string>> registerBundledFonts(const BundledFonts& prepared);

    /// Whether Pango finds a face whose family (or alias) is `family`.
    static bool hasFamily(std::string_view family);
    /// The family Pango actually uses for text in `family` (the first face's family name).
    static std::string resolveFamily(std::string_view family);
    /// Grows with every registration that adds a face or a family name (a file, bytes or an alias
    /// registered again add none); text laid out under an older value may now use other fonts
    /// (render objects compare it to know when to lay text out again).
    static std::uint64_t generation();
    /// Families registered through this class, in registration order.
    static std::vector<std::string> registeredFamilies();
    /// Where unwrapped WOFF/WOFF2 and registered bytes are written: the program sets a folder of
    /// its application cache folder; until then "corvane/fonts" in the user's cache folder
    /// (`XDG_CACHE_HOME`, a private place unlike the shared /tmp), which an empty `directory`
    /// restores.
    static void setCacheDirectory(std::string directory);
    /// The folder `setCacheDirectory` chose (or its default).
    static std::string cacheFolder();
};

} // namespace toolkit
