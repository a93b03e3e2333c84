#include "toolkit/painting/font_registry.h"

#include "base/files.h"
#include "base/loop.h"
#include "toolkit/painting/text_engine.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <glib.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace toolkit {

struct FontRegistry::ScannedFaces {
    ScannedFaces() = default;
    ScannedFaces(const ScannedFaces&) = delete;
    ScannedFaces& operator=(const ScannedFaces&) = delete;
    ~ScannedFaces() {
        if (set) FcFontSetDestroy(set);
    }
    FcFontSet* set = FcFontSetCreate(); ///< the faces not yet added to a configuration
};

namespace {

namespace fs = std::filesystem;

struct RegistryState {
    std::string cacheDir;
    std::vector<std::string> families;
    std::map<std::string, std::vector<std::string>> byFile; // registered file → families
};

RegistryState& state() {
    static RegistryState s;
    return s;
}

std::string cacheDirectory() {
    RegistryState& s = state();
    if (s.cacheDir.empty()) s.cacheDir = (fs::path(g_get_user_cache_dir()) / "corvane" / "fonts").string();
    return s.cacheDir;
}

// Writes a file of the cache through a temporary sibling and a rename, so that a reader finds it
// whole or absent. It is not flushed to the disk: every cached file is checked when it is read
// (an unwrapped copy by its tables' checksums, a font's bytes against the font) and made again if
// a crash lost part of it, so waiting for the disk would only slow the first start.
base::Status writeCacheFile(const fs::path& path, std::string_view bytes) {
    if (auto made = base::ensureDirectory(path.parent_path()); !made) return made.error();
    static std::atomic<unsigned> written{0};
    fs::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(written++);
    if (auto saved = base::writeFile(temporary, bytes); !saved) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return saved.error();
    }
    std::error_code error, ignored;
    fs::rename(temporary, path, error);
    if (!error) return {};
    fs::remove(temporary, ignored);
    return base::Error("The file " + path.string() + " could not be written: " + error.message() + ".");
}

// Whether `file` holds exactly `data`: a cached copy named by its bytes' digest does unless it was
// damaged.
bool holds(const fs::path& file, std::string_view data) {
    std::optional<base::FileStamp> stamp = base::fileStamp(file);
    if (!stamp || stamp->size != data.size()) return false;
    base::Result<std::string> read = base::readFile(file);
    return read && *read == data;
}

void put32(std::string& s, std::size_t at, uint32_t v) {
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

void append16(std::string& s, uint16_t v) {
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}

void append32(std::string& s, uint32_t v) {
    append16(s, uint16_t(v >> 16));
    append16(s, uint16_t(v));
}

uint32_t get32(std::string_view s, std::size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// The sum of the big-endian 32-bit words of a table, its last word padded with zeros. Whole words
// are summed without a test per byte: the cached copies of the icon fonts, tens of megabytes, are
// summed at every start.
uint32_t checksum(std::string_view data, std::size_t start, std::size_t length) {
    uint32_t sum = 0;
    std::size_t whole = length - length % 4;
    for (std::size_t i = 0; i < whole; i += 4) sum += get32(data, start + i);
    uint32_t last = 0;
    for (std::size_t k = 0; k < 4; ++k) last = last << 8 | (whole + k < length ? uint8_t(data[start + whole + k]) : 0u);
    return sum + last;
}

// Rebuilds a plain SFNT file from the tables FreeType decoded out of a WOFF or WOFF2 file
// (FreeType reconstructs WOFF2's transformed glyph tables).
base::Result<std::string> unwrapWoff(const std::string& path, uint32_t flavor) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return base::Error("The font engine could not start.");
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return base::Error("The font file " + path + " could not be read.");
    }
    struct Table {
        FT_ULong tag;
        std::string data;
    };
    std::vector<Table> tables;
    for (FT_UInt i = 0;; ++i) {
        FT_ULong tag = 0, length = 0;
        if (FT_Sfnt_Table_Info(face, i, &tag, &length) != 0) break;
        Table t{tag, std::string(length, '\0')};
        FT_ULong got = length;
        if (FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(t.data.data()), &got) != 0) continue;
        t.data.resize(got);
        tables.push_back(std::move(t));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (tables.empty()) return base::Error("The font file " + path + " holds no font tables.");
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });

    uint16_t n = uint16_t(tables.size());
    uint16_t entrySelector = 0;
    while ((2u << entrySelector) <= n) ++entrySelector;
    uint16_t searchRange = uint16_t((1u << entrySelector) * 16);
    std::string out;
    append32(out, flavor);
    append16(out, n);
    append16(out, searchRange);
    append16(out, entrySelector);
    append16(out, uint16_t(n * 16 - searchRange));
    std::size_t directory = out.size();
    out.resize(directory + std::size_t(n) * 16);
    std::size_t headOffset = 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        Table& t = tables[i];
        std::size_t offset = out.size();
        if (t.tag == FT_MAKE_TAG('h', 'e', 'a', 'd') && t.data.size() >= 12) {
            headOffset = offset;
            put32(t.data, 8, 0); // checkSumAdjustment, recomputed below
        }
        out += t.data;
        while (out.size() % 4) out.push_back('\0');
        std::size_t rec = directory + i * 16;
        put32(out, rec, uint32_t(t.tag));
        put32(out, rec + 4, checksum(out, offset, t.data.size()));
        put32(out, rec + 8, uint32_t(offset));
        put32(out, rec + 12, uint32_t(t.data.size()));
    }
    if (headOffset) put32(out, headOffset + 8, 0xB1B0AFBAu - checksum(out, 0, out.size()));
    return out;
}

