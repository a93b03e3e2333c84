#include "talvoapps/src/controls/language/form_naming.h"

#include "talvoapps/src/controls/language/path_notifier.h"
#include "talvoapps/src/controls/language/talvo_change_scope.h"

#include "base/regex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace talvoapps {
namespace {

TagDataPtr el(std::string tag, TagAttributes attributes = {}, std::vector<TagDataPtr> children = {}) {
    return TagData::element(std::move(tag), std::move(attributes), std::move(children));
}

class FormNamingTest : public ::testing::Test {
protected:
    void TearDown() override { TalvoChangeScope::declaredGlobalNames().clear(); }
};

TEST_F(FormNamingTest, NamedControlsGetLocalVariablesOnTheirScope) {
    TalvoChangeScope::declaredGlobalNames().insert("theme");
    auto plain = el("p", {{"class", "lead"}});
    auto form =
        el("form", {{"id", "signup"}},
           {el("input", {{"name", "Email"}, {"value", "a@b.c"}}), el("div", {}, {el("checkbox", {{"name", "agree"}})}),
            el("input", {{"name", "nick"}, {"value", "$nick"}}),
            el("input", {{"name", "city"}, {"value", "$home.city"}}), el("select", {{"name", "theme"}}),
            el("range-slider", {{"name", "Price"}, {"min", "10"}, {"max", "20"}, {"start", "5"}, {"end", "12.5"}}),
            plain});
    ASSERT_TRUE(hasNamedDescendants(form->children));
    ASSERT_FALSE(hasNamedDescendants({plain}));

    TagAttributes scope = form->attributes;
    auto children = scopeNamedDescendants(scope, form->children);
    EXPECT_EQ(scope, (TagAttributes{{"id", "signup"},
                                    {"var-email", "a@b.c"},
                                    {"var-agree", "false"},
                                    {"var-city", ""},
                                    {"var-price_min", "10"},
                                    {"var-price_max", "12.5"}}));
    EXPECT_EQ(children[0]->attributes.get("_name-scope"), "local");
    EXPECT_EQ(children[0]->attributes.get("_name-initial"), "a@b.c");
    EXPECT_EQ(children[1]->children[0]->attributes.get("_name-initial"), "false");
    EXPECT_FALSE(children[2]->attributes.contains("_name-scope")) << "a control bound to its own name keeps it";
    EXPECT_EQ(children[3]->attributes.get("_name-initial"), "") << "another reference starts empty";
    EXPECT_FALSE(children[4]->attributes.contains("_name-scope")) << "a declared global stays global";
    EXPECT_EQ(children[5]->attributes.get("_name-scope"), "local");
    EXPECT_FALSE(children[5]->attributes.contains("_name-initial"));
    EXPECT_EQ(children[6], plain) << "untouched records are shared";
    EXPECT_FALSE(form->children[0]->attributes.contains("_name-scope")) << "the parsed records stay as they were";
}

// An icon's name is its glyph: it names no control, so it neither makes a scope nor empties the
// variable of a field of the same name beside it.
TEST_F(FormNamingTest, AnIconsNameIsItsGlyphNotAControl) {
    auto icon = el("icon", {{"name", "search"}});
    ASSERT_FALSE(hasNamedDescendants({el("row", {}, {icon})}));
    auto form = el("form", {{"id", "find"}}, {el("input", {{"name", "search"}, {"value", "tea"}}), icon});
    TagAttributes scope = form->attributes;
    auto children = scopeNamedDescendants(scope, form->children);
    EXPECT_EQ(scope.get("var-search"), "tea");
    EXPECT_EQ(children[1], icon) << "the icon is left as it was";
}

TEST_F(FormNamingTest, InitialValuesAndOptions) {
    auto option = [](TagAttributes attributes, std::string text = {}) {
        return el("option", std::move(attributes),
                  text.empty() ? std::vector<TagDataPtr>{} : std::vector{TagData::plainText(text)});
    };
    struct Row {
        TagDataPtr record;
        std::string expected;
    };
    const Row rows[] = {
        {el("switch", {{"checked", "true"}}), "true"},
        {el("checkbox"), "false"},
        {el("slider"), "50"},
        {el("colour-picker"), "#000000"},
        {el("select", {}, {option({{"value", "a"}}), option({{"value", "b"}, {"selected", "true"}})}), "b"},
        {el("select", {}, {option({{"value", "a"}})}), ""},
        {el("radio-group", {}, {el("radio", {{"value", "x"}, {"checked", "true"}})}), "x"},
        {el("segmented-button", {}, {el("segment", {{"value", "y"}, {"checked", "true"}})}), ""},
        {el("date-picker", {{"value", "2024-01-02"}}), "2024-01-02"},
        {el("file-picker", {{"value", "ignored"}}), ""},
        {el("range-slider", {{"min", "0"}, {"max", "1"}, {"end", "0.3333"}}), "0-0.333"},
        {el("canvas", {{"value", "x"}}), ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(initialValueForFormTag(row.record->tag, row.record->attributes, *row.record), row.expected)
            << row.record->dump();

    EXPECT_EQ(optionsForFormTag({option({{"label", "Red"}, {"value", "r"}}), option({}, " Blue "), el("p", {}, {}),
                                 el("item", {{"text", "Green"}})}),
              R"([["r","Red"],["Blue","Blue"],["Green","Green"]])");
    EXPECT_EQ(optionsForFormTag({}), "[]");
    // A label that is not UTF-8 is written with replacement characters instead of stopping the build.
    EXPECT_EQ(optionsForFormTag({option({{"label", "bad \xff"}})}), "[[\"bad \xEF\xBF\xBD\",\"bad \xEF\xBF\xBD\"]]");
}

TEST_F(FormNamingTest, RangeSliderBoundsAndPlainNumbers) {
    EXPECT_EQ(rangeSliderStartEnd({{"min", "10"}, {"max", "20"}}),
              std::make_pair(std::string("10"), std::string("20")));
    EXPECT_EQ(rangeSliderStartEnd({{"min", "x"}, {"end", "500"}}),
              std::make_pair(std::string("0"), std::string("100")));
    EXPECT_EQ(rangeSliderFields("Price", {{"start", "7"}}),
              (std::map<std::string, std::string>{{"price_max", "100"}, {"price_min", "7"}}));

    EXPECT_EQ(plainNumber(1.00004), "1");
    EXPECT_EQ(plainNumber(2.99995), "3");
    EXPECT_EQ(plainNumber(1.0004), "1.0");
    EXPECT_EQ(plainNumber(2.5), "2.5");
    EXPECT_EQ(plainNumber(1.0 / 3), "0.333");
    EXPECT_EQ(plainNumber(-0.25), "-0.25");
    EXPECT_EQ(plainNumber(NAN), "NaN");
    EXPECT_EQ(plainNumber(-INFINITY), "-Infinity");
}

TEST_F(FormNamingTest, ReferencesInStyleStrings) {
    EXPECT_EQ(bindingVarName("  $User.Name "), "user.name");
    EXPECT_EQ(bindingVarName("#Slider1"), "slider1");
    EXPECT_EQ(bindingVarName("$a b"), std::nullopt);
    EXPECT_TRUE(styleHasVarRef("bg-$color"));
    EXPECT_TRUE(styleHasVarRef("w-#slider-1.value"));
    EXPECT_FALSE(styleHasVarRef("#fff p-4"));
    // The check answers as the pattern does, colours, names beyond ASCII and all.
    const std::vector<std::string> pieces = {"$", "#", "a",   "Z",   "_",        "1",   "-",
                                             ".", " ", "fff", "bg-", "\xC3\xA9", "\xFF"};
    std::uint32_t seed = 7;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        for (int count = 1 + static_cast<int>(seed % 9); count > 0; --count) {
            seed = seed * 1664525u + 1013904223u;
            text += pieces[(seed >> 8) % pieces.size()];
        }
        EXPECT_EQ(styleHasVarRef(text), styleVarRefPattern().contains(text)) << text;
    }

    std::string style = "bg-$Color w-#Vol-Knob.value";
    std::vector<std::string> names;
    for (const auto& match : styleVarRefPattern().findAll(style)) names.push_back(styleVarRefName(style, match));
    EXPECT_EQ(names, (std::vector<std::string>{"color", "vol-knob.value"}));

    std::string kept = protectStyleTemplates("p-4 w-@{ $n * 2 }\tbg-@{\t$c }");
    EXPECT_EQ(kept, "p-4 w-@{\u2063$n\u2063*\u20632\u2063}\tbg-@{\u2063$c\u2063}");
    EXPECT_EQ(unprotectStyleTemplates(kept), "p-4 w-@{ $n * 2 }\tbg-@{ $c }");
    EXPECT_EQ(protectStyleTemplates("p-4  m-2"), "p-4  m-2");
}

TEST_F(FormNamingTest, LongestReferenceKeepsTheRestOfTheText) {
    std::map<std::string, RyxVariablePtr, std::less<>> vars{
        {"user", std::make_shared<RyxVariable>(base::Value::map({{"address", base::Value::map({{"city", "Oslo"}})}}))},
        {"count", std::make_shared<RyxVariable>(7)},
        {"name", std::make_shared<RyxVariable>("Ada")},
    };
    // Like a frame lookup: exact names, and path notifiers over any dotted name with a known head.
    auto lookup = [&vars](std::string_view name) -> RyxVariablePtr {
        if (auto found = vars.find(name); found != vars.end()) return found->second;
        auto dot = name.find('.');
        auto head = vars.find(name.substr(0, dot));
        if (dot == std::string_view::npos || head == vars.end()) return nullptr;
        return std::make_shared<PathNotifier>(head->second, splitRyxPath(name.substr(dot + 1)));
    };
    auto city = longestVarRef("user.address.city", lookup);
    ASSERT_TRUE(city);
    EXPECT_EQ(city->variable->value(), base::Value("Oslo"));
    EXPECT_EQ(city->rest, "");
    auto count = longestVarRef("count.5", lookup);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->variable, vars["count"]);
    EXPECT_EQ(count->rest, ".5");
    auto sentence = longestVarRef("name.", lookup);
    ASSERT_TRUE(sentence);
    EXPECT_EQ(sentence->variable, vars["name"]);
    EXPECT_EQ(sentence->rest, ".");
    EXPECT_FALSE(longestVarRef("nobody.here", lookup));
}

TEST_F(FormNamingTest, ChangeScopeNotifiesOnlyWhenSomethingIsNew) {
    auto callback = std::make_shared<const TalvoChangeScope::ChangeCallback>([](auto, auto&, auto&) {});
    auto variable = std::make_shared<RyxVariable>(true);
    auto scope = [&](RyxVariablePtr bound) {
        return TalvoChangeScope({.onChange = callback, .boundVar = std::move(bound)});
    };
    auto old = scope(variable);
    EXPECT_FALSE(scope(variable).updateShouldNotify(old));
    EXPECT_TRUE(scope(std::make_shared<RyxVariable>(true)).updateShouldNotify(old));
    auto otherCallback = TalvoChangeScope(
        {.onChange = std::make_shared<const TalvoChangeScope::ChangeCallback>(*callback), .boundVar = variable});
    EXPECT_TRUE(otherCallback.updateShouldNotify(old));
}

} // namespace
} // namespace talvoapps
