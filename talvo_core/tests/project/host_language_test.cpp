#include "talvo_core/src/project/host_language.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvo_core {
namespace {

const HostLanguage& language(std::string_view id) {
    const HostLanguage* found = hostLanguageById(id);
    EXPECT_NE(found, nullptr) << id;
    return found ? *found : hostLanguages().front();
}

/// The parts of a split as "kind`text`", escapes with "=>replacement".
std::vector<std::string> parts(const HostSplit& split) {
    std::vector<std::string> out;
    for (const HostPart& part : split.parts()) {
        std::string item =
            std::string(toString(part.kind)) + "`" + split.source().substr(part.start, part.end - part.start) + "`";
        if (part.kind == HostPartKind::escape) item += "=>" + part.replacement;
        out.push_back(item);
    }
    return out;
}

/// The clashes as "start,end fix".
std::vector<std::string> clashes(const HostSplit& split) {
    std::vector<std::string> out;
    for (const HostClash& clash : split.clashes())
        out.push_back(std::to_string(clash.start) + "," + std::to_string(clash.end) + " " + clash.fix +
                      (clash.serious ? "" : " (notice)"));
    return out;
}

TEST(HostLanguage, TheTableHasEightLanguagesAndBladeHas133Directives) {
    std::vector<std::string> ids;
    for (const HostLanguage& language : hostLanguages()) ids.push_back(language.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"blade", "erb", "ejs", "twig", "jinja", "handlebars", "liquid", "gotmpl"}));
    ASSERT_TRUE(language("blade").directives);
    EXPECT_EQ(language("blade").directives->names.size(), 133u);
    EXPECT_EQ(hostLanguageById("Blade"), nullptr);
}

TEST(HostLanguage, IsFoundByFileNameOrTheAppsTemplateId) {
    struct Row {
        const char* path;
        std::optional<std::string_view> templateId;
        const char* id; // empty for none
    } rows[] = {
        {"views/home.blade.php", {}, "blade"},
        {"Page.HTML.ERB", {}, "erb"},
        {"C:\\site\\x.ryx.twig", {}, "twig"},
        {"index.html", {}, ""},
        {"index.html", "twig", "twig"},
        {"index.htm", "jinja", "jinja"},
        {"index.html", "nope", ""},
        {"index.php", "twig", ""},
        {"page.gohtml", {}, "gotmpl"},
    };
    for (const Row& row : rows) {
        const HostLanguage* found = hostLanguageOf(row.path, row.templateId);
        EXPECT_EQ(found ? found->id : "", row.id) << row.path;
    }
}

TEST(HostLanguage, BladeSplitsExpressionsEscapesAndDirectives) {
    struct Row {
        const char* text;
        std::vector<std::string> parts;
        const char* ryx;
        std::vector<std::string> clashes;
    } rows[] = {
        {"{{ $title }}", {"expr`{{ $title }}`"}, "xxxxxxxxxxxx", {}},
        {"@{{ x }}", {"escape`@{{`=>{{", "ryx` x }}`"}, "{{ x }}", {}},
        {"<@@foreach>", {"ryx`<`", "escape`@@`=>@", "ryx`foreach>`"}, "<@foreach>", {}},
        {"<@foreach x>", {"ryx`<`", "code`@foreach`", "ryx` x>`"}, "<         x>", {"0,9 <@@foreach"}},
        {"</@foreach>", {"ryx`</`", "code`@foreach`", "ryx`>`"}, "</        >", {"0,10 </@@foreach"}},
        {"<b @show=\"1\">", {"ryx`<b `", "code`@show`", "ryx`=\"1\">`"}, "<b      =\"1\">", {"3,8 @@show"}},
        {"@@show=", {"escape`@@`=>@", "ryx`show=`"}, "@show=", {"0,6 @@@show (notice)"}},
        {"@@@show", {"ryx`@`", "escape`@@`=>@", "ryx`show`"}, "@@show", {}},
        {"@verbatim <x/> @endverbatim!",
         {"code`@verbatim`", "ryx` <x/> `", "code`@endverbatim`", "ryx`!`"},
         "          <x/>             !",
         {}},
        {"@php $a = 1; @endphp<p>", {"code`@php $a = 1; @endphp`", "ryx`<p>`"}, "                    <p>", {}},
        {"@php($a = 1)<p>", {"code`@php($a = 1)`", "ryx`<p>`"}, "            <p>", {}},
        {"x@if y", {"ryx`x@if y`"}, "x@if y", {}},
        {"@include('a)b') <p>", {"code`@include('a)b')`", "ryx` <p>`"}, "                <p>", {}},
        {"{{-- note\n--}}<p>", {"comment`{{-- note\n--}}`", "ryx`<p>`"}, "         \n    <p>", {}},
        {"<p>\n{{ $a", {"ryx`<p>\n`", "expr`{{ $a`"}, "<p>\nxxxxx", {}},
    };
    for (const Row& row : rows) {
        HostSplit split = language("blade").split(row.text);
        EXPECT_EQ(parts(split), row.parts) << row.text;
        EXPECT_EQ(split.ryx(), row.ryx) << row.text;
        EXPECT_EQ(clashes(split), row.clashes) << row.text;
    }
}

TEST(HostLanguage, BladeClashesSayWhatTheHostDoes) {
    HostSplit split = language("blade").split("<@if x>");
    ASSERT_EQ(split.clashes().size(), 1u);
    EXPECT_EQ(split.clashes()[0].message, "Blade reads <@if as its own @if directive, so the app never gets it.");
    split = language("blade").split("@@show");
    ASSERT_EQ(split.clashes().size(), 1u);
    EXPECT_FALSE(split.clashes()[0].hint);
}

