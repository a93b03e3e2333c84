// Build step: turns the web-font catalogue's family list (the "api-response.json" of the
// font metadata package) into the constant table that `WebFonts` searches. Each family becomes
// one row keyed by its slug (lower-cased, blanks as "-"), sorted by slug, with its category,
// weights, styles and subsets.
//
// Usage: web_font_catalogue_gen <api-response.json or "-" for none> <output.cpp>
// Without a catalogue file the table is written empty, so the engine still builds.

#include "base/files.h"
#include "base/json.h"
#include "base/value.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string slug;
    std::string family;
    std::string category;
    std::uint16_t weights = 0;
    bool normal = false;
    bool italic = false;
    std::string subsets;
};

std::string slugOf(const std::string& family) {
    std::string slug;
    for (char c : family) slug += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return slug;
}

const char* categoryName(const std::string& category) {
    if (category == "serif") return "serif";
    if (category == "display") return "display";
    if (category == "handwriting") return "handwriting";
    if (category == "monospace") return "monospace";
    return "sansSerif";
}

// A C++ string literal of plain text (the catalogue's names and subsets are ASCII).
std::string literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", unsigned(static_cast<unsigned char>(c)));
            out += escaped;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// "regular", "italic", "500", "500italic" → the weight bit and the style.
void readVariant(const std::string& variant, Row& row) {
    bool italic = variant.size() >= 6 && variant.compare(variant.size() - 6, 6, "italic") == 0;
    std::string number = italic ? variant.substr(0, variant.size() - 6) : variant;
    int weight = 400;
    if (!number.empty() && number != "regular") {
        try {
            weight = std::stoi(number);
        } catch (const std::exception&) {
            return;
        }
    }
    if (weight < 100 || weight > 900 || weight % 100 != 0) return;
    row.weights |= std::uint16_t(1u << (weight / 100 - 1));
    (italic ? row.italic : row.normal) = true;
}

std::vector<Row> readCatalogue(const std::string& path) {
    auto text = base::readFile(path);
    if (!text) throw std::runtime_error(text.error().message);
    auto families = base::parseJson(*text);
    if (!families) throw std::runtime_error(path + ": " + families.error().message);
    if (!families->isList()) throw std::runtime_error(path + " does not hold a list of families");
    std::vector<Row> rows;
    for (const base::Value& entry : *families->asList()) {
        const base::Value family = entry.get("family");
        if (!family.isString()) throw std::runtime_error(path + " has an entry without a family name");
        Row row;
        row.family = family.asString();
        row.slug = slugOf(row.family);
        const base::Value category = entry.get("category");
        row.category = category.isString() ? category.asString() : "sans-serif";
        const base::Value variants = entry.get("variants");
        for (std::size_t i = 0; i < variants.size(); ++i) readVariant(variants.at(i).asString(), row);
        const base::Value subsets = entry.get("subsets");
        for (std::size_t i = 0; i < subsets.size(); ++i) {
            if (!row.subsets.empty()) row.subsets += ',';
            row.subsets += subsets.at(i).asString();
        }
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.slug < b.slug; });
    rows.erase(std::unique(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.slug == b.slug; }),
               rows.end());
    return rows;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: web_font_catalogue_gen <api-response.json|-> <output.cpp>\n";
        return 2;
    }
    try {
        std::vector<Row> rows;
        if (std::string(argv[1]) != "-") rows = readCatalogue(argv[1]);
        std::ostringstream out;
        out << "// Generated at build time from the web-font catalogue; do not edit.\n\n"
            << "#include \"talvoapps/src/styles/web_fonts.h\"\n\n"
            << "namespace talvoapps {\n\n"
            << "namespace {\n\n"
            << "using C = WebFontCategory;\n\n"
            << "constexpr WebFontFamily kRows[] = {\n";
        for (const Row& row : rows)
            out << "    {" << literal(row.slug) << ", " << literal(row.family) << ", C::" << categoryName(row.category)
                << ", " << row.weights << ", " << (row.normal ? "true" : "false") << ", "
                << (row.italic ? "true" : "false") << ", " << literal(row.subsets) << "},\n";
        if (rows.empty()) out << "    {\"\", \"\", C::sansSerif, 0, false, false, \"\"},\n";
        out << "};\n\n} // namespace\n\n"
            << "std::span<const WebFontFamily> WebFonts::catalogue() {\n"
            << "    return std::span<const WebFontFamily>(kRows, " << rows.size() << ");\n}\n\n"
            << "} // namespace talvoapps\n";
        std::ofstream file(argv[2], std::ios::trunc);
        file << out.str();
        if (!file) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception& failure) {
        std::cerr << "web_font_catalogue_gen: " << failure.what() << "\n";
        return 1;
    }
    return 0;
}
