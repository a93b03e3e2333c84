#include "ryx_markup/html_fragment.h"

#include "base/parse_arena.h"
#include "ryx_markup/markup_text_runs.h"
#include "ryx_markup/tests/doubling_cost.h"
#include "ryx_markup/tests/markup_shapes.h"
#include "ryx_markup/text_check.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gumbo.h>

#include <random>
#include <string>
#include <string_view>

namespace ryx_markup {
namespace {

/// The tree of a fragment as one line: elements as "name[attr=value,…](children)", text as "'text'".
void written(const GumboNode& node, std::string& out, bool withAttributes = true) {
    if (node.type == GUMBO_NODE_TEXT || node.type == GUMBO_NODE_WHITESPACE) {
        out.append("'").append(node.v.text.text).append("'");
        return;
    }
    if (!isHtmlElement(&node)) return;
    out.append(htmlElementName(node));
    const GumboVector& attributes = node.v.element.attributes;
    if (withAttributes && attributes.length > 0) {
        out.append("[");
        for (unsigned i = 0; i < attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
            out.append(i ? "," : "").append(attribute->name).append("=").append(attribute->value);
        }
        out.append("]");
    }
    const GumboVector& children = node.v.element.children;
    if (children.length == 0) return;
    out.append("(");
    for (unsigned i = 0; i < children.length; ++i)
        written(*static_cast<const GumboNode*>(children.data[i]), out, withAttributes);
    out.append(")");
}

std::string tree(std::string text, bool withAttributes = true) {
    base::ParseArena arena;
    GumboOutput* output = parseHtmlFragment(text, arena);
    std::string out;
    if (output && output->root) written(*output->root, out, withAttributes);
    return out;
}

/// The tree the parser builds recording every error, which reads repeated attributes right.
std::string treeRecordingErrors(const std::string& text) {
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = -1;
    GumboOutput* output = gumbo_parse_with_options(&options, text.data(), text.size());
    std::string out;
    if (output && output->root) written(*output->root, out);
    gumbo_destroy_output(&options, output);
    return out;
}

TEST(HtmlFragment, RepeatedAttributesReadAsWhenEveryErrorIsRecorded) {
    EXPECT_EQ(tree("<a y y z>"), "html(a[y=,z=])");
    const std::string_view texts[] = {
        "<a y y z>",
        "<a Y y=2 z=3>",
        "<a y=1 y z>",
        "<a y=\"1\"y z>",
        "<a y y y y z w>",
        "<a y y/>",
        "<b x><i x x q></i></b>",
        "<a y=1 y=2 z>",
        // Inside a comment or raw text nothing is a tag, and nothing is blanked.
        "<!-- <a y y z> --><p>t</p>",
        "<script><a y y z></script><a y y z>",
        "<textarea>y y z</textarea><a y y z>",
        "<a \"y\" \"y\" z>",
        "<a =y =y z>",
    };
    for (std::string_view text : texts)
        EXPECT_EQ(tree(std::string(text)), treeRecordingErrors(std::string(text))) << text;
    // A tag of many attributes, its names looked up by name.
    std::string many = "<a";
    for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i % 20);
    many += " last>";
    EXPECT_EQ(tree(many), treeRecordingErrors(many));
}

std::string attributesNamed(std::string_view prefix, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += " " + std::string(prefix) + std::to_string(i) + "=\"v\"";
    return out;
}

TEST(HtmlFragment, BlankingLongAttributeListsKeepsTheTreesShapeAndEveryOffset) {
    const std::string texts[] = {
        // An input whose type is read past the first attributes stays in its table.
        "<table><tr><td>a</td></tr><input" + attributesNamed("a", 100) + " type=hidden></table>",
        "<table><input" + attributesNamed("a", 100) + "></table>",
        "<p><box" + attributesNamed("b", 70) + " c d='x'>t</box><div" + attributesNamed("d", 65) + "/></p>",
        "<math><annotation-xml" + attributesNamed("e", 80) +
            " encoding=\"text/html\"><div>x</div></annotation-xml></math>",
        "<svg><font" + attributesNamed("f", 80) + " color=red><p>y</p></font></svg>",
    };
    for (const std::string& text : texts) {
        std::string blanked = text;
        blankLongAttributeLists(blanked);
        ASSERT_EQ(blanked.size(), text.size()) << text;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (blanked[i] != text[i]) ASSERT_EQ(blanked[i], ' ') << text << " at " << i;
        EXPECT_NE(blanked, text);
        EXPECT_EQ(tree(blanked, false), tree(text, false)) << text;
    }
    // A tag of no more than the attributes read at once is left as it is.
    const std::string fits = "<box" + attributesNamed("a", int(kParsedAttributesAtOnce)) + "></box>";
    std::string copy = fits;
    blankLongAttributeLists(copy);
    EXPECT_EQ(copy, fits);
    // Of a long one the first attributes and the shaping ones stay.
    std::string tail = "<input" + attributesNamed("a", 100) + " TYPE=hidden>";
    blankLongAttributeLists(tail);
    EXPECT_EQ(tail.substr(0, 6 + attributesNamed("a", 64).size()), "<input" + attributesNamed("a", 64));
    EXPECT_TRUE(tail.ends_with(" TYPE=hidden>")) << tail;
}

TEST(HtmlFragment, EveryShapeCostsMemoryAndWorkLinearInItsSize) {
    for (const testing::MarkupShape& shape : testing::kMarkupShapes) {
        testing::expectLinearCost(shape.name, shape.make, 500, [](const std::string& input) {
            const MendedHtmlFragment parse(textForParser(input).text);
            EXPECT_TRUE(parse.root());
        });
    }
}

// The bytes that start no valid sequence, read one character at a time from the start of the
// text: the count the check reaches by validating only its runs of non-ASCII bytes.
std::size_t strayBytesReadInTurn(std::string_view bytes) {
    std::size_t stray = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const gunichar c = g_utf8_get_char_validated(bytes.data() + at, static_cast<gssize>(bytes.size() - at));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            ++stray;
            ++at;
            continue;
        }
        at += static_cast<std::size_t>(g_utf8_skip[static_cast<unsigned char>(bytes[at])]);
    }
    return stray;
}

