// Build step: writes the language facts and documents that talvo_core's editor tools and checker
// read, made from the engine's own tables (tags, readings, style system, expression functions, font
// catalogue, icon font, tag registry) and the hand-written sources of assets/language/, as a C++
// file of constants. talvo_core then knows the language exactly as the engine reads it without
// linking the engine.
//
// It also writes the writer's output grammar from the same tables (`writerGrammar`).
//
// Usage: ryx-language-gen <output.cpp> <assets/language folder> <icon font folder> <grammar.gbnf>

#include "talvo_core/tools/language_documents.h"
#include "talvo_core/tools/writer_grammar.h"

#include "base/json.h"
#include "talvoapps/src/assembly/apps_build.h"
#include "talvoapps/src/configuration/config.h"
#include "talvoapps/src/document/tag_manager.h"
#include "talvoapps/src/icons/icon_font_table.h"
#include "talvoapps/src/styles/color_filter_tokens.h"
#include "talvoapps/src/styles/flex_tokens.h"
#include "talvoapps/src/styles/style_program.h"
#include "talvoapps/src/styles/text_case.h"
#include "talvoapps/src/tags/builder_reads.h"
#include "talvoapps/src/tags/builders/box_builders.h"
#include "talvoapps/src/tags/tag_registry.h"
#include "talvoapps/src/tags/tag_spec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The branch separators of the control tags, written bare as authors write them.
constexpr std::array<std::string_view, 3> kBranchTags = {"@else", "@elseif", "@empty"};
// Closes every raw string literal of the output; no document may hold it.
constexpr std::string_view kRawDelimiter = "ryxdoc";

// A C++ string literal of `text`: its JSON string form is one.
std::string quoted(std::string_view text) { return base::dumpJson(base::Value(text)); }

template <typename Names>
void writeList(std::ofstream& out, const char* function, const Names& names) {
    out << "std::span<const std::string_view> " << function << "() {\n";
    if (std::empty(names)) {
        out << "    return {};\n}\n\n";
        return;
    }
    out << "    static constexpr std::string_view names[] = {\n";
    for (std::string_view name : names) out << "        " << quoted(name) << ",\n";
    out << "    };\n    return names;\n}\n\n";
}

void writePairs(std::ofstream& out, const char* function,
                const std::vector<std::pair<std::string, std::string>>& rows) {
    out << "std::span<const NamePair> " << function << "() {\n"
        << "    static constexpr NamePair rows[] = {\n";
    for (const auto& [first, second] : rows) out << "        {" << quoted(first) << ", " << quoted(second) << "},\n";
    out << "    };\n    return rows;\n}\n\n";
}

// A document as adjacent raw string literals, which the compiler joins into one constant.
void writeDocument(std::ofstream& out, const char* function, const std::string& text) {
    constexpr std::size_t kPiece = 60000;
    // A character array, not a string_view literal: measuring a literal of half a million
    // characters at compile time runs past the compiler's constant-evaluation limit.
    out << "std::string_view " << function << "() {\n    static constexpr char text[] =";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + kPiece);
        // Never cut inside a UTF-8 sequence.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        out << "\n        R\"" << kRawDelimiter << "(" << text.substr(at, end - at) << ")" << kRawDelimiter << "\"";
        at = end;
    }
    out << ";\n    return std::string_view(text, sizeof text - 1);\n}\n\n";
}

// "LayoutBuilders::buildBox" as the builder tables write it: "layout_builders.buildBox".
std::string builderKey(std::string_view builder) {
    std::size_t colons = builder.find("::");
    if (colons == std::string_view::npos) return std::string(builder);
    std::string file;
    for (char c : builder.substr(0, colons)) {
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!file.empty()) file += '_';
            file += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            file += c;
        }
    }
    return file + "." + std::string(builder.substr(colons + 2));
}

// Whether some part of the engine's style system takes the token: a family of the style
// container, the flex layout, a single builder's own words, the colour filters, the inline displays, text case or a box
// token.
bool styleSystemTakes(const std::string& token) {
    const talvoapps::NameList builderWords = talvoapps::BuilderReads::styleWords();
    if (std::find(builderWords.begin(), builderWords.end(), token) != builderWords.end()) return true;
    talvoapps::StyleTokenStates states;
    return talvoapps::StyleProgram::dispatch(states, token, talvoapps::ScreenMetrics{}).has_value() ||
           talvoapps::FlexTokens::isLayoutToken(token) || talvoapps::ColorFilterTokens::isToken(token) ||
           talvoapps::AppsBuild::isInlineDisplayToken(token) || talvoapps::TextCase::of(token).has_value() ||
           talvoapps::LayoutBuilders::isBoxToken(token);
}