// Whether `bytes` is a whole file as unwrapWoff writes it: each table inside the file with the
// checksum its record gives (the head table's reckoned with checkSumAdjustment zero, as the format
// does), and the file ending with the last table's padding. A copy cut short or partly lost (an
// older cache written without flushing, a disk fault) fails and is made again.
bool unwrappedIsWhole(std::string_view bytes) {
    if (bytes.size() < 12) return false;
    std::size_t count = std::size_t(uint8_t(bytes[4])) << 8 | uint8_t(bytes[5]);
    std::size_t end = 12 + 16 * count;
    if (count == 0 || end > bytes.size()) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t record = 12 + 16 * i;
        uint32_t tag = get32(bytes, record), expected = get32(bytes, record + 4);
        std::size_t offset = get32(bytes, record + 8), length = get32(bytes, record + 12);
        if (offset > bytes.size() || length > bytes.size() - offset) return false;
        uint32_t sum = checksum(bytes, offset, length);
        if (tag == FT_MAKE_TAG('h', 'e', 'a', 'd') && length >= 12) sum -= get32(bytes, offset + 8);
        if (sum != expected) return false;
        end = std::max(end, (offset + length + 3) / 4 * 4);
    }
    return end == bytes.size();
}

std::string cacheName(const std::string& key, const char* extension) {
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, key.c_str(), gssize(key.size()));
    std::string name = std::string(digest).substr(0, 32) + extension;
    g_free(digest);
    return name;
}

// Whether the unwrapped copy at `target` is whole. The copy is mapped rather than read: the icon
// fonts' copies, tens of megabytes, are checked at every start, and the check only looks at their
// pages where reading copied each byte into fresh memory first.
bool cachedCopyIsWhole(const fs::path& target) {
    GMappedFile* mapped = g_mapped_file_new(target.c_str(), FALSE, nullptr);
    if (!mapped) return false;
    const bool whole =
        unwrappedIsWhole(std::string_view(g_mapped_file_get_contents(mapped), g_mapped_file_get_length(mapped)));
    g_mapped_file_unref(mapped);
    return whole;
}

// Whether a missing or damaged unwrapped copy is made (`unwrap`) or the file counts as not
// loadable yet.
enum class Unwrap { whenMissing, never };

// The file fontconfig and HarfBuzz can read: the file itself, or its unwrapped copy.
base::Result<std::string> loadablePath(const std::string& path, const std::string& cacheDir,
                                       Unwrap unwrap = Unwrap::whenMissing) {
    std::string head;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return base::Error("The font file " + path + " could not be opened.");
        head.resize(8);
        in.read(head.data(), 8);
        head.resize(std::size_t(in.gcount()));
    }
    if (head.size() < 8 || (!head.starts_with("wOFF") && !head.starts_with("wOF2"))) return path;
    uint32_t flavor = (uint32_t(uint8_t(head[4])) << 24) | (uint32_t(uint8_t(head[5])) << 16) |
                      (uint32_t(uint8_t(head[6])) << 8) | uint32_t(uint8_t(head[7]));
    // The copy is named by the file's path and stamp, so an edited file gets a copy of its own.
    std::optional<base::FileStamp> stamp = base::fileStamp(path);
    if (!stamp) return base::Error("The font file " + path + " could not be opened.");
    std::error_code ec;
    std::string key =
        fs::absolute(path, ec).string() + "|" + std::to_string(stamp->size) + "|" + std::to_string(stamp->modified);
    fs::path target = fs::path(cacheDir) / cacheName(key, flavor == 0x4F54544Fu ? ".otf" : ".ttf");
    if (cachedCopyIsWhole(target)) return target.string();
    if (unwrap == Unwrap::never) return base::Error("The font file " + path + " has no unwrapped copy yet.");
    auto bytes = unwrapWoff(path, flavor);
    if (!bytes) return bytes.error();
    if (auto written = writeCacheFile(target, *bytes); !written) return written.error();
    return target.string();
}

