#pragma once

// The language spec document, the JSON description of the markup language that the program
// carries (generated at build time from the engine's own tables), decoded once per thread on first
// use. Each thread keeps its own copy, so a checker on a worker thread shares nothing.

#include <string_view>

namespace base {
class Value;
}

namespace talvo_core {

/// The spec document's text.
std::string_view languageSpecText();

/// The decoded spec document, a map with string keys; an empty map when the text cannot be read.
/// Built on the calling thread's first use and kept for the life of the thread.
const base::Value& languageSpec();

} // namespace talvo_core
