#include "corvane/services/ai/markup/ryx_tag_vocabulary.h"

#include "base/value.h"
#include "talvo_core/src/language/language_spec.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

void addWithAliases(RyxTagVocabulary::Names& names, const std::string& name, const base::Value& entry) {
    names.add(name);
    if (const auto aliases = entry.get("aliases").asList()) {
        for (const base::Value& alias : *aliases) {
            if (alias.isString()) names.add(alias.asString());
        }
    }
}

std::string swappedSeparators(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '-') {
            c = '_';
        } else if (c == '_') {
            c = '-';
        }
    }
    return out;
}

RyxTagVocabulary build() {
    RyxTagVocabulary vocabulary;
    const base::Value& spec = talvo_core::languageSpec();
    if (const auto universal = spec.get("universal_attributes").asMap()) {
        for (const auto& [name, entry] : *universal) addWithAliases(vocabulary.universal, name, entry);
    }
    // Attributes the engine reads on these tags whether or not the document lists them.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kExtra = {{
        {"bottom-navigation-bar", "background_color"},
        {"bottom-sheet", "drag-handle"},
        {"bottom-sheet", "background"},
        {"step", "state"},
    }};
    if (const auto tags = spec.get("tags").asMap()) {
        for (const auto& [tag, entry] : *tags) {
            RyxTagVocabulary::Names& names = vocabulary.tagAttributes[tag];
            if (const auto attributes = entry.get("attributes").asMap()) {
                for (const auto& [name, attribute] : *attributes) addWithAliases(names, name, attribute);
            }
            for (const auto& [extraTag, name] : kExtra) {
                if (extraTag == tag) names.add(std::string(name));
            }
            vocabulary.tagAlias[tag] = tag;
            if (const auto aliases = entry.get("aliases").asList()) {
                for (const base::Value& alias : *aliases) {
                    if (alias.isString()) vocabulary.tagAlias[alias.asString()] = tag;
                }
            }
        }
    }
    return vocabulary;
}

} // namespace

void RyxTagVocabulary::Names::add(std::string name) {
    if (lookup.insert(name).second) ordered.push_back(std::move(name));
}

const std::string* RyxTagVocabulary::canonicalTag(std::string_view written) const {
    const auto found = tagAlias.find(written);
    return found == tagAlias.end() ? nullptr : &found->second;
}

bool RyxTagVocabulary::accepts(std::string_view tag, std::string_view attribute) const {
    const auto own = tagAttributes.find(tag);
    const auto known = [&](std::string_view name) {
        if (own != tagAttributes.end() && own->second.contains(name)) return true;
        if (universal.contains(name)) return true;
        return std::any_of(universal.ordered.begin(), universal.ordered.end(), [&](const std::string& entry) {
            return entry.size() > 1 && entry.back() == '*' &&
                   name.starts_with(std::string_view(entry).substr(0, entry.size() - 1));
        });
    };
    return known(attribute) || known(swappedSeparators(attribute));
}

const RyxTagVocabulary& ryxTagVocabulary() {
    thread_local const RyxTagVocabulary vocabulary = build();
    return vocabulary;
}

} // namespace corvane
