#pragma once

// The app's store listing texts as the developer keeps them, `store/listing.json` of the folder of
// the app's store files: per locale, the seven fields (title, subtitle, short and full description,
// keywords, promotional text, release notes) for both stores at once. This file owns the stores'
// length limits per field and the count they are held to: Unicode code points.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo_core {

inline constexpr std::string_view kAppStore = "app_store";
inline constexpr std::string_view kGooglePlay = "google_play";

/// One locale's texts, field name to text, in their order.
using ListingTexts = std::vector<std::pair<std::string, std::string>>;

class StoreListing {
public:
    /// The seven field names, in their fixed order.
    static const std::vector<std::string>& fields();
    /// The most characters `field` may have in `store`; none when that store sets no limit there.
    static std::optional<int> limit(std::string_view field, std::string_view store);
    /// "App Store" for "app_store", "Google Play" for any other identifier.
    static std::string storeName(std::string_view store);
    /// The length the stores count: code points (a character outside the Basic Multilingual Plane
    /// counts once).
    static std::size_t count(std::string_view text);

    /// `<folder>/store/listing.json`.
    static std::string pathIn(const std::string& folder);
    /// The listing in `folder`; none on disk gives an empty one. Members that are not locale
    /// objects, unknown field names and texts that are not strings are skipped. Throws
    /// `StoreFileFormatError` when the file is not JSON, is past 16 MiB, or is not an object
    /// ("listing.json is not an object of locales").
    static StoreListing load(const std::string& folder);
    /// Writes the whole listing over the file (through a temporary file), making `store/` first.
    /// Throws `base::Exception` when it cannot be written.
    void save(const std::string& folder) const;
    /// One sentence for each text over `store`'s limit, in locale and field order.
    std::vector<std::string> problems(std::string_view store) const;

    /// The texts of `locale` (added empty at the end when missing).
    ListingTexts& locale(const std::string& code);
    /// Sets `field` of `locale`, keeping its place when it is there.
    void set(const std::string& locale, const std::string& field, std::string text);
    /// The text of `field` in `locale`, or none.
    std::optional<std::string> get(std::string_view locale, std::string_view field) const;

    std::vector<std::pair<std::string, ListingTexts>> locales;
};

} // namespace talvo_core
