#include "ryx_markup/text_check.h"

#include <glib.h>

namespace ryx_markup {

std::optional<std::string> notTextReason(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return std::string("it holds NUL bytes");
    std::size_t stray = 0;
    while (!bytes.empty()) {
        const char* end = nullptr;
        if (g_utf8_validate_len(bytes.data(), bytes.size(), &end)) break;
        // The byte at `end` starts no valid sequence: count it and read on after it.
        ++stray;
        bytes.remove_prefix(static_cast<std::size_t>(end - bytes.data()) + 1);
    }
    if (stray <= kStrayBytesAllowed) return std::nullopt;
    return "more than " + std::to_string(kStrayBytesAllowed) + " of its bytes (" + std::to_string(stray) +
           ") are not UTF-8";
}

std::string notTextSentence(std::string_view name, std::string_view reason) {
    const std::string what = name.empty() ? std::string("This markup") : "The file " + std::string(name);
    return what + " is not text (" + std::string(reason) +
           "), so it was not read. Open it in the program it was made with, or save it again as UTF-8 text.";
}

std::optional<std::string> refusalOfNonText(std::string_view name, std::string_view bytes) {
    std::optional<std::string> reason = notTextReason(bytes);
    if (!reason) return std::nullopt;
    return notTextSentence(name, *reason);
}

} // namespace ryx_markup
