// The user tag checks: the document's own definitions judged (RYX801 to RYX805), definitions that
// use themselves (RYX813) or nest deeper than the limit (RYX814), instances with unknown props or
// values of the wrong type (RYX810, RYX811), content aimed at slots that do not exist (RYX812) and
// tag files that could not be read (RYX815).

#include "talvo_core/src/checker/ryx_checker.h"
#include "talvo_core/src/checker/user_tag_issues.h"
#include "talvo_core/src/language/checker_tables.h"
#include "talvo_core/src/language/language_spec.h"

#include "base/ascii.h"
#include "base/regex.h"
#include "base/value.h"

namespace talvo_core {

namespace {

struct Attribute {
    std::string name; // lower-cased
    std::string value;
    bool hasValue = false;
    std::size_t offset = 0; // of the attribute's text within the attribute text
};

std::vector<Attribute> attributesOf(std::string_view attrs) {
    std::vector<Attribute> list;
    for (const base::RegexMatch& match : tagAttrPattern().findAll(attrs)) {
        Attribute attribute;
        attribute.name = base::toLowerAscii(match.text(attrs, 1));
        for (std::size_t group = 2; group <= 4; ++group) {
            if (!match.group(group)) continue;
            attribute.value = std::string(match.text(attrs, group));
            attribute.hasValue = true;
        }
        attribute.offset = attrs.find(match.text(attrs)); // the first place the same text stands
        list.push_back(std::move(attribute));
    }
    return list;
}

const base::Value& universalAttributes() {
    thread_local const base::Value attributes = [] {
        const base::Value value = languageSpec().get("universal_attributes");
        return value.isMap() ? value : base::Value::map();
    }();
    return attributes;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

} // namespace

void Checker::userTagChecks() {
    const auto& rules = UserTagRules::current();
    const auto& tags = userTags();
    const std::vector<TagDefinition> own = TagDefinition::allIn(source);
    if (!own.empty()) {
        std::vector<std::string> known;
        if (project.userTags) {
            for (const auto& [name, definition] : project.userTags.value()) known.push_back(name);
        }
        for (const TagIssue& issue : tagIssues(source, known)) {
            addAtUnits(issue.code, RyxSeverity::error, issue.message,
                       std::size_t(std::max<std::ptrdiff_t>(issue.start, 0)), issue.hint);
        }
        Names names;
        for (const auto& [name, definition] : tags) names.insert(name);
        std::map<std::string, Names, std::less<>> uses;
        for (const auto& [name, definition] : tags) uses[name] = userTagsUsedIn(definition, names);
        const auto nesting = userTagNesting(uses);
        for (const TagDefinition& definition : own) {
            if (definition.name.empty()) continue;
            auto it = nesting.find(definition.name);
            if (it == nesting.end()) continue;
            const std::string head = "<tag name=\"" + definition.name + "\">";
            const std::size_t at = std::size_t(definition.start);
            if (it->second.cycle != UserTagNesting::Cycle::none) {
                const std::string through =
                    it->second.cycle == UserTagNesting::Cycle::direct ? "" : " through another tag";
                addAtUnits("RYX813", RyxSeverity::error, head + " uses itself" + through + ": the engine refuses it.",
                           at, "A tag can use other tags, never one that leads back to it.");
            } else if (rules.tagDepth && it->second.depth > *rules.tagDepth) {
                addAtUnits("RYX814", RyxSeverity::error,
                           head + " nests user tags " + std::to_string(it->second.depth) + " deep; at most " +
                               std::to_string(*rules.tagDepth) + ".",
                           at, "Flatten it, or raise <config tag_depth>.");
            }
        }
    }

    for (const El& element : elements) {
        auto found = tags.find(element.tag);
        if (found == tags.end()) continue;
        const TagDefinition& definition = found->second;
        const std::string& tag = element.tag;
        const std::size_t attrsStart = element.start + 1 + tag.size();
        for (const Attribute& attribute : attributesOf(element.attrs)) {
            auto prop = std::find_if(definition.props.begin(), definition.props.end(),
                                     [&](const TagAttr& p) { return p.name == attribute.name; });
            if (prop == definition.props.end()) {
                if (attribute.name.starts_with("@") || universalAttributes().contains(attribute.name) ||
                    !attribute.hasValue) {
                    continue;
                }
                std::vector<std::string> props;
                for (const TagAttr& p : definition.props) props.push_back(p.name);
                add("RYX810", RyxSeverity::warning,
                    "<" + tag + " " + attribute.name + "=\"…\">: <" + tag + "> has no prop " + attribute.name + ".",
                    attrsStart + attribute.offset,
                    props.empty() ? "<" + tag + "> takes no props." : "Its props: " + joined(props) + ".");
                continue;
            }
            if (prop->type.empty()) continue;
            if (auto what = badTypeValue(prop->type, attribute.value)) {
                add("RYX811", RyxSeverity::warning,
                    "<" + tag + " " + attribute.name + "=\"" + attribute.value + "\">: " + attribute.name + " is " +
                        prop->type + ", so it takes " + *what + ".",
                    attrsStart + attribute.offset);
            }
        }
        for (const El* child : element.children) {
            std::optional<std::string> slot;
            for (const Attribute& attribute : attributesOf(child->attrs)) {
                if (attribute.name == rules.slotAttribute) slot = attribute.value;
            }
            if (definition.slots.empty()) {
                add("RYX812", RyxSeverity::warning, "<" + tag + "> has no <slot>: what is inside it is dropped.",
                    child->start, "Give the tag a <slot/> where its content goes.");
                break;
            }
            if (!slot || std::find(definition.slots.begin(), definition.slots.end(), slot) != definition.slots.end()) {
                continue;
            }
            std::vector<std::string> slots;
            for (const auto& name : definition.slots) slots.push_back(name ? *name : "the default one");
            add("RYX812", RyxSeverity::warning,
                rules.slotAttribute + "=\"" + *slot + "\": <" + tag + "> has no <slot name=\"" + *slot + "\">.",
                child->start, "Its slots: " + joined(slots) + ".");
        }
    }

    if (!project.tagFiles) return;
    for (const El& element : elements) {
        if (std::string_view(element.tag) != "config") continue;
        for (const Attribute& attribute : attributesOf(element.attrs)) {
            if (attribute.name != base::toLowerAscii(rules.configKey)) continue;
            for (std::string_view piece : base::splitAt(attribute.value, ',')) {
                piece = base::trimAscii(piece);
                if (piece.empty()) continue;
                auto reason = project.tagFiles->find(piece);
                if (reason == project.tagFiles->end() || reason->second.empty()) continue;
                add("RYX815", RyxSeverity::warning,
                    "<config " + rules.configKey + "=\"…\">: " + std::string(piece) + " " + reason->second +
                        ", so its tags are unknown.",
                    element.start + 1 + element.tag.size() + attribute.offset);
            }
        }
    }
}

} // namespace talvo_core
