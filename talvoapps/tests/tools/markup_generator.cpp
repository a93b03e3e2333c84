// The writer of random documents from the tag table: an element at a time, depth first, each
// choice read from the input's bytes.

#include "talvoapps/tests/tools/markup_generator.h"

#include "talvoapps/src/tags/tag_spec.h"

#include <algorithm>
#include <span>
#include <vector>

namespace talvoapps {

std::size_t MarkupChoices::below(std::size_t count) {
    if (count <= 1) return 0;
    std::size_t value = 0;
    // One byte for small counts, two for the tag table.
    const int bytes = count > 256 ? 2 : 1;
    for (int i = 0; i < bytes; ++i) value = value << 8 | (at_ < size_ ? data_[at_++] : 0);
    return value % count;
}

namespace {

using Words = std::span<const std::string_view>;

constexpr std::string_view kTexts[] = {"",       "x",     "Same",     "$v",      "{{$v}}",           "\"q\"",
                                       "é 漢 😀", "&amp;", "#a.value", "{{1/0}}", "$missing.deep[3]", "   ",
                                       "-",      "0",     "true"};
constexpr std::string_view kNumbers[] = {"0",   "-1",         "1e308",        "-1e308", "NaN",   "inf",
                                         "3.5", "",           "999999999999", "abc",    "$n",    "1/0",
                                         "-0",  "2147483648", "1,2",          "0x10",   "1e-320"};
constexpr std::string_view kBooleans[] = {"true", "false", "", "maybe", "$b", "0", "1"};
constexpr std::string_view kColors[] = {
    "red",         "#zz",  "#12345678",           "",         "rgb(300,-1,2)",      "$c",
    "transparent", "#f00", "hsl(999, -5%, 200%)", "blue-500", "dark:red hover:blue"};
constexpr std::string_view kExpressions[] = {
    "$v + 1",    "1/0",         "$missing.x",       "(((",           "true",      "$n > 2", "",
    "$v ?? 'x'", "i in 1 to 3", "i in 1 to 100000", "item in $list", "$list[99]", "[1,2,3]"};
constexpr std::string_view kUrls[] = {"t.wav",
                                      "v.mp4",
                                      "http://127.0.0.1:9/x",
                                      "",
                                      "../../x",
                                      "data:,x",
                                      "p.png",
                                      "https://127.0.0.1:9/tile/{z}/{x}/{y}.png",
                                      "%zz",
                                      "file:///x"};
constexpr std::string_view kActions[] = {
    "$v = $v + 1", "#a.play",       "#b.seek(-5)",           "((", "", "$d = '30,60'",
    "#a.focus",    "navigate('x')", "$list = [1, 'a', null]"};
constexpr std::string_view kStyles[] = {
    "h-200",      "p-4 bg-red-500", "w-[-1px]",     "",       "flex-1 grid-cols-0",
    "text-[0px]", "h-[1e9px]",      "rounded-full", "hidden", "absolute top-[-9e9px]",
    "opacity-0",  "gap-[NaN]"};
constexpr std::string_view kIds[] = {"a", "b", "a", "c"};
constexpr std::string_view kOtherAttributes[] = {"id",  "style", "class",  "name",   "value",   "data", "src",
                                                 "key", "width", "height", "hidden", "onclick", "x-odd"};

class Writer {
public:
    Writer(MarkupChoices& choices, const MarkupGeneratorLimits& limits) : choices_(choices), limits_(limits) {
        for (const TagSpec& tag : TagSpec::all()) tags_.push_back(&tag);
    }

    std::string document() {
        out_ = "<app><screen><main>";
        children(1);
        out_ += "</main></screen></app>";
        return std::move(out_);
    }

private:
    std::string_view pick(Words words) { return words[choices_.below(words.size())]; }

    /// Writes `text` inside double quotes or a text node: markup characters escaped, so the odd
    /// values arrive as values.
    void escaped(std::string_view text) {
        for (char c : text) {
            switch (c) {
            case '<': out_ += "&lt;"; break;
            case '"': out_ += "&quot;"; break;
            default: out_ += c;
            }
        }
    }

