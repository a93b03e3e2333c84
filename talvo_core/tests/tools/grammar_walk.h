#pragma once

// A reader of the part of GBNF the writer's grammar is written in, and a seeded random walk over
// it, for tests that draw texts from a grammar and judge each.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace talvo_core::grammar_walk {

// The part of GBNF the writer's grammar is written in: rules of alternatives of sequences of
// literals, character classes, rule names and groups, each with an optional "*", "+" or "?".
struct GrammarItem;
using GrammarSequence = std::vector<GrammarItem>;
using GrammarAlternatives = std::vector<GrammarSequence>;

struct GrammarItem {
    enum class Kind { literal, charClass, rule, group } kind = Kind::literal;
    std::string text;                           // a literal's text, a rule's name
    std::vector<std::pair<char, char>> ranges;  // a class's ranges
    bool negated = false;                       // a class of [^…]
    std::shared_ptr<GrammarAlternatives> group; // a group's alternatives
    char repeat = 0;                            // '*', '+', '?' or none
};

class GrammarReader {
public:
    explicit GrammarReader(std::string text) : text_(std::move(text)) {}

    std::map<std::string, GrammarAlternatives> rules() {
        std::map<std::string, GrammarAlternatives> out;
        while (true) {
            skipSpace(true);
            if (at_ >= text_.size()) break;
            const std::string name = word();
            skipSpace(false);
            EXPECT_EQ(text_.compare(at_, 3, "::="), 0) << "after " << name;
            at_ += 3;
            out[name] = alternatives(false);
        }
        return out;
    }

private:
    void skipSpace(bool newlines) {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == ' ' || c == '\t' || (newlines && c == '\n')) {
                ++at_;
            } else {
                break;
            }
        }
    }
    std::string word() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '-')) ++at_;
        return text_.substr(start, at_ - start);
    }
    char escaped() {
        char c = text_[at_++];
        if (c != '\\') return c;
        c = text_[at_++];
        return c == 'n' ? '\n' : c == 't' ? '\t' : c;
    }
    GrammarAlternatives alternatives(bool inGroup) {
        GrammarAlternatives out(1);
        while (true) {
            skipSpace(inGroup);
            if (at_ >= text_.size() || text_[at_] == '\n') break;
            const char c = text_[at_];
            if (c == ')') {
                ++at_;
                break;
            }
            if (c == '|') {
                ++at_;
                out.emplace_back();
                continue;
            }
            GrammarItem item;
            if (c == '"') {
                ++at_;
                while (text_[at_] != '"') item.text += escaped();
                ++at_;
            } else if (c == '[') {
                item.kind = GrammarItem::Kind::charClass;
                ++at_;
                if (text_[at_] == '^') {
                    item.negated = true;
                    ++at_;
                }
                while (text_[at_] != ']') {
                    const char first = escaped();
                    char last = first;
                    if (text_[at_] == '-' && text_[at_ + 1] != ']') {
                        ++at_;
                        last = escaped();
                    }
                    item.ranges.emplace_back(first, last);
                }
                ++at_;
            } else if (c == '(') {
                ++at_;
                item.kind = GrammarItem::Kind::group;
                item.group = std::make_shared<GrammarAlternatives>(alternatives(true));
            } else {
                item.kind = GrammarItem::Kind::rule;
                item.text = word();
                EXPECT_FALSE(item.text.empty()) << "at " << text_.substr(at_, 20);
                if (item.text.empty()) return out;
            }
            if (at_ < text_.size() && (text_[at_] == '*' || text_[at_] == '+' || text_[at_] == '?'))
                item.repeat = text_[at_++];
            out.back().push_back(std::move(item));
        }
        return out;
    }

    std::string text_;
    std::size_t at_ = 0;
};

// A random walk over the rules: past `kDeepest` nested rules every repetition takes its fewest.
class GrammarWalk {
public:
    GrammarWalk(const std::map<std::string, GrammarAlternatives>& rules, unsigned seed)
        : rules_(rules), random_(seed) {}

    std::string text() {
        std::string out;
        rule("root", 0, out);
        return out;
    }

private:
    static constexpr int kDeepest = 24;

    void rule(const std::string& name, int depth, std::string& out) {
        const auto found = rules_.find(name);
        ASSERT_NE(found, rules_.end()) << "no rule " << name;
        alternatives(found->second, depth + 1, out);
    }
    void alternatives(const GrammarAlternatives& choices, int depth, std::string& out) {
        const GrammarSequence& chosen = choices[pick(choices.size())];
        for (const GrammarItem& item : chosen) {
            std::size_t times = 1;
            const bool deep = depth > kDeepest;
            if (item.repeat == '?') times = deep ? 0 : pick(2);
            if (item.repeat == '*') times = deep ? 0 : pick(4);
            if (item.repeat == '+') times = deep ? 1 : 1 + pick(3);
            for (std::size_t i = 0; i < times; ++i) one(item, depth, out);
        }
    }
    void one(const GrammarItem& item, int depth, std::string& out) {
        switch (item.kind) {
        case GrammarItem::Kind::literal: out += item.text; break;
        case GrammarItem::Kind::rule: rule(item.text, depth, out); break;
        case GrammarItem::Kind::group: alternatives(*item.group, depth, out); break;
        case GrammarItem::Kind::charClass: {
            static const std::string kDrawn = "abcdefgxyzABC019 -_.";
            std::string allowed;
            for (char c : item.negated ? kDrawn : std::string()) {
                bool in = false;
                for (const auto& [first, last] : item.ranges) in = in || (c >= first && c <= last);
                if (!in) allowed += c;
            }
            if (!item.negated)
                for (const auto& [first, last] : item.ranges)
                    allowed += static_cast<char>(first + pick(last - first + 1));
            out += allowed[pick(allowed.size())];
            break;
        }
        }
    }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

    const std::map<std::string, GrammarAlternatives>& rules_;
    std::mt19937 random_;
};

} // namespace talvo_core::grammar_walk
