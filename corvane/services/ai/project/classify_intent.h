#pragma once

// Telling a question about the markup or the project from a change request by its words alone,
// when no planner model decides. The editor also asks it when a request is submitted, only to know
// whether to show the turn's progress while it waits.

#include <string_view>

namespace corvane {

enum class CommentIntent { ask, build };

/// `build` for a "new name:" request or one that begins with a change verb (tested before the
/// question mark, so "can you …?" is a change); `ask` for a text ending "?" or beginning with a
/// question word; `build` otherwise.
CommentIntent classifyIntent(std::string_view text);

} // namespace corvane