TEST(TextCheck, RandomMixesOfBytesCountAsAWholeTextValidationDoes) {
    std::mt19937 random(110);
    const std::string pieces[] = {"a",    "<b>",  "\xC3\xBC",     "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2",
                                  "\x82", "\xFF", "\xED\xA0\x80", "\xC0\xAF",     "\xF4\x90\x80\x80", "\n"};
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const std::size_t count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
        const std::size_t stray = strayBytesReadInTurn(text);
        const std::optional<std::string> reason = notTextReason(text);
        ASSERT_EQ(reason.has_value(), stray > kStrayBytesAllowed) << text;
        if (reason) EXPECT_NE(reason->find("(" + std::to_string(stray) + ")"), std::string::npos) << *reason;
    }
}

TEST(TextCheck, NulBytesAndMoreThanAFewInvalidBytesAreNotText) {
    struct Case {
        std::string text;
        bool isText;
    };
    const Case cases[] = {
        {"<screen>Grüße</screen>", true},
        {"", true},
        {std::string("<box>\0</box>", 12), false},
        {std::string(40, '\0'), false},
        {"<text>caf\xE9</text>", true},                        // one stray byte
        {"<text>" + std::string(8, '\xFF') + "</text>", true}, // a few
        {"<text>" + std::string(9, '\xFF') + "</text>", false},
        {std::string(4096, '\xFF'), false},
        {"\xE2\x82", true}, // a cut sequence at the end
    };
    for (const Case& c : cases) EXPECT_EQ(!notTextReason(c.text), c.isText) << c.text.size();
    // Runs of other bytes between ASCII ones, at every place in the 8-byte words read at once:
    // each byte that starts no valid sequence is counted, as a validation of the whole text does.
    struct Count {
        std::string text;
        std::size_t stray; // 0 for text with at most the few allowed
    };
    const std::string cut = "\xE2\x82"; // two stray bytes before an ASCII one
    const Count counts[] = {
        {"abcdefg" + std::string(9, '\xFF') + "hijklmnop", 9},
        {"abcdefgh" + cut + "<b>" + cut + "<b>" + cut + "<b>" + cut + "<b>" + cut + "<b>" + cut + "<b>" + cut + "<b>" +
             cut,
         16},
        {"\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3", 0},
        {"\xED\xA0\x80\xED\xA0\x80\xED\xA0\x80 ok", 9}, // surrogates
        {"\xED\xA0\x80\xED\xA0\x80 ok", 0},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\xC3\xBC\xE2\x28\xA1" + std::string(4, '\xFF'), 9},
    };
    for (const Count& c : counts) {
        const std::optional<std::string> reason = notTextReason(c.text);
        EXPECT_EQ(reason.has_value(), c.stray > 0) << c.text;
        if (reason && c.stray)
            EXPECT_NE(reason->find("(" + std::to_string(c.stray) + ")"), std::string::npos) << *reason;
    }
    const std::optional<std::string> refusal = refusalOfNonText("index.ryx", std::string(3, '\0'));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, "The file index.ryx is not text (it holds NUL bytes), so it was not read. Open it in the "
                        "program it was made with, or save it again as UTF-8 text.");
}

} // namespace
} // namespace ryx_markup
