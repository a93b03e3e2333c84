#pragma once

// The text rewrites that come before the HTML5 parse of a markup document, shared by the engine's
// document pipeline and the markup checker's prediction of it: control-flow tags written "<@name"
// spelt "<ryx-name", paired <link> tags spelt <ryx-link>, and self-closed tags other than the void
// elements expanded into an opening and a closing tag. Pure text functions.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ryx_markup {

/// The HTML void elements (area, base, br, …, wbr), which never have a closing tag.
std::span<const std::string_view> voidElements();
/// Whether `tag` (any letter case) is a void element.
bool isVoidElement(std::string_view tag);

/// Sigil and link-pair rewriting of a whole markup text: "<@if" and "</@if" become "<ryx-if" and
/// "</ryx-if"; a <link> opened and closed at once becomes a <ryx-link>.
std::string rewriteSigilTags(std::string_view text);
/// False where `rewriteSigilTags` gives `text` back as it is (no sigil and no closing </link>).
bool mayRewriteSigilTags(std::string_view text);
/// The link-pair rewriting alone.
std::string rewriteLinkTags(std::string_view text);

/// Rewrites each "<name attributes/>" of ASCII `text` as `rewrite(out, name, attributes, whole)`
/// writes it at the end of `out`, reading tags as the self-closing patterns do: `nameLength`
/// measures the name at the start of the text after "<" (0: no name that counts; it is asked only
/// where a word character, an ASCII letter, digit or "_", follows the "<"), then comes "/>"
/// at once, or white space and a run of quoted values and characters other than ">" and quotes up
/// to "/>". With `spaceBeforeSlashApart`, white space just before "/>" (past the first run) is left
/// out of the attributes. Nothing when a tag is too long to read by hand: the pattern decides those.
std::optional<std::string> rewriteSelfClosingTags(std::string_view text, std::size_t (*nameLength)(std::string_view),
                                                  bool spaceBeforeSlashApart,
                                                  void (*rewrite)(std::string& out, std::string_view name,
                                                                  std::string_view attributes, std::string_view whole));
/// Writes "<name attributes></name>" at the end of `out`: a self-closed tag as an opening and a
/// closing tag. A `rewrite` for `rewriteSelfClosingTags`; `whole` is not read.
void writeOpenedAndClosed(std::string& out, std::string_view name, std::string_view attributes,
                          std::string_view whole = {});
/// Every self-closed tag that is not a void element written as an opening and a closing tag.
std::string expandSelfClosingTags(std::string_view text);
/// False where `expandSelfClosingTags` gives `text` back as it is (no "/>").
bool mayExpandSelfClosingTags(std::string_view text);

} // namespace ryx_markup
