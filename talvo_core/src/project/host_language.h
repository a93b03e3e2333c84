#pragma once

// Host template languages: server templates (Blade, ERB, EJS, Twig, Jinja, Handlebars, Liquid, Go
// templates) that carry markup. A language splits a template into consecutive parts (markup, host
// escapes, code, expressions and comments) and builds the markup projection: the template with host
// code and comments blanked and host expressions filled with "x", line feeds kept, so that the
// checker and the colouring read plain markup and positions map back. The split also notes clashes,
// places where the host eats or alters markup the author meant for the app.
//
// Offsets of parts, clashes and the projection count UTF-16 code units.

#include "base/utf16.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvo_core {

enum class HostPartKind { ryx, escape, code, expr, comment };
/// "ryx", "escape", "code", "expr" or "comment".
std::string_view toString(HostPartKind kind);

/// How a language is scanned; every language is scanned by its delimiters.
enum class HostEngine { delimited };

struct HostDelim {
    std::string open;
    std::string close;
    HostPartKind kind = HostPartKind::code;
};

/// A host escape sequence: `text` as written, which the host outputs as `replacement`.
struct HostEscape {
    std::string text;
    std::string replacement;
    bool wordAfter = false;    // only when a word character follows `text`
    bool noWordBefore = false; // only at the start or after a character that is not a word character
};

/// A block whose body the host treats specially. "$1" in `closePattern` stands for the opening's
/// first group, escaped.
struct HostBlock {
    std::string openPattern;
    std::string closePattern;
    HostPartKind kind = HostPartKind::ryx;
};

/// Blade's directives: their names, the blocks of host code and the blocks of markup passed through.
struct HostDirectives {
    std::set<std::string, std::less<>> names;
    std::map<std::string, std::string, std::less<>> codeBlocks; // php ends with endphp
    std::map<std::string, std::string, std::less<>> rawBlocks;  // verbatim ends with endverbatim
};

/// A comment opener that swallows the markup's own "@{#".
struct HostCommentClash {
    std::string opener;
    std::string fix;
    std::string hint;
};

struct HostPart {
    HostPartKind kind = HostPartKind::ryx;
    std::size_t start = 0;
    std::size_t end = 0;
    std::string replacement; // what the host outputs for an escape; else empty

    /// "code[10,24)".
    std::string toString() const;
    bool operator==(const HostPart&) const = default;
};

/// A place where the host loses or alters markup meant for the app.
struct HostClash {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string message;
    std::optional<std::string> hint;
    bool serious = true; // false for a mere notice
    std::string fix;     // what to write instead so that the host sends what was meant; may be empty

    bool operator==(const HostClash&) const = default;
};

/// One split template.
class HostSplit {
public:
    HostSplit(std::string source, std::vector<HostPart> parts, std::vector<HostClash> clashes);

    const std::string& source() const { return source_; }
    /// Consecutive, never empty, covering the template.
    const std::vector<HostPart>& parts() const { return parts_; }
    const std::vector<HostClash>& clashes() const { return clashes_; }
    /// The markup projection (UTF-8).
    const std::string& ryx() const { return ryx_; }
    /// For each part, the UTF-16 offset in the projection where its projection begins.
    const std::vector<std::size_t>& offsets() const { return offsets_; }

    /// The template offset of projection offset `offset`.
    std::size_t toSource(std::size_t offset) const;
    /// Whether projection range `a`..`b` touches a code or expression part (ending at its start counts).
    bool touchesHost(std::size_t a, std::size_t b) const;
    /// Whether the word at projection offset `offset` touches a code or expression part.
    bool problemIsHost(std::size_t offset) const;

private:
    std::size_t partAt(std::size_t offset) const;

    std::string source_;
    std::vector<HostPart> parts_;
    std::vector<HostClash> clashes_;
    std::string ryx_;
    base::Utf16Index ryxIndex_;
    std::vector<std::size_t> offsets_;
};

struct HostLanguage {
    std::string id;
    std::string name;                  // shown to the user
    std::vector<std::string> patterns; // lower-case file name endings, with their dot: ".blade.php"
    HostEngine engine = HostEngine::delimited;
    std::vector<HostDelim> delims;   // tried in order
    std::vector<HostEscape> escapes; // tried in order
    std::optional<HostDirectives> directives;
    std::vector<HostBlock> blocks;               // tried in order
    std::set<std::string, std::less<>> keywords; // an expression beginning with one is code
    std::optional<HostCommentClash> commentClash;
    bool urlContext = false; // expressions in URL and style attribute values are checked

    /// The parts, clashes and projection of `text`. Never fails.
    HostSplit split(std::string_view text) const;
};

/// The eight languages, in lookup order.
const std::vector<HostLanguage>& hostLanguages();
/// The language whose id is exactly `id`, or none.
const HostLanguage* hostLanguageById(std::string_view id);
/// The language of a file: the first whose pattern ends the lower-cased base name; else, for a name
/// ending in ".html" or ".htm", the language of `templateId`; else none.
const HostLanguage* hostLanguageOf(std::string_view path, std::optional<std::string_view> templateId = {});

} // namespace talvo_core
