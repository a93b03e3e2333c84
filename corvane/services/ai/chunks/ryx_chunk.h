#pragma once

// The part choice of a part edit: which run of whole lines of a long file a request is about,
// chosen from the request and the text alone, the writer's prompt for that part, and the splice
// of the reply back into the file. Any request that may touch more than one place, is about
// behaviour, regrouping or the app's data, or names no single place gets no part.

#include "corvane/services/ai/chunks/ryx_tree.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

/// A run of one or more consecutive children of `parent`, whole lines: blank before the first on
/// its line, blank after the last.
struct RyxChunk {
    std::string source;        // the whole file
    std::size_t start = 0;     // the start of the first element's line (UTF-16 code units)
    std::size_t end = 0;       // just past the last element
    std::size_t byteStart = 0; // the same two offsets in bytes
    std::size_t byteEnd = 0;
    std::string indent;              // the blank text from `start` to the first element
    RyxTreePtr tree;                 // keeps `parent` alive
    const RyxNode* parent = nullptr; // the element whose children the part holds

    /// 1-based numbers of the part's first and last line.
    std::size_t line() const;
    std::size_t lastLine() const;
    /// The part's lines without their base indentation.
    std::string text() const;
    /// The whole file with `replacement` (trimmed, each non-empty line indented by `indent`) in the
    /// part's place.
    std::string splice(std::string_view replacement) const;
};

/// The part of `text` that `request` is about, or none.
std::optional<RyxChunk> chooseChunk(std::string_view text, std::string_view request);

/// The writer's prompt for a part edit of the file at `path`; `otherScreens` are the workspace's
/// other paths in order.
std::string chunkPrompt(std::string_view path, const RyxChunk& chunk, std::string_view request,
                        const std::vector<std::string>& otherScreens);

} // namespace corvane