    std::string_view valueOf(const AttrSpec& attribute) {
        if (choices_.chance(6)) return pick(kTexts);
        switch (attribute.type) {
        case AttrType::number: return pick(kNumbers);
        case AttrType::boolean: return pick(kBooleans);
        case AttrType::enumeration:
            if (!attribute.values.empty() && !choices_.chance(4)) return pick(attribute.values);
            return pick(kTexts);
        case AttrType::color: return pick(kColors);
        case AttrType::expression: return pick(kExpressions);
        case AttrType::url: return pick(kUrls);
        case AttrType::action: return pick(kActions);
        case AttrType::style: return pick(kStyles);
        case AttrType::string: break;
        }
        if (attribute.defaultValue && choices_.chance(3)) return *attribute.defaultValue;
        return pick(kTexts);
    }

    void attribute(std::string_view name, std::string_view value) {
        out_ += ' ';
        out_ += name;
        out_ += "=\"";
        if (choices_.chance(40)) longText('w', 2000); // a long value
        escaped(value);
        out_ += '"';
    }

    void attributes(const TagSpec& tag) {
        // Most of the tag's own attributes, some under an alias, then a few any element may take.
        for (const AttrSpec& spec : tag.attributes) {
            if (choices_.chance(3) || spec.name == "tile-url") continue;
            std::string_view name = spec.name;
            if (!spec.aliases.empty() && choices_.chance(3)) name = pick(spec.aliases);
            attribute(name, valueOf(spec));
        }
        for (std::size_t n = choices_.below(3); n > 0; --n) {
            std::string_view name = pick(kOtherAttributes);
            if (name == "id") attribute(name, pick(kIds));
            else if (name == "style" || name == "class") attribute(name, pick(kStyles));
            else attribute(name, choices_.chance(2) ? pick(kTexts) : pick(kNumbers));
        }
    }

    void text() {
        escaped(pick(kTexts));
        if (choices_.chance(30)) longText('y', 5000);
    }

    /// `size` bytes of words, now and then one word of all of them. A word wider than the line is
    /// broken between its letters, which costs the text layout time in the square of the word's
    /// length, so the unbroken one is rarer and shorter: it still spans several lines.
    void longText(char letter, std::size_t size) {
        if (choices_.chance(8)) {
            out_.append(std::min<std::size_t>(size, 600), letter);
            return;
        }
        for (std::size_t at = 0; at < size; at += 8) out_.append(7, letter) += ' ';
    }

    void element(std::size_t depth) {
        const TagSpec& tag = *tags_[choices_.below(tags_.size())];
        std::string_view name = tag.name;
        if (!tag.aliases.empty() && choices_.chance(3)) name = pick(tag.aliases);
        ++written_;
        out_ += '<';
        out_ += name;
        // A map asks its tiles of the loopback interface, never of the public tile server.
        if (tag.name == "map") out_ += " tile-url=\"http://127.0.0.1:9/{z}/{x}/{y}.png\"";
        attributes(tag);
        if (choices_.chance(3)) {
            out_ += "/>";
            return;
        }
        out_ += '>';
        children(depth + 1);
        out_ += "</";
        out_ += name;
        out_ += '>';
    }

    bool full() const { return written_ >= limits_.elements || out_.size() >= limits_.bytes; }

    void children(std::size_t depth) {
        if (depth >= limits_.depth || full() || choices_.exhausted()) return;
        // A chain straight down now and then, else a few children, some of them written twice or
        // more in a row (siblings alike in every attribute).
        const std::size_t count = choices_.chance(8) ? 1 : choices_.below(5);
        for (std::size_t i = 0; i < count && !full(); ++i) {
            if (choices_.chance(5)) {
                text();
                continue;
            }
            const std::size_t from = out_.size();
            const std::size_t before = written_;
            element(depth);
            if (choices_.chance(3)) {
                // A copy counts its elements and bytes as the sibling did: copies made at every
                // level of a chain would otherwise multiply the document past its limits (hundreds
                // of kilobytes of thousands of elements from 512 bytes of choices).
                const std::string sibling = out_.substr(from);
                const std::size_t elements = written_ - before;
                for (std::size_t copies = 1 + choices_.below(3); copies > 0; --copies) {
                    if (written_ + elements > limits_.elements || out_.size() + sibling.size() > limits_.bytes) break;
                    out_ += sibling;
                    written_ += elements;
                }
            }
        }
    }

    MarkupChoices& choices_;
    const MarkupGeneratorLimits& limits_;
    std::vector<const TagSpec*> tags_;
    std::string out_;
    std::size_t written_ = 0;
};

} // namespace

std::string generateMarkup(MarkupChoices& choices, const MarkupGeneratorLimits& limits) {
    return Writer(choices, limits).document();
}

} // namespace talvoapps