std::vector<std::string> familiesOfFile(FcConfig* config, const std::string& file) {
    std::vector<std::string> out;
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!set) return out;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) != FcResultMatch || file != reinterpret_cast<char*>(f))
            continue;
        FcChar8* family = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
            std::string name = reinterpret_cast<char*>(family);
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    }
    return out;
}

// Whether a face of `file` took a family name it did not have.
bool addAliases(FcConfig* config, const std::string& file, const std::vector<std::string>& aliases) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!set || aliases.empty()) return false;
    bool added = false;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &f) != FcResultMatch || file != reinterpret_cast<char*>(f))
            continue;
        for (const std::string& alias : aliases) {
            bool present = false;
            FcChar8* family = nullptr;
            for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k)
                present = present || alias == reinterpret_cast<char*>(family);
            if (present) continue;
            FcPatternAddString(set->fonts[i], FC_FAMILY, reinterpret_cast<const FcChar8*>(alias.c_str()));
            added = true;
        }
    }
    return added;
}

constexpr const char* kMonospaceFamily = "JetBrains Mono";
constexpr const char* kMonospaceAlias = "JetBrainsMono";

// The faces of `file` as fontconfig reads them when it adds the file (callable from any thread:
// it reads the file with a FreeType library of its own), or null when it holds none.
std::shared_ptr<FontRegistry::ScannedFaces> scanFaces(const std::string& file) {
    auto faces = std::make_shared<FontRegistry::ScannedFaces>();
    if (!faces->set ||
        FcFreeTypeQueryAll(reinterpret_cast<const FcChar8*>(file.c_str()), -1, nullptr, nullptr, faces->set) == 0)
        return nullptr;
    return faces;
}

// Adds the faces of `file` to the configuration's application fonts, as FcConfigAppFontAddFile
// does: each face read from the file, edited by the configuration's scan rules, appended in order.
// Faces read ahead are taken over (each is added once); without them, or before the configuration
// has application fonts at all, fontconfig reads the file itself.
bool addFaces(FcConfig* config, const std::string& file, FontRegistry::ScannedFaces* faces) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    if (!faces || !faces->set || faces->set->nfont == 0 || !set || FcConfigGetSysRoot(config))
        return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
    bool whole = true;
    for (int i = 0; i < faces->set->nfont; ++i) {
        FcPattern* face = faces->set->fonts[i];
        if (!FcConfigSubstitute(config, face, FcMatchScan)) whole = false;
        if (!FcFontSetAdd(set, face)) {
            FcPatternDestroy(face);
            whole = false;
        }
    }
    faces->set->nfont = 0;
    return whole;
}

// Registers one loadable file; `added` becomes true when fontconfig took a face or a family name it
// did not have (a file or an alias registered again adds nothing). The caller tells the text engine.
base::Result<std::vector<std::string>> registerLoadable(const std::string& original, const std::string& file,
                                                        const std::vector<std::string>& aliases, bool& added,
                                                        FontRegistry::ScannedFaces* faces = nullptr) {
    RegistryState& s = state();
    FcConfig* config = text_engine::config();
    auto known = s.byFile.find(file);
    if (known == s.byFile.end()) {
        if (!addFaces(config, file, faces))
            return base::Error("The font file " + original + " is not a font that can be used.");
        added = true;
    }
    if (addAliases(config, file, aliases)) added = true;
    std::vector<std::string> families = familiesOfFile(config, file);
    if (families.empty()) return base::Error("The font file " + original + " names no font family.");
    s.byFile[file] = families;
    for (const auto& f : families)
        if (std::find(s.families.begin(), s.families.end(), f) == s.families.end()) s.families.push_back(f);
    return families;
}

