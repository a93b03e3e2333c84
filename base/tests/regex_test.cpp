#include "base/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

base::Regex compiled(std::string_view pattern, const base::RegexOptions& options = {}) {
    auto regex = base::Regex::compile(pattern, options);
    EXPECT_TRUE(regex.ok()) << pattern << ": " << (regex.ok() ? "" : regex.error().message);
    return std::move(regex.value());
}

TEST(Regex, SearchReportsByteOffsetsOfGroupsAndNames) {
    auto regex = compiled(R"((?<year>\d{4})-(\d\d)(x)?)");
    std::string text = "é 2024-05 end";
    auto match = regex.search(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->start(), 3u); // "é" is two bytes, then a space
    EXPECT_EQ(match->text(text), "2024-05");
    EXPECT_EQ(match->text(text, "year"), "2024");
    EXPECT_EQ(match->text(text, 2), "05");
    EXPECT_FALSE(match->group(3)); // optional group that did not take part
    EXPECT_FALSE(match->group("missing"));
    EXPECT_EQ(regex.captureCount(), 3u);
    ASSERT_EQ(regex.groupNames().size(), 1u);
    EXPECT_EQ(regex.groupNames()[0].second, 1u);
    EXPECT_FALSE(regex.search(text, 4)); // starts inside the match
    EXPECT_FALSE(regex.search(text, 100));
}

TEST(Regex, OptionsAndUnicodeModes) {
    struct Row {
        std::string pattern;
        base::RegexOptions options;
        std::string text;
        bool found;
    };
    const Row rows[] = {
        {"(?<=\\$)\\d+", {}, "cost $42", true}, // look-behind
        {"(?<!\\$)\\b\\d+", {}, "$42", false},
        {"ÉTÉ", {.caseInsensitive = true}, "un été chaud", true},
        {"^b$", {}, "a\nb\nc", false},
        {"^b$", {.multiline = true}, "a\nb\nc", true},
        {"a.b", {}, "a\nb", false},
        {"a.b", {.dotAll = true}, "a\nb", true},
        {"a b # comment", {.extended = true}, "ab", true},
        {"^\\w+$", {}, "naïve", true}, // \w is Unicode-aware
        {"^.$", {}, "😀", true},        // one code point, four bytes
        {"\\u00e9", {.javaScriptEscapes = true}, "é", true},
        {"\\u{1F600}", {.javaScriptEscapes = true}, "😀", true},
        {"b",
         {},
         "a\xFF"
         "b",
         true}, // invalid UTF-8 in the subject is skipped, not an error
    };
    for (const Row& row : rows)
        EXPECT_EQ(compiled(row.pattern, row.options).contains(row.text), row.found)
            << row.pattern << " on " << row.text;
}

TEST(Regex, EcmaScriptClassesAreAsciiWithEcmaScriptWhiteSpace) {
    struct Row {
        std::string pattern;
        std::string text;
        bool found;
    };
    const base::RegexOptions ecma{.ecmaScript = true};
    const Row rows[] = {
        {"^\\w+$", "naïve", false}, // \w is ASCII
        {"^\\w+$", "naive_1", true},
        {"^\\d$", "\u0663", false},    // an Arabic-Indic digit is no \d
        {"\\bber\\b", "Über", true},   // "Ü" is no word character, so a boundary stands before "b"
        {"^a\\sb$", "a\u00a0b", true}, // NBSP, BOM, line and paragraph separators are white space
        {"^a\\sb$", "a\ufeffb", true},
        {"^a\\sb$", "a\u2028b", true},
        {"^a\\sb$", "a\u0085b", false}, // NEL is not
        {"^a\\Sb$", "a\u00a0b", false},
        {"^a\\Sb$", "a😀b", true},
        {"^[\\s\\S]+$", "x\n\u00a0😀\u2029", true}, // any character
        {"^[^\\s]+$", "x\u3000", false},
        {"\\\\s", "\\s", true},   // an escaped backslash stays one
        {"b$", "ab\n", false},    // $ is the very end only
        {"ÉTÉ", "un été", false}, // case-sensitive unless asked
    };
    for (const Row& row : rows)
        EXPECT_EQ(compiled(row.pattern, ecma).contains(row.text), row.found) << row.pattern << " on " << row.text;
    EXPECT_TRUE(compiled("ÉTÉ", {.caseInsensitive = true, .ecmaScript = true}).contains("un été"));
    EXPECT_TRUE(compiled("b$", {.multiline = true, .ecmaScript = true}).contains("ab\nc"));
}

