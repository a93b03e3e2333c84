/*
 * Answers icon lookups from one table per style, filled at first use. Lookups go through tableOf,
 * which returns a loaded table, waits for a preload in progress, or reads on the calling thread.
 * The state has no lock, so the public methods belong on one thread; preload moves just the
 * reading to another, and that reader works on its own copy of the directory.
 */
#include "talvoapps/src/icons/icon_font_table.h"

#include "base/log.h"
#include "talvoapps/src/icons/icon_font_reader.h"
#include "talvoapps/src/icons/icon_tables_built.h"

#include <algorithm>
#include <array>
#include <filesystem>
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

// Both arrays, like kBuiltIconTables, are indexed by the value of IconStyle, so their order must
// follow the enum.
constexpr std::array<std::string_view, 3> kStyleWords = {"rounded", "outlined", "sharp"};
constexpr std::array<std::string_view, 3> kFamilies = {"Material Symbols Rounded", "Material Symbols Outlined",
                                                       "Material Symbols Sharp"};

/// Reads a style's table: the one built with the program when the font is the one it was built
/// from, else from the font itself. Touches no shared state, so any thread may.
StyleTable read(const std::string& directory, IconStyle style) {
    StyleTable table;
    // Set before anything can fail, so an unreadable font is tried once and then stays an empty
    // table until the directory is set again.
    table.loaded = true;
    table.family = std::string(kFamilies[std::size_t(style)]);
    if (directory.empty()) return table;
    std::string path = directory + "/material-symbols-" + std::string(kStyleWords[std::size_t(style)]) + ".woff2";
    const BuiltIconTable& built = kBuiltIconTables[std::size_t(style)];
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // The size alone decides the match. A failed size query is ruled out first, and a table
    // without symbols falls through to the font.
    if (!error && built.fontBytes == bytes && built.count > 0) {
        table.family = built.family;
        table.codePoints.reserve(built.count);
        for (std::size_t i = 0; i < built.count; ++i)
            table.codePoints.emplace(built.symbols[i].name, built.symbols[i].codePoint);
        return table;
    }
    IconFontSymbols font = readIconFont(path);
    if (!font.read) {
        base::log("Icons", "The icon font " + path + " could not be read.");
        return table;
    }
    if (!font.family.empty()) table.family = std::move(font.family);
    // The first entry for a name is kept, and the symbols arrive in code point order, so a name
    // with two code points gets the lower one.
    for (auto& [symbol, codePoint] : font.symbols) table.codePoints.emplace(std::move(symbol), codePoint);
    return table;
}

StyleTable& tableOf(IconStyle style) {
    const std::size_t at = std::size_t(style);
    StyleTable& table = state().tables[at];
    if (table.loaded) return table;
    if (auto& pending = state().pending[at]) {
        // Blocks until the reading thread is done.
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
    // A reader still running finishes with its old directory and its result is dropped. The future
    // comes from a packaged_task, so letting go of it does not wait.
    state().pending = {};
}

void IconFontTable::preload(IconStyle style) {
    const std::size_t at = std::size_t(style);
    // A table that is loaded or on its way needs no second thread.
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
    // The hash map has no defined order, so the names are sorted here.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace talvoapps
