#include "talvoapps/src/controls/language/ryx_event_data.h"

#include "talvoapps/src/controls/language/ryx_expression.h"

#include "base/regex.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace talvoapps {
namespace {

TEST(EventData, KeysIgnoreCaseAndReferencesEndAtTheWord) {
    RyxEventData data;
    data.setEventData(base::ValueMap{{"VALUE", 3}, {"valuex", "x"}});
    EXPECT_EQ(data.getEventData("value"), base::Value(3));
    EXPECT_EQ(data.getEventData("Value"), base::Value(3));
    EXPECT_EQ(data.resolveEventVars("$event.VALUE/$event.value/$event.valuex"), "3/3/x");
    EXPECT_EQ(data.resolveEventVars("$EVENT.value"), "3");
    EXPECT_TRUE(data.getEventData("missing").isNone());
}

TEST(EventData, DottedKeysMatchWholeBeforeTheWord) {
    RyxEventData plain;
    plain.setEventData("file", "F");
    EXPECT_EQ(plain.resolveEventVars("$event.file.name"), "F.name") << "without the dotted key";
    EXPECT_EQ(plain.eventRefPattern(), RyxEventData::plainEventRef);

    RyxEventData dotted;
    dotted.setEventData("file", "F");
    dotted.setEventData("file.name", "a.txt");
    dotted.setEventData("file.name.ext", "txt");
    EXPECT_EQ(dotted.resolveEventVars("$event.file.name"), "a.txt");
    EXPECT_EQ(dotted.resolveEventVars("$event.File.Name.ext!"), "txt!");
    EXPECT_EQ(dotted.resolveEventVars("$event.file.names"), "F.names") << "a key must not run on into a word";
    EXPECT_EQ(dotted.eventRefPattern(), R"(\$event\.(file\.name\.ext|file\.name|\w+)(?!\w))");

    // The pattern text finds what the matcher finds.
    auto pattern = base::Regex::compile(dotted.eventRefPattern(), {.caseInsensitive = true});
    ASSERT_TRUE(pattern.ok());
    auto match = pattern.value().search("x $event.file.name y");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->text("x $event.file.name y", 1), "file.name");
}

TEST(EventData, ResolveEventVarsWritesNumbersAndQuotesTexts) {
    RyxEventData data;
    data.setEventData(base::ValueMap{
        {"real", 2.25},
        {"whole", 3.0},
        {"small", 0.04},
        {"words", "hello world"},
        {"digits", "42"},
        {"unit", "3.5 kg"},
        {"quote", "it's a-b"},
        {"list", "[1, 2]"},
        {"quoted", "'x y'"},
        {"nothing", base::Value()},
    });
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"$n = $event.real", "$n = 2.3"},
        {"$n = $event.whole", "$n = 3"},
        {"$n = $event.small", "$n = 0.0"},
        {"$n = $event.none", "$n = "},
        {"$n = $event.nothing; $m = 1", "$n = ; $m = 1"},
        {"$msg = $event.words", "$msg = 'hello world'"},
        {"$msg = $event.words ; go:/x", "$msg = 'hello world' ; go:/x"},
        {"$msg = $event.digits", "$msg = 42"},
        {"$msg = $event.unit", "$msg = '3.5 kg'"},
        {"$msg = $event.quote", R"($msg = 'it\'s a-b')"},
        {"$msg = $event.list", "$msg = [1, 2]"},
        {"$msg = $event.quoted", "$msg = 'x y'"},
        {"$n = $event.words + 1", "$n = hello world + 1"},
        {"$ok = $x == $event.words", "$ok = $x == hello world"},
        {"$ok = $x >= $event.words", "$ok = $x >= hello world"},
        {"say:$event.words", "say:hello world"},
    };
    for (const Case& c : cases) EXPECT_EQ(data.resolveEventVars(c.text), c.expected) << c.text;
}

TEST(EventData, FileProperties) {
    EXPECT_EQ(RyxEventData::filePropertyToEventKey("path"), "value");
    EXPECT_EQ(RyxEventData::filePropertyToEventKey("Name"), "filename");
    EXPECT_EQ(RyxEventData::filePropertyToEventKey("size"), "size");

    RyxEventData data;
    data.setEventData(base::ValueMap{{"value", "/tmp/a.png"}, {"filename", "a.png"}});
    auto none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(data.resolveReferences("$file.path|$event.value|$file.name", none), "/tmp/a.png|/tmp/a.png|a.png");
}

// A value written into a statement is data: references, separators and quotes inside it are
// never read again.
TEST(EventData, ResolveReferencesReadsNothingItInserted) {
    RyxEventData data;
    data.setEventData(base::ValueMap{{"value", "$secret"}, {"pair", "a=1,b=$x"}});
    std::map<std::string, std::string, std::less<>> vars{{"secret", "S"}, {"x", "X"}, {"name", "$secret; $x++"}};
    auto lookup = [&vars](std::string_view name) -> std::optional<std::string> {
        auto found = vars.find(name);
        if (found == vars.end()) return std::nullopt;
        return found->second;
    };
    EXPECT_EQ(data.resolveReferences("go:/$event.value/$x", lookup), "go:/$secret/X");
    EXPECT_EQ(data.resolveReferences("#db.note.create:title=$event.pair", lookup), "#db.note.create:title=a=1,b=$x");
    EXPECT_EQ(data.resolveReferences("say:$Name", lookup), "say:$secret; $x++");
    EXPECT_EQ(data.resolveReferences("$unknown.ref stays", lookup), "$unknown.ref stays");
    EXPECT_EQ(data.resolveReferences("$n = $event.value", lookup, RyxEventData::EventText::value), "$n = $secret");
}

} // namespace
} // namespace talvoapps