// Makes the installed `family` findable as `alias`: how many of its files were registered. The
// faces of `ahead`'s files are used for the files the configuration lists.
int aliasInstalledFamily(const std::string& family, const std::string& alias, bool& added,
                         const std::vector<FontRegistry::BundledFont>& ahead = {}) {
    int registered = 0;
    for (const std::string& file : FontRegistry::filesOfFamily(family)) {
        auto loadable = loadablePath(file, cacheDirectory());
        if (!loadable) continue;
        FontRegistry::ScannedFaces* faces = nullptr;
        for (const FontRegistry::BundledFont& font : ahead)
            if (font.original == file && font.loadable == *loadable) faces = font.faces.get();
        if (registerLoadable(file, *loadable, {alias}, added, faces)) ++registered;
    }
    return registered;
}

// Adds to `into` the installed files of the code's family that load (`unwrap` says whether an
// unwrapped copy may be made), with their faces, less those prepared before (`ahead`).
void prepareInstalled(std::vector<FontRegistry::BundledFont>& into, const std::vector<std::string>& files,
                      const std::string& cacheDir, Unwrap unwrap,
                      const std::vector<FontRegistry::BundledFont>* ahead = nullptr) {
    for (const std::string& file : files) {
        if (ahead && std::any_of(ahead->begin(), ahead->end(),
                                 [&](const FontRegistry::BundledFont& font) { return font.original == file; }))
            continue;
        auto loadable = loadablePath(file, cacheDir, unwrap);
        if (!loadable) continue;
        std::shared_ptr<FontRegistry::ScannedFaces> faces = scanFaces(*loadable);
        into.push_back({.original = file,
                        .loadable = std::move(*loadable),
                        .aliases = {kMonospaceAlias},
                        .faces = std::move(faces)});
    }
}

} // namespace

base::Result<std::vector<std::string>> FontRegistry::registerFile(const std::string& path,
                                                                  const std::vector<std::string>& aliases) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    auto file = loadablePath(path, cacheDirectory());
    if (!file) return file.error();
    bool added = false;
    auto families = registerLoadable(path, *file, aliases, added);
    if (added) text_engine::fontsChanged();
    return families;
}

base::Result<std::vector<std::string>> FontRegistry::registerBytes(std::span<const uint8_t> bytes,
                                                                   const std::vector<std::string>& aliases) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    if (bytes.size() < 12) return base::Error("The font data is too short to be a font.");
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size());
    fs::path target = fs::path(cacheDirectory()) / (std::string(digest).substr(0, 32) + ".font");
    g_free(digest);
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!holds(target, data)) {
        if (auto written = writeCacheFile(target, data); !written) return written.error();
    }
    return registerFile(target.string(), aliases);
}

std::vector<std::string> FontRegistry::filesOfFamily(const std::string& family) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* found = FcFontList(text_engine::config(), pattern, objects);
    std::vector<std::string> files;
    for (int i = 0; found && i < found->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
            files.push_back(reinterpret_cast<char*>(file));
    }
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

base::Status FontRegistry::addFamilyAlias(const std::string& family, const std::string& alias) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    bool added = false;
    const int registered = aliasInstalledFamily(family, alias, added);
    if (added) text_engine::fontsChanged();
    if (registered == 0) return base::Error("No installed font of the family " + family + " was found.");
    return {};
}

std::vector<std::string> FontRegistry::installedToPrepare() { return filesOfFamily(kMonospaceFamily); }

FontRegistry::BundledFonts FontRegistry::prepareCachedBundledFonts(const std::string& depsDir,
                                                                   const std::string& cacheDir,
                                                                   const std::vector<std::string>& files,
                                                                   const std::vector<std::string>& installedFiles) {
    // Each named file is checked and read on a thread of its own beside the installed files on this
    // one: the check reads every page of a large copy, and the program waits for the result.
    BundledFonts prepared{.depsDir = depsDir};
    std::vector<std::optional<BundledFont>> taken(files.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < files.size(); ++i) {
        threads.emplace_back([&, i] {
            const std::string file = (fs::path(depsDir) / files[i]).string();
            auto loadable = loadablePath(file, cacheDir, Unwrap::never);
            if (!loadable) return;
            std::shared_ptr<ScannedFaces> faces = scanFaces(*loadable);
            taken[i] = BundledFont{.original = file, .loadable = std::move(*loadable), .faces = std::move(faces)};
        });
    }
    prepareInstalled(prepared.installed, installedFiles, cacheDir, Unwrap::never);
    for (std::thread& thread : threads) thread.join();
    for (std::optional<BundledFont>& font : taken)
        if (font) prepared.fonts.push_back(std::move(*font));
    return prepared;
}

