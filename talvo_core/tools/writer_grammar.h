#pragma once

// The writer's output grammar (GBNF, as llama.cpp reads it), made from the language spec document
// so that the model can write only the engine's tags and, on each tag, only the attributes that tag
// reads and those every element takes. Build-time code of ryx-language-gen only.

#include "base/value.h"

#include <set>
#include <string>

namespace talvo_core::language_gen {

/// The grammar: elements of the spec's tags under any of their spellings, each closed by the same
/// spelling; the `bare` spellings (void elements, branch separators) end at their opening tag. Its
/// `element` rule is one line, "element ::= engine-element | comment", which a turn extends with
/// the app's own tags.
std::string writerGrammar(const base::Value& spec, const std::set<std::string, std::less<>>& bare);

} // namespace talvo_core::language_gen