// The exact style tokens of the language spec that the engine's style system does not take.
std::vector<std::string> tokensStyleSystemRefuses(const base::Value& spec) {
    std::vector<std::string> refused;
    const base::Value exact = spec.get("style").get("exact");
    for (std::size_t i = 0; i < exact.size(); ++i) {
        const std::string token = exact.at(i).asString();
        if (!styleSystemTakes(token)) refused.push_back(token);
    }
    return refused;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: ryx-language-gen <output.cpp> <assets/language folder> <icon font folder> "
                   "<grammar.gbnf>\n",
                   stderr);
        return 2;
    }
    namespace gen = talvo_core::language_gen;
    auto sources = gen::readSources(argv[2]);
    if (!sources) {
        std::fprintf(stderr, "ryx-language-gen: %s\n", sources.error().message.c_str());
        return 1;
    }
    talvoapps::IconFontTable::setFontDirectory(argv[3]);
    for (std::string name : talvoapps::IconFontTable::symbolNames(talvoapps::IconStyle::rounded))
        sources->icons.push_back(std::move(name));
    std::sort(sources->icons.begin(), sources->icons.end());
    auto spec = gen::specDocument(*sources);
    if (!spec) {
        std::fprintf(stderr, "ryx-language-gen: %s\n", spec.error().message.c_str());
        return 1;
    }
    std::set<std::string, std::less<>> separators = {"@else", "@elseif", "@empty", "@none"};
    for (std::string_view tag : kBranchTags) {
        if (const talvoapps::TagSpec* tagSpec = talvoapps::TagSpec::find(tag))
            separators.insert(tagSpec->aliases.begin(), tagSpec->aliases.end());
    }
    std::vector<std::pair<std::string, std::string>> tagRows;
    for (const talvoapps::TagSpec& row : talvoapps::TagSpec::all()) tagRows.emplace_back(row.name, row.category);
    std::vector<std::pair<std::string, std::string>> builders;
    for (std::string_view name : talvoapps::TagRegistry::names())
        builders.emplace_back(name, builderKey(talvoapps::TagRegistry::builderNameOf(name)));
    std::vector<std::pair<std::string, std::string>> reads;
    for (const talvoapps::BuilderReads::Row& row : talvoapps::BuilderReads::all()) {
        // An element's attributes answer to either spelling ("font_size" and "font-size"), so a
        // builder that reads one reads both.
        std::set<std::string, std::less<>> spellings;
        for (std::string_view name : row.reads) {
            spellings.emplace(name);
            if (name.starts_with('_')) continue; // the engine's own names have one spelling
            std::string other(name);
            std::replace(other.begin(), other.end(), '_', '-');
            spellings.insert(other);
            std::replace(other.begin(), other.end(), '-', '_');
            spellings.insert(other);
        }
        std::string names;
        for (const std::string& name : spellings) names += (names.empty() ? "" : " ") + name;
        reads.emplace_back(builderKey(row.builder), names);
    }

    // The JSON documents are written compact: they are read by programs, and decoding the spec
    // document is part of every reader's first use.
    const std::string documents[] = {base::dumpJson(*spec), base::dumpJson(gen::tagSchema(*spec)),
                                     gen::referenceManual(*spec, *sources), gen::shortForm(*spec, *sources)};
    for (const std::string& document : documents) {
        if (document.find(")" + std::string(kRawDelimiter)) != std::string::npos) {
            std::fputs("ryx-language-gen: a document holds the raw string delimiter\n", stderr);
            return 1;
        }
    }
    std::ofstream out(argv[1]);
    out << "// Generated by ryx-language-gen from the engine's tables and assets/language; do not edit.\n\n"
        << "#include \"talvo_core/src/language/language_tables_data.h\"\n\n"
        << "namespace talvo_core::language_data {\n\n";
    writeList(out, "voidElements", talvoapps::TagManager::voidElements());
    writeList(out, "inlineTags", talvoapps::TagManager::inlineTags());
    writeList(out, "separators", separators);
    writePairs(out, "engineTags", tagRows);
    writeList(out, "exactTokensStyleSystemRefuses", tokensStyleSystemRefuses(*spec));
    writeList(out, "iconNames", sources->icons);
    writePairs(out, "tagBuilders", builders);
    writePairs(out, "builderReads", reads);
    writeList(out, "elementWideReads", talvoapps::BuilderReads::elementWide());
    writeList(out, "builderStyleWords", talvoapps::BuilderReads::styleWords());
    writeList(out, "configReads", talvoapps::Config::readKeys());
    std::vector<std::string> standIns;
    for (const talvoapps::BuilderReads::Row& row : talvoapps::BuilderReads::all()) {
        if (row.stage == talvoapps::BuilderReads::Stage::standIn) standIns.push_back(builderKey(row.builder));
    }
    writeList(out, "standInBuilders", standIns);
    writeDocument(out, "languageSpecText", documents[0]);
    writeDocument(out, "tagSchemaText", documents[1]);
    writeDocument(out, "referenceManualText", documents[2]);
    writeDocument(out, "shortFormText", documents[3]);
    out << "} // namespace talvo_core::language_data\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "ryx-language-gen: could not write %s\n", argv[1]);
        return 1;
    }
    std::set<std::string, std::less<>> bare(separators.begin(), separators.end());
    for (std::string_view name : talvoapps::TagManager::voidElements()) bare.emplace(name);
    std::ofstream grammar(argv[4]);
    grammar << gen::writerGrammar(*spec, bare);
    grammar.close();
    if (!grammar) {
        std::fprintf(stderr, "ryx-language-gen: could not write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
