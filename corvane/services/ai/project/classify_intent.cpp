#include "corvane/services/ai/project/classify_intent.h"

#include "base/ascii.h"
#include "corvane/services/ai/markup/ryx_patterns.h"

namespace corvane {

CommentIntent classifyIntent(std::string_view text) {
    static const base::Regex newFile = ryxPattern(R"(^new\s+(?:file\s+)?[\w-]+\s*:)");
    static const base::Regex buildWord =
        ryxPattern(R"(^(make|create|build|add|edit|change|update|generate|remove|delete|set|design|implement|put|)"
                   R"(rename|give me|i want|can you|new)\b)");
    static const base::Regex askWord = ryxPattern(
        R"(^(what|whats|what's|how|why|when|where|which|who|is|are|do|does|should|could|would|can|will|explain|)"
        R"(describe|tell|list|help)\b)");
    const std::string lowered = base::toLowerAscii(base::trimAscii(text));
    if (newFile.search(lowered) || buildWord.search(lowered)) return CommentIntent::build;
    if (lowered.ends_with('?')) return CommentIntent::ask;
    if (askWord.search(lowered)) return CommentIntent::ask;
    return CommentIntent::build;
}

} // namespace corvane
