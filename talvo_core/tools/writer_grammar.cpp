#include "talvo_core/tools/writer_grammar.h"

#include <map>
#include <memory>
#include <vector>

namespace talvo_core::language_gen {

namespace {

// Attribute names the checker reports as doing nothing, whatever the tag: the engine drops every
// name that begins with "on", sets @template itself, and reads no @style, @class or class.
bool grammarRefuses(std::string_view name) {
    return name.starts_with("on") || name == "@template" || name == "@style" || name == "@class" || name == "class" ||
           name.empty();
}

// A GBNF string literal of `text`.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A name with its aliases, as the spec document writes an entry.
void spellingsOf(std::string_view name, const base::Value& entry, std::set<std::string, std::less<>>& out) {
    out.emplace(name);
    const base::Value aliases = entry.get("aliases");
    for (std::size_t i = 0; i < aliases.size(); ++i)
        if (aliases.at(i).isString()) out.insert(aliases.at(i).asString());
}

// A trie of names whose every node is one rule: a node's alternatives are one character and the
// node below, or, where a name ends, that name's continuation. A prefix tree keeps the grammar's
// live alternatives after "<" to one per next character, which keeps a token's check cheap.
class NameTrie {
public:
    void add(const std::string& name, std::string continuation) {
        Node* node = &root_;
        for (char c : name) {
            std::unique_ptr<Node>& child = node->children[c];
            if (!child) child = std::make_unique<Node>();
            node = child.get();
        }
        node->ends = node->ends.empty() || node->ends == continuation ? std::move(continuation)
                                                                      : "(" + node->ends + " | " + continuation + ")";
    }

    /// Writes the rules, the top one named `name`.
    void write(const std::string& name, std::string& out) const { write(root_, name, out); }

private:
    struct Node {
        std::map<char, std::unique_ptr<Node>> children;
        std::string ends; // the continuation where a name ends here; empty when none does
    };

    void write(const Node& node, const std::string& name, std::string& out) const {
        std::vector<std::string> alternatives;
        std::vector<std::pair<std::string, const Node*>> below;
        for (const auto& [c, child] : node.children) {
            // A run of single children is one literal.
            std::string run(1, c);
            const Node* at = child.get();
            while (at->ends.empty() && at->children.size() == 1) {
                run += at->children.begin()->first;
                at = at->children.begin()->second.get();
            }
            if (at->children.empty()) {
                alternatives.push_back(literal(run) + " " + at->ends);
                continue;
            }
            const std::string childName = name + "-" + std::to_string(below.size());
            alternatives.push_back(literal(run) + " " + childName);
            below.emplace_back(childName, at);
        }
        if (!node.ends.empty()) alternatives.push_back(node.ends);
        out += name + " ::= ";
        for (std::size_t i = 0; i < alternatives.size(); ++i) out += (i ? " | " : "") + alternatives[i];
        out += "\n";
        for (const auto& [childName, child] : below) write(*child, childName, out);
    }

    Node root_;
};

// Adds an attribute name to `trie`; a name ending in "*" ("var-*", "data-*") stands for every
// name it begins, written with a rest of word characters.
void addAttribute(NameTrie& trie, const std::string& name) {
    const std::size_t star = name.find('*');
    if (star == std::string::npos) {
        trie.add(name, "attribute-value");
    } else if (star + 1 == name.size() && star > 0) {
        trie.add(name.substr(0, star), "name-rest attribute-value");
    }
}

} // namespace

std::string writerGrammar(const base::Value& spec, const std::set<std::string, std::less<>>& bare) {
    std::string out =
        "# The writer's output: RYX markup, one or more elements and nothing around them (no prose, no\n"
        "# code fences). Written by ryx-language-gen from the engine's tag table: a tag is one the engine\n"
        "# knows, under its name or an alias, and is closed by the same spelling; on each tag only the\n"
        "# attributes it reads and those every element takes. Do not edit.\n\n"
        "root ::= ws element (ws element)* ws\n"
        "element ::= engine-element | comment\n"
        "engine-element ::= \"<\" tag-name\n"
        "content ::= text? (element text?)*\n"
        "comment ::= \"<!--\" ([^-] | \"-\" [^-])* \"-->\"\n"
        "value ::= \"\\\"\" [^\"]* \"\\\"\" | \"'\" [^']* \"'\"\n"
        "text ::= [^<>]+\n"
        "space ::= [ \\t\\n]+\n"
        "ws ::= [ \\t\\n]*\n";

    std::set<std::string, std::less<>> universal;
    const base::Value universalEntries = spec.get("universal_attributes");
    if (universalEntries.isMap())
        for (const auto& [name, entry] : *universalEntries.asMap()) spellingsOf(name, entry, universal);
    NameTrie universalTrie;
    for (const std::string& name : universal)
        if (!grammarRefuses(name)) addAttribute(universalTrie, name);
    universalTrie.write("any-attribute", out);
    out += "attribute-value ::= (ws \"=\" ws value)?\n"
           "name-rest ::= [a-zA-Z0-9_]+ ([.:-] [a-zA-Z0-9_]+)*\n";

    NameTrie tags;
    std::string rules;
    // Tags that read the same attributes share one rule of them.
    std::map<std::set<std::string, std::less<>>, std::string> attributeRules;
    std::size_t index = 0;
    const base::Value tagEntries = spec.get("tags");
    if (!tagEntries.isMap()) return out;
    for (const auto& [name, entry] : *tagEntries.asMap()) {
        const std::string id = std::to_string(index++);
        std::set<std::string, std::less<>> own;
        const base::Value attributes = entry.get("attributes");
        if (attributes.isMap())
            for (const auto& [attribute, attributeEntry] : *attributes.asMap())
                spellingsOf(attribute, attributeEntry, own);
        std::erase_if(own, [&](const std::string& attribute) {
            return grammarRefuses(attribute) || universal.contains(attribute);
        });
        const auto [found, added] = attributeRules.try_emplace(own, "attribute-" + id);
        const std::string attribute = found->second;
        if (added && own.empty()) {
            rules += attribute + " ::= space any-attribute\n";
        } else if (added) {
            NameTrie ownTrie;
            for (const std::string& spelling : own) addAttribute(ownTrie, spelling);
            ownTrie.write("own-" + id, rules);
            rules += attribute + " ::= space (own-" + id + " | any-attribute)\n";
        }
        std::set<std::string, std::less<>> spellings;
        spellingsOf(name, entry, spellings);
        std::size_t spellingIndex = 0;
        for (const std::string& spelling : spellings) {
            const std::string tail = "tag-" + id + "-" + std::to_string(spellingIndex++);
            rules += tail + " ::= " + attribute + "* ws ";
            rules += bare.contains(spelling) ? "(\"/>\" | \">\")\n"
                                             : "(\"/>\" | \">\" content \"</\" " + literal(spelling) + " ws \">\")\n";
            tags.add(spelling, tail);
        }
    }
    tags.write("tag-name", out);
    return out + rules;
}

} // namespace talvo_core::language_gen
