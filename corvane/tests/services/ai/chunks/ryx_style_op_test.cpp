// The exact style operation: which element it finds, how its words change, and what it refuses.

#include "corvane/services/ai/chunks/ryx_style_op.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvane {
namespace {

StyleOp opOf(std::optional<std::string> text, std::optional<std::string> hasClass, std::vector<std::string> add,
             std::vector<std::string> remove = {}, bool allText = false) {
    StyleOp op;
    op.text = std::move(text);
    op.hasClass = std::move(hasClass);
    op.add = std::move(add);
    op.remove = std::move(remove);
    op.allText = allText;
    return op;
}

struct StyleCase {
    const char* name;
    const char* before;
    StyleOp op;
    std::optional<std::string> after; // none: the operation does not apply
};

class StyleCases : public ::testing::TestWithParam<StyleCase> {};

TEST_P(StyleCases, Applies) {
    EXPECT_EQ(applyStyleOp(GetParam().before, GetParam().op), GetParam().after) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Edges, StyleCases,
    ::testing::Values(
        StyleCase{"a bare colour on a text tag replaces its text colour",
                  "<text style=\"text-blue-500 p-2\">Hello</text>", opOf("Hello", std::nullopt, {"red"}),
                  "<text style=\"p-2 text-red\">Hello</text>"},
        StyleCase{"a conditioned colour stays", "<text style=\"dark:text-white text-gray-700\">Hi</text>",
                  opOf("Hi", std::nullopt, {"text-red-600"}), "<text style=\"dark:text-white text-red-600\">Hi</text>"},
        StyleCase{"narrowing to the exact text", "<button>Save</button><button>Save all</button>",
                  opOf("Save", std::nullopt, {"bg-red"}),
                  "<button style=\"bg-red\">Save</button><button>Save all</button>"},
        StyleCase{"two exact look-alikes", "<button>Save</button><button>Save</button>",
                  opOf("Save", std::nullopt, {"bg-red"}), std::nullopt},
        StyleCase{"two cards of one class", "<card style=\"rounded-lg\">A</card><card style=\"rounded-lg\">B</card>",
                  opOf(std::nullopt, "rounded-lg", {"p-4"}), std::nullopt},
        StyleCase{"an icon's colour goes into its name", "<icon name=\"delete\"/>",
                  opOf(std::nullopt, "delete", {"text-red"}), "<icon name=\"delete red\"/>"},
        StyleCase{"a second icon colour replaces the first", "<icon name=\"delete red\"/>",
                  opOf(std::nullopt, "delete", {"blue"}), "<icon name=\"delete blue\"/>"},
        StyleCase{"an icon found by a word of its name", "<row><icon name=\"star\"/></row>",
                  opOf("star", std::nullopt, {"amber"}), "<row><icon name=\"star amber\"/></row>"},
        StyleCase{"an icon's size and colour attributes are folded first",
                  "<icon name=\"star\" color=\"amber\" size=\"lg\"/>", opOf(std::nullopt, "star", {"text-red"}),
                  "<icon name=\"star size-lg red\"/>"},
        StyleCase{"removing the only word drops the attribute", "<box style=\"p-4\">A</box>",
                  opOf("A", std::nullopt, {}, {"p-4"}), "<box>A</box>"},
        StyleCase{"adding to an element without style", "<text>Hi</text>", opOf("Hi", std::nullopt, {"text-red"}),
                  "<text style=\"text-red\">Hi</text>"},
        StyleCase{"all text: leaves only, never buttons", "<text>A <b>B</b></text><p>C</p><button>D</button>",
                  opOf(std::nullopt, std::nullopt, {"italic"}, {}, true),
                  "<text>A <b style=\"italic\">B</b></text><p style=\"italic\">C</p><button>D</button>"},
        StyleCase{"a whole gradient replaces linear ones and keeps radial ones",
                  "<box style=\"gradient-t-red-blue-b gradient-radial-red-blue p-2\">X</box>",
                  opOf("X", std::nullopt, {"gradient-l-green-yellow-r"}),
                  "<box style=\"gradient-radial-red-blue p-2 gradient-l-green-yellow-r\">X</box>"},
        StyleCase{"nothing matches", "<text>Hi</text>", opOf("Bye", std::nullopt, {"p-2"}), std::nullopt},
        StyleCase{"no way to find the element", "<text>Hi</text>", opOf(std::nullopt, std::nullopt, {"p-2"}),
                  std::nullopt},
        StyleCase{"colour repairs run over the written words", "<text>Hi</text>",
                  opOf("Hi", std::nullopt, {"bg-sky-100"}), "<text style=\"bg-lightblue-100\">Hi</text>"}));

TEST(StyleOp, LongAndBrokenTextsFinishAndKeepEveryOtherCharacter) {
    std::string open;
    while (open.size() < 2'000'000) open += "<a ";
    EXPECT_EQ(applyStyleOp(open, opOf("x", std::nullopt, {"p-2"})), std::nullopt);
    const std::string text = "é😀<p>Hi</p>\n<!-- <p>Hi</p> -->";
    EXPECT_EQ(applyStyleOp(text, opOf("Hi", std::nullopt, {"p-2"})), std::nullopt) << "two elements show Hi";
    EXPECT_EQ(applyStyleOp("é😀<p>Hi</p>\n", opOf("Hi", std::nullopt, {"p-2"})),
              std::optional<std::string>("é😀<p style=\"p-2\">Hi</p>\n"));
}

TEST(StyleOp, ColourKinds) {
    EXPECT_EQ(ryxColourKind("dark:bg-gray-800"), std::optional<std::string>("bg"));
    EXPECT_EQ(ryxColourKind("text-#ff0000"), std::optional<std::string>("text"));
    EXPECT_EQ(ryxColourKind("text-lg"), std::nullopt);
    EXPECT_EQ(ryxColourKind("p-2"), std::nullopt);
}

} // namespace
} // namespace corvane
