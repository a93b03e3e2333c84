/*
 * Turns loosely typed JSON values into text, word lists, flags and object lists without failing on
 * an unexpected type; argumentText is the base conversion that argumentTextAt and argumentWords
 * build on, and all words pass through one white-space splitter.
 */
#include "corvane/services/ai/planner/planner_arguments.h"

#include "base/ascii.h"
#include "base/json.h"

namespace corvane {

namespace {

void appendWordsOf(std::string_view text, std::vector<std::string>& words) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && base::isAsciiSpace(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !base::isAsciiSpace(text[at])) ++at;
        // After trailing white space the scan reaches the end with nothing read; the length test
        // keeps that empty piece out, so " a " gives just "a".
        if (at > start) words.emplace_back(text.substr(start, at - start));
    }
}

} // namespace

std::string argumentText(const base::Value& value) {
    if (value.isString()) return value.asString();
    if (value.isNone()) return {};
    return base::dumpJson(value);
}

// Empty text is still a value here, so callers that need content test for it themselves.
std::optional<std::string> argumentTextAt(const base::ValueMap& arguments, std::string_view key) {
    const base::Value* value = arguments.find(key);
    if (!value || value->isNone()) return std::nullopt;
    return argumentText(*value);
}

std::vector<std::string> argumentWords(const base::Value& value) {
    std::vector<std::string> words;
    if (value.isList()) {
        for (const base::Value& item : *value.asList()) appendWordsOf(argumentText(item), words);
        return words;
    }
    appendWordsOf(argumentText(value), words);
    return words;
}

bool argumentTrue(const base::Value& value) {
    return (value.isBool() && value.asBool()) || (value.isString() && value.asString() == "true");
}

std::vector<base::ValueMap> argumentObjects(const base::Value& value) {
    std::vector<base::ValueMap> objects;
    if (!value.isList()) return objects;
    for (const base::Value& item : *value.asList())
        if (item.isMap()) objects.push_back(*item.asMap());
    return objects;
}

} // namespace corvane
