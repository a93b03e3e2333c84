#pragma once

// Folders and programs the tests read, as the build configured them. They live in one generated
// file instead of on every test's compile line, so a compiler cache can share the test objects
// between two checkouts.

namespace base::testing {

/// The root of the source tree.
const char* sourceDir();
/// The unpacked npm data packages (fonts, icon font, font catalogue).
const char* depsDir();
/// The built `corvane` executable.
const char* runnerPath();
/// The fake model engine library of the IDE's tests (`corvane/tests/tools/fake_corvane_llama.cpp`).
const char* fakeLlamaLibrary();
/// The real model engine wrapper library, `corvane_llama.so` in the build's `bin/lib` folder.
const char* llamaLibrary();
/// The AI writer's output grammar, written by the build from the engine's tag table.
const char* writerGrammar();

} // namespace base::testing