TEST(HostLanguage, OtherLanguagesSplitByTheirDelimitersAndBlocks) {
    struct Row {
        const char* id;
        const char* text;
        std::vector<std::string> parts;
        std::vector<std::string> clashes;
    } rows[] = {
        {"twig", "@{# x #}", {"ryx`@`", "comment`{# x #}`"}, {"0,3 {{ '@{#' }}"}},
        {"twig", "{{ '@{#' }}a", {"escape`{{ '@{#' }}`=>@{#", "ryx`a`"}, {}},
        {"twig",
         "{% verbatim %}{{x}}{% endverbatim %}",
         {"code`{% verbatim %}`", "ryx`{{x}}`", "code`{% endverbatim %}`"},
         {}},
        {"jinja",
         "{% comment %}<p>{% endcomment %}",
         {"code`{% comment %}`", "comment`<p>`", "code`{% endcomment %}`"},
         {}},
        {"handlebars",
         "{{{{raw}}}} {{x}} {{{{/raw}}}}",
         {"code`{{{{raw}}}}`", "ryx` {{x}} `", "code`{{{{/raw}}}}`"},
         {}},
        {"handlebars", "{{#if a}}{{b}}{{/if}}", {"code`{{#if a}}`", "expr`{{b}}`", "code`{{/if}}`"}, {}},
        {"erb", "<%# c %><%= a %><%% x", {"comment`<%# c %>`", "expr`<%= a %>`", "escape`<%%`=><%", "ryx` x`"}, {}},
        {"gotmpl",
         "{{ if .A }}{{ .B }}{{- range .C }}",
         {"code`{{ if .A }}`", "expr`{{ .B }}`", "code`{{- range .C }}`"},
         {}},
        {"gotmpl", "<a href=\"{{.URL}}\">", {"ryx`<a href=\"`", "expr`{{.URL}}`", "ryx`\">`"}, {"9,17 "}},
        {"gotmpl", "<a href=\"/p/{{.ID}}\">", {"ryx`<a href=\"/p/`", "expr`{{.ID}}`", "ryx`\">`"}, {}},
        {"gotmpl",
         "<div style=\"color:{{.C}}\">",
         {"ryx`<div style=\"color:`", "expr`{{.C}}`", "ryx`\">`"},
         {"18,24 "}},
        {"gotmpl", "<p>{{.X}}</p>", {"ryx`<p>`", "expr`{{.X}}`", "ryx`</p>`"}, {}},
        {"gotmpl",
         "<a href=\"{{ if .A }}{{.U}}\">",
         {"ryx`<a href=\"`", "code`{{ if .A }}`", "expr`{{.U}}`", "ryx`\">`"},
         {"20,26 "}},
        {"liquid", "{% raw %}{{ x }}{% endraw %}", {"code`{% raw %}`", "ryx`{{ x }}`", "code`{% endraw %}`"}, {}},
    };
    for (const Row& row : rows) {
        HostSplit split = language(row.id).split(row.text);
        EXPECT_EQ(parts(split), row.parts) << row.id << ": " << row.text;
        EXPECT_EQ(clashes(split), row.clashes) << row.id << ": " << row.text;
    }
    HostSplit go = language("gotmpl").split("<a href=\"{{.URL}}\">");
    EXPECT_EQ(go.clashes()[0].message,
              "Go's html/template escapes {{…}} in href= as a URL: a value it does not trust (fetch:/x, #db…) reaches "
              "the app as #ZgotmplZ.");
    HostSplit twig = language("twig").split("@{# x #}");
    EXPECT_EQ(twig.clashes()[0].message,
              "Twig reads {# as the start of a comment, so RYX's @{#…} and what follows it never reach the app.");
}

TEST(HostLanguage, PlainAndEmptyTemplatesProjectToThemselves) {
    HostSplit plain = language("blade").split("<p>Hi</p>");
    EXPECT_EQ(parts(plain), (std::vector<std::string>{"ryx`<p>Hi</p>`"}));
    EXPECT_EQ(plain.ryx(), "<p>Hi</p>");
    HostSplit empty = language("blade").split("");
    EXPECT_TRUE(empty.parts().empty());
    EXPECT_EQ(empty.ryx(), "");
    EXPECT_EQ(empty.toSource(3), 3u);
}

TEST(HostLanguage, OffsetsCountUtf16AndMapBack) {
    // "é" is one UTF-16 unit in two bytes, "😀" two units in four bytes.
    HostSplit split = language("blade").split("é{{ '😀' }}@{{b");
    ASSERT_EQ(split.parts().size(), 4u);
    EXPECT_EQ(split.parts()[1].toString(), "expr[1,11)");
    EXPECT_EQ(split.parts()[2].toString(), "escape[11,14)");
    EXPECT_EQ(split.ryx(), "éxxxxxxxxxx{{b");
    EXPECT_EQ(split.offsets(), (std::vector<std::size_t>{0, 1, 11, 13}));
    EXPECT_EQ(split.toSource(13), 14u);
    // Inside an escape the markup is aligned with the escape's end, never outside it.
    EXPECT_EQ(split.toSource(11), 12u);
    EXPECT_EQ(split.toSource(12), 13u);
    EXPECT_TRUE(split.touchesHost(0, 1));
    EXPECT_FALSE(split.touchesHost(11, 13));
    EXPECT_TRUE(split.problemIsHost(0));
    EXPECT_FALSE(split.problemIsHost(12));
}

} // namespace
} // namespace talvo_core
