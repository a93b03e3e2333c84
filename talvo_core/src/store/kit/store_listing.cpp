/*
 * Holds listing texts as ordered lists, locale by locale, and moves them between memory and
 * `listing.json`. One table, `kLimits`, decides which fields exist, in what order, and how long
 * each may be per store; `load`, `fields`, `limit` and `problems` all depend on it. Lookups are
 * linear searches, and the order of locales and fields is kept. Lengths are checked only by
 * `problems`, so texts over a limit can still be set and saved.
 */
#include "talvo_core/src/store/kit/store_listing.h"

#include "base/utf16.h"
#include "base/value.h"
#include "talvo_core/src/store/kit/store_file.h"

#include <algorithm>
#include <filesystem>

namespace talvo_core {

namespace {

// An empty limit means that the store sets none for the field, and `problems` then passes over it.
struct FieldLimits {
    std::string_view field;
    std::optional<int> appStore;
    std::optional<int> googlePlay;
};

// A new field needs a row here: without one `load` drops its texts and `problems` never checks it.
// The order of rows is the order `fields` returns.
constexpr FieldLimits kLimits[] = {
    {"title", 30, 30},
    {"subtitle", 30, std::nullopt},
    {"short", std::nullopt, 80},
    {"description", 4000, 4000},
    {"keywords", 100, std::nullopt},
    {"promo", 170, std::nullopt},
    {"whatsNew", 4000, std::nullopt},
};

// The pointer leads into the constant table, so it stays valid for the life of the program.
const FieldLimits* limitsOf(std::string_view field) {
    for (const FieldLimits& row : kLimits)
        if (row.field == field) return &row;
    return nullptr;
}

} // namespace

const std::vector<std::string>& StoreListing::fields() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const FieldLimits& row : kLimits) out.emplace_back(row.field);
        return out;
    }();
    return names;
}

// An unknown field, an unknown store and a field without a limit all give none; callers cannot
// tell them apart.
std::optional<int> StoreListing::limit(std::string_view field, std::string_view store) {
    const FieldLimits* row = limitsOf(field);
    if (!row) return std::nullopt;
    if (store == kAppStore) return row->appStore;
    if (store == kGooglePlay) return row->googlePlay;
    return std::nullopt;
}

std::string StoreListing::storeName(std::string_view store) { return store == kAppStore ? "App Store" : "Google Play"; }

std::size_t StoreListing::count(std::string_view text) {
    std::size_t points = 0;
    // Steps one code point at a time: "é" (two bytes) and an emoji (four) make six bytes but count
    // as 2. The minimum step of 1 keeps the loop moving even if a decoded length is 0.
    for (std::size_t at = 0; at < text.size(); ++points)
        at += std::max<std::size_t>(1, base::decodeUtf8(text, at).length);
    return points;
}

std::string StoreListing::pathIn(const std::string& folder) {
    return (std::filesystem::path(folder) / "store" / "listing.json").string();
}

StoreListing StoreListing::load(const std::string& folder) {
    StoreListing listing;
    std::optional<base::ValueMap> file = readStoreObject(pathIn(folder), "listing.json is not an object of locales");
    if (!file) return listing;
    for (const auto& [code, texts] : *file) {
        if (!texts.isMap()) continue;
        // The locale is added before its fields are looked at, so one with no usable text still
        // appears, empty.
        ListingTexts& locale = listing.locale(code);
        for (const auto& [field, text] : *texts.asMap())
            if (text.isString() && limitsOf(field)) locale.emplace_back(field, text.asString());
    }
    return listing;
}

// Writes only what is in memory, so members that `load` skipped are not in the file afterwards.
void StoreListing::save(const std::string& folder) const {
    base::ValueMap file;
    for (const auto& [code, texts] : locales) {
        base::ValueMap locale;
        for (const auto& [field, text] : texts) locale.set(field, text);
        file.set(code, base::Value::map(std::move(locale)));
    }
    if (base::Status written = writeStoreJson(pathIn(folder), base::Value::map(std::move(file))); !written)
        throw base::Exception(written.error().message);
}

// A 34-character title under "en-US" gives "en-US title: 34 of 30 characters (App Store)"; exactly
// 30 passes.
std::vector<std::string> StoreListing::problems(std::string_view store) const {
    std::vector<std::string> out;
    const std::string name = storeName(store);
    for (const auto& [code, texts] : locales) {
        for (const auto& [field, text] : texts) {
            const std::optional<int> most = limit(field, store);
            if (!most) continue;
            const std::size_t length = count(text);
            if (length <= static_cast<std::size_t>(*most)) continue;
            out.push_back(code + " " + field + ": " + std::to_string(length) + " of " + std::to_string(*most) +
                          " characters (" + name + ")");
        }
    }
    return out;
}

// The reference points into a vector: adding another locale can move the entries and leave it
// dangling, so don't hold it across a call that may add one.
ListingTexts& StoreListing::locale(const std::string& code) {
    auto found = std::find_if(locales.begin(), locales.end(), [&](const auto& entry) { return entry.first == code; });
    if (found != locales.end()) return found->second;
    return locales.emplace_back(code, ListingTexts{}).second;
}

// Adds the locale when it is missing, even for an empty text.
void StoreListing::set(const std::string& code, const std::string& field, std::string text) {
    ListingTexts& texts = locale(code);
    auto found = std::find_if(texts.begin(), texts.end(), [&](const auto& entry) { return entry.first == field; });
    if (found != texts.end()) found->second = std::move(text);
    else texts.emplace_back(field, std::move(text));
}

// Unlike `locale`, a lookup never adds an entry. It gives none both for an unknown locale and for
// a missing field.
std::optional<std::string> StoreListing::get(std::string_view code, std::string_view field) const {
    for (const auto& [name, texts] : locales) {
        if (name != code) continue;
        for (const auto& [key, text] : texts)
            if (key == field) return text;
    }
    return std::nullopt;
}

} // namespace talvo_core
