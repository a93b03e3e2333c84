#pragma once

// WebFonts: the web-font catalogue (a constant table generated at build time from the catalogue's
// family list) and the pure steps around fetching a web font: reading the configuration's font
// lists, the stylesheet request's query, the font address in a stylesheet, and safe file-name
// parts for the disk cache. No I/O here; `FontCacheManager` does the loading.

#include "base/error.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

enum class WebFontCategory : std::uint8_t { sansSerif, serif, display, handwriting, monospace };

/// One family of the catalogue.
struct WebFontFamily {
    std::string_view slug;   ///< the family lower-cased, blanks as "-": "abril-fatface"
    std::string_view family; ///< "Abril Fatface"
    WebFontCategory category;
    std::uint16_t weights;    ///< bit i set: weight (i + 1) × 100 exists, upright or italic
    bool normal;              ///< has upright faces
    bool italic;              ///< has italic faces
    std::string_view subsets; ///< comma-separated: "latin,latin-ext"

    bool hasWeight(int weight) const {
        return weight >= 100 && weight <= 900 && weight % 100 == 0 && (weights >> (weight / 100 - 1)) & 1u;
    }
};

/// One "google_fonts" entry: a catalogue family and a weight.
struct WebFontRequest {
    std::string family;
    int weight = 400;
    bool operator==(const WebFontRequest&) const = default;
};

/// One "font_urls" entry: a family name and the address of its font file.
struct FontUrlRequest {
    std::string family;
    std::string url;
    bool operator==(const FontUrlRequest&) const = default;
};

class WebFonts {
public:
    WebFonts() = delete;

    /// The catalogue, sorted by slug (generated at build time).
    static std::span<const WebFontFamily> catalogue();
    /// The family of a slug, exactly as written ("zilla-slab" → Zilla Slab), or null.
    static const WebFontFamily* findBySlug(std::string_view slug);

    /// "Open+Sans:400;700,Lobster" → Open Sans 400, Open Sans 700, Lobster 400. "+" stands for a
    /// blank; a weight that does not read counts as 400; empty families are left out.
    static std::vector<WebFontRequest> parseGoogleFonts(std::string_view value);
    /// "Brand=https://x/brand.ttf, Other = https://y/o.woff2": trimmed pairs with a non-empty
    /// family before the first "=" and a non-empty address after it.
    static std::vector<FontUrlRequest> parseFontUrls(std::string_view value);

    /// The stylesheet request's query: "family=Open+Sans:wght@700". Characters other than
    /// letters, digits, blanks and "-_.~" are percent-encoded, so a family never adds parameters.
    static std::string cssQuery(std::string_view family, int weight);
    /// The font address in a stylesheet: the first TrueType/OpenType `url(…)`, else the first
    /// WOFF2 one. Only http and https addresses are taken. The error is the reason for the author.
    static base::Result<std::string> fontUrlFromStylesheet(std::string_view css);
    /// The lower-cased extension of the address's path when it is ".ttf", ".otf", ".woff" or
    /// ".woff2"; ".ttf" otherwise (also when the address does not parse).
    static std::string extensionFromUrl(std::string_view url);
    /// A family as a file-name part: blanks as "_", only [A-Za-z0-9_-] kept, at most 64 characters.
    static std::string fileNamePart(std::string_view family);
};

} // namespace talvoapps
