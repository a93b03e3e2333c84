#include "talvoapps/src/icons/icon_font_table.h"

#include "base/log.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <future>
#include <thread>
#include <unordered_map>

namespace talvoapps {

namespace {

struct StyleTable {
    bool loaded = false;
    std::string family;
    std::unordered_map<std::string, std::uint32_t> codePoints;
};

struct State {
    std::string directory;
    std::array<StyleTable, 3> tables;
    /// Tables being read on a thread of their own (`preload`), taken over at their first use.
    std::array<std::optional<std::shared_future<StyleTable>>, 3> pending;
};

State& state() {
    static State s;
    return s;
}

constexpr std::array<std::string_view, 3> kStyleWords = {"rounded", "outlined", "sharp"};
constexpr std::array<std::string_view, 3> kFamilies = {"Material Symbols Rounded", "Material Symbols Outlined",
                                                       "Material Symbols Sharp"};

bool isPrivateUse(FT_ULong c) { return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFD); }

/// Reads a style's table from the font in `directory`; touches no shared state, so any thread may.
StyleTable read(const std::string& directory, IconStyle style) {
    StyleTable table;
    table.loaded = true;
    table.family = std::string(kFamilies[std::size_t(style)]);
    if (directory.empty()) return table;
    std::string path = directory + "/material-symbols-" + std::string(kStyleWords[std::size_t(style)]) + ".woff2";
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return table;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0 || !FT_HAS_GLYPH_NAMES(face)) {
        base::log("Icons", "The icon font " + path + " could not be read.");
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
        return table;
    }
    if (face->family_name) table.family = face->family_name;
    FT_UInt glyph = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph)) {
        if (!isPrivateUse(c)) continue;
        char name[128] = {};
        if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) != 0 || name[0] == 0) continue;
        // A glyph name cannot begin with a digit, so the font writes "_10k" for the symbol 10k.
        const char* symbol = name[0] == '_' && name[1] >= '0' && name[1] <= '9' ? name + 1 : name;
        table.codePoints.emplace(symbol, std::uint32_t(c));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return table;
}

StyleTable& tableOf(IconStyle style) {
    const std::size_t at = std::size_t(style);
    StyleTable& table = state().tables[at];
    if (table.loaded) return table;
    if (auto& pending = state().pending[at]) {
        table = pending->get();
        pending.reset();
    } else {
        table = read(state().directory, style);
    }
    return table;
}

} // namespace

void IconFontTable::setFontDirectory(std::string directory) {
    state().directory = std::move(directory);
    state().tables = {};
    state().pending = {};
}

void IconFontTable::preload(IconStyle style) {
    const std::size_t at = std::size_t(style);
    if (state().tables[at].loaded || state().pending[at]) return;
    std::packaged_task<StyleTable()> reading([directory = state().directory, style] { return read(directory, style); });
    state().pending[at] = reading.get_future().share();
    std::thread(std::move(reading)).detach();
}

const std::string& IconFontTable::fontDirectory() { return state().directory; }

std::optional<std::uint32_t> IconFontTable::codePoint(std::string_view name, IconStyle style) {
    const auto& codePoints = tableOf(style).codePoints;
    auto it = codePoints.find(std::string(name));
    if (it == codePoints.end()) return std::nullopt;
    return it->second;
}

std::string IconFontTable::familyName(IconStyle style) { return tableOf(style).family; }

std::size_t IconFontTable::symbolCount(IconStyle style) { return tableOf(style).codePoints.size(); }

std::vector<std::string> IconFontTable::symbolNames(IconStyle style) {
    std::vector<std::string> names;
    for (const auto& entry : tableOf(style).codePoints) names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace talvoapps
