#include "ryx_markup/start_tag_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ryx_markup {
namespace {

// The tag's name, each attribute as written back (`name`, `name=value` with its quotes), the
// ending (">" or "/>") and the text after it; "unfinished" when the text ends inside the tag.
std::string scanned(std::string_view text) {
    std::vector<ScannedAttribute> attributes;
    std::optional<ScannedTag> tag = StartTagScanner::scan(text, 1, &attributes);
    if (!tag) return "unfinished";
    std::string out(text.substr(1, tag->nameEnd - 1));
    for (const ScannedAttribute& attribute : attributes) {
        out += " ";
        out += attribute.name(text);
        if (!attribute.hasValue) continue;
        const char* quote = attribute.quote == ScannedAttribute::Quote::twice    ? "\""
                            : attribute.quote == ScannedAttribute::Quote::single ? "'"
                                                                                 : "";
        out += "=" + (quote + std::string(attribute.value(text))) + quote;
    }
    EXPECT_EQ(tag->attributeCount, attributes.size()) << text;
    out += tag->selfClosing ? " />" : " >";
    out += text.substr(tag->end);
    return out;
}

TEST(StartTagScannerTest, ReadsNamesValuesAndTheEndAsTheTokenizerDoes) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    const Row rows[] = {
        {"<p a=\"x\" b='y' c=z>after", "p a=\"x\" b='y' c=z >after"},
        {"<p a='say \"hi\"' b=\"it's\">", "p a='say \"hi\"' b=\"it's\" >"},
        // A ">" inside a quoted value stays in it; unquoted, it ends the tag.
        {"<p title=\"a > b\">rest", "p title=\"a > b\" >rest"},
        {"<p title=a>b>", "p title=a >b>"},
        {"<p a=\"x>", "unfinished"},
        {"<p a='x\">", "unfinished"},
        {"<p a", "unfinished"},
        {"<input disabled checked>", "input disabled checked >"},
        {"<p a=>", "p a= >"},
        {"<p a = \"x\">", "p a=\"x\" >"},
        // No white space is needed after a quoted value; quotes in a name are its own characters.
        {"<p a=\"x\"b='y'c=z>", "p a=\"x\" b='y' c=z >"},
        {"<p \"a\"='b'>", "p \"a\"='b' >"},
        // A "/" ends the tag only right before ">"; elsewhere outside a value it is passed over,
        // so an "=" after it begins a name.
        {"<br/>x", "br />x"},
        {"<img src=\"a\"/>", "img src=\"a\" />"},
        {"<img src=a/>", "img src=a/ >"},
        {"<p a / b>", "p a b >"},
        {"<p a/=\"x y\">", "p a =\"x y\" >"},
        {"<P\tCLASS\n=\f'Big'\r>", "P CLASS='Big' >"},
        {"<p  >", "p >"},
    };
    for (const Row& row : rows) EXPECT_EQ(scanned(row.text), row.expected) << row.text;
}

} // namespace
} // namespace ryx_markup