TEST(Regex, CatastrophicBacktrackingHitsTheLimitAndCountsAsNoMatch) {
    auto regex = compiled("^(a+)+$", {.matchLimit = 100'000});
    std::string evil(40, 'a');
    evil += '!';
    EXPECT_FALSE(regex.search(evil));
    EXPECT_FALSE(regex.matches(evil));
    EXPECT_TRUE(regex.matches("aaaa")); // the same compiled pattern still works afterwards

    auto nested = compiled("(?:(?:(?:a*)*)*)*b", {.depthLimit = 50});
    EXPECT_FALSE(nested.contains(std::string(30, 'a')));
}

TEST(Regex, CompileErrorsNameTheReasonAndOffset) {
    struct Row {
        std::string pattern;
        std::string messagePart;
    };
    const Row rows[] = {
        {"(abc", "missing closing parenthesis"},
        {"a{2,1}", "offset 5"},
        {"(?<=a+)b", "lookbehind"},
        {"[z-a]", "range out of order"},
    };
    for (const Row& row : rows) {
        auto regex = base::Regex::compile(row.pattern);
        ASSERT_FALSE(regex.ok()) << row.pattern;
        EXPECT_NE(regex.error().message.find(row.messagePart), std::string::npos) << regex.error().message;
        EXPECT_EQ(regex.error().message.rfind("The regular expression is not valid at offset ", 0), 0u);
    }
}

TEST(Regex, WholeTextMatchFindAllAndEmptyMatches) {
    auto digits = compiled("\\d+");
    EXPECT_TRUE(digits.matches("123"));
    EXPECT_FALSE(digits.matches("123a"));
    EXPECT_FALSE(digits.matches("a123"));

    std::string text = "a1é22😀333";
    std::vector<std::string> found;
    for (const auto& match : digits.findAll(text)) found.emplace_back(match.text(text));
    EXPECT_EQ(found, (std::vector<std::string>{"1", "22", "333"}));

    // Empty matches step over whole code points, never into the middle of one.
    auto empty = compiled("x*");
    std::vector<std::size_t> starts;
    for (const auto& match : empty.findAll("é😀x")) starts.push_back(match.start());
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, 2, 6, 7}));
}

TEST(Regex, ReplaceAllExpandsReferences) {
    struct Row {
        std::string pattern;
        std::string text;
        std::string replacement;
        std::string expected;
    };
    const Row rows[] = {
        {"(\\w+)@(\\w+)", "me@host you@there", "$2 at $1", "host at me there at you"},
        {"(?<word>\\w+)", "hi yo", "<${word}>", "<hi> <yo>"},
        {"(a)", "a", "$0$&$$${1}", "aa$a"},
        {"(a)", "a", "$2 ${nope} $x $", "$2 ${nope} $x $"}, // unknown references stay as written
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", "$11|$1", "k|a"},
        {"(a)", "a", "$10", "a0"}, // no group 10: group 1 then "0"
        {"(x)?y", "y", "[$1]", "[]"},
        {"", "ab", "-", "-a-b-"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(compiled(row.pattern).replaceAll(row.text, row.replacement), row.expected) << row.pattern;

    auto upper = compiled("[a-z]+");
    std::string result = upper.replaceAll("ab 12 cd", [](std::string_view subject, const base::RegexMatch& match) {
        std::string word(match.text(subject));
        for (char& c : word) c = static_cast<char>(c - 'a' + 'A');
        return word;
    });
    EXPECT_EQ(result, "AB 12 CD");
}

TEST(Regex, SplitMatchesTheUsualScriptSemantics) {
    struct Row {
        std::string pattern;
        std::string text;
        std::vector<std::string> pieces;
    };
    const Row rows[] = {
        {",", "a,b,,c", {"a", "b", "", "c"}},
        {",", ",a,", {"", "a", ""}},
        {"\\s*", "a b", {"a", "b"}},
        {"", "aé😀", {"a", "é", "😀"}},
        {",", "", {""}},
        {"", "", {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(compiled(row.pattern).split(row.text), row.pieces) << row.pattern << " on " << row.text;
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
    auto regex = compiled("(\\w+)=(\\d+)");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::string text = "k" + std::to_string(t) + "=" + std::to_string(i);
                auto match = regex.search(text);
                if (!match || match->text(text, 2) != std::to_string(i)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Matches share one buffer of offsets per thread: a pattern with many groups after one with few, and a
// match run from inside another's replacer, each keep their own groups.
TEST(Regex, GroupsSurviveManyGroupedPatternsAndNestedMatches) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "(.)";
    auto small = compiled("(a)(b)");
    auto large = compiled(many);
    const std::string text(40, 'x');
    ASSERT_TRUE(small.search("ab"));
    auto match = large.search(text + "yz");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->groupCount(), 41u);
    EXPECT_EQ(match->text(text, 40), "x");

    auto word = compiled("(\\w+)");
    auto digit = compiled("(\\d)");
    const std::string replaced = word.replaceAll("ab1 c2", [&](std::string_view subject, const base::RegexMatch& m) {
        const std::string inner(m.text(subject, 1));
        auto d = digit.search(inner);
        return std::string(m.text(subject, 1)) + ":" + (d ? std::string(d->text(inner, 1)) : "-");
    });
    EXPECT_EQ(replaced, "ab1:1 c2:2");
    EXPECT_TRUE(digit.matches("7"));
    EXPECT_FALSE(digit.matches("77"));
    EXPECT_TRUE(digit.contains("a7"));
}

TEST(Regex, DefaultRegexMatchesNothing) {
    base::Regex none;
    EXPECT_FALSE(none.contains(""));
    EXPECT_FALSE(none.matches("a"));
    EXPECT_EQ(none.replaceAll("abc", "x"), "abc");
    EXPECT_EQ(none.split("a,b"), std::vector<std::string>{"a,b"});
    EXPECT_EQ(base::RegexMatch().start(), 0u);
}

TEST(Regex, EscapeMakesTextLiteral) {
    std::string literal = "a.b*c(1)$é";
    auto regex = compiled(base::Regex::escape(literal));
    EXPECT_TRUE(regex.matches(literal));
    EXPECT_FALSE(regex.contains("aXb*c(1)$é"));
}

} // namespace