FontRegistry::BundledFonts FontRegistry::prepareBundledFonts(const std::string& depsDir, const std::string& cacheDir,
                                                             const std::vector<std::string>& installedFiles,
                                                             const BundledFonts* ahead) {
    struct Bundle {
        const char* folder;
        const char* alias;
    };
    const Bundle bundles[] = {
        {"@fontsource/playfair-display/files", "PlayfairDisplay"},
        {"@fontsource/caveat/files", "Caveat"},
        {"@fontsource/abril-fatface/files", "AbrilFatface"},
        {"@fontsource/barlow-condensed/files", "BarlowCondensed"},
        {"material-symbols", nullptr},
    };
    BundledFonts prepared{.depsDir = depsDir};
    std::error_code ec;
    for (const Bundle& b : bundles) {
        fs::path folder = fs::path(depsDir) / b.folder;
        if (!fs::is_directory(folder, ec)) {
            prepared.failures.push_back(folder.string());
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().extension() == ".woff2") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& f : files) {
            if (ahead && std::any_of(ahead->fonts.begin(), ahead->fonts.end(),
                                     [&](const BundledFont& font) { return font.original == f.string(); }))
                continue;
            auto loadable = loadablePath(f.string(), cacheDir);
            if (!loadable) {
                prepared.failures.push_back(f.string());
                continue;
            }
            std::shared_ptr<ScannedFaces> faces = scanFaces(*loadable);
            prepared.fonts.push_back(
                {.original = f.string(),
                 .loadable = std::move(*loadable),
                 .aliases = b.alias ? std::vector<std::string>{b.alias} : std::vector<std::string>{},
                 .faces = std::move(faces)});
        }
    }
    prepareInstalled(prepared.installed, installedFiles, cacheDir, Unwrap::whenMissing,
                     ahead ? &ahead->installed : nullptr);
    return prepared;
}

base::Result<std::vector<std::string>> FontRegistry::registerBundledFonts(const std::string& depsDir) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    return registerBundledFonts(prepareBundledFonts(depsDir, cacheDirectory()));
}

base::Result<std::vector<std::string>> FontRegistry::registerBundledFonts(const BundledFonts& prepared) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    std::vector<std::string> all;
    bool added = false;
    for (const BundledFont& font : prepared.fonts) {
        auto families = registerLoadable(font.original, font.loadable, font.aliases, added, font.faces.get());
        if (!families) continue;
        for (const auto& name : *families)
            if (std::find(all.begin(), all.end(), name) == all.end()) all.push_back(name);
    }
    // The engine names its monospace family without the space; the font itself is installed.
    if (aliasInstalledFamily(kMonospaceFamily, kMonospaceAlias, added, prepared.installed) > 0)
        all.push_back(kMonospaceAlias);
    // Registered again, the same fonts add nothing: text laid out before keeps its layout.
    if (added) text_engine::fontsChanged();
    if (all.empty()) return base::Error("No bundled font could be registered from " + prepared.depsDir + ".");
    return all;
}

bool FontRegistry::hasFamily(std::string_view family) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    std::string name(family);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* found = FcFontList(text_engine::config(), pattern, objects);
    bool any = false;
    for (int i = 0; found && i < found->nfont && !any; ++i) {
        FcChar8* file = nullptr;
        // WOFF files are skipped by Pango, so they do not count as available.
        if (FcPatternGetString(found->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            std::string f = reinterpret_cast<char*>(file);
            any = !(f.ends_with(".woff") || f.ends_with(".woff2"));
        }
    }
    if (found) FcFontSetDestroy(found);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return any;
}

std::string FontRegistry::resolveFamily(std::string_view family) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    PangoFontDescription* desc = pango_font_description_new();
    std::string name(family);
    pango_font_description_set_family(desc, name.c_str());
    pango_font_description_set_absolute_size(desc, 14 * PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(text_engine::fontMap(), text_engine::context(), desc);
    pango_font_description_free(desc);
    if (!font) return {};
    PangoFontDescription* used = pango_font_describe(font);
    std::string result = pango_font_description_get_family(used) ? pango_font_description_get_family(used) : "";
    pango_font_description_free(used);
    g_object_unref(font);
    return result;
}

std::uint64_t FontRegistry::generation() { return text_engine::fontGeneration(); }

std::vector<std::string> FontRegistry::registeredFamilies() {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    return state().families;
}

std::string FontRegistry::cacheFolder() {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    return cacheDirectory();
}

void FontRegistry::setCacheDirectory(std::string directory) {
    BASE_ASSERT_LOOP_THREAD("FontRegistry");
    state().cacheDir = std::move(directory);
}

} // namespace toolkit
