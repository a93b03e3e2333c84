#include "ryx_markup/text_check.h"

#include <glib.h>

#include <cstdint>
#include <cstring>

namespace ryx_markup {

namespace {

/// The bytes of a run of non-ASCII bytes that start no valid sequence.
std::size_t strayBytesIn(std::string_view run) {
    std::size_t stray = 0;
    while (!run.empty()) {
        const char* end = nullptr;
        if (g_utf8_validate_len(run.data(), run.size(), &end)) break;
        // The byte at `end` starts no valid sequence: count it and read on after it.
        ++stray;
        run.remove_prefix(static_cast<std::size_t>(end - run.data()) + 1);
    }
    return stray;
}

bool isAsciiByte(char c) { return static_cast<unsigned char>(c) < 0x80; }

} // namespace

std::optional<std::string> notTextReason(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return std::string("it holds NUL bytes");
    // Only the runs of non-ASCII bytes are validated, each alone: an ASCII byte is a whole sequence
    // and no sequence goes on over one, so a run reads as it does inside the whole text.
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t stray = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::uint64_t word = 0;
        while (at + sizeof word <= bytes.size() &&
               (std::memcpy(&word, bytes.data() + at, sizeof word), !(word & kHighBits)))
            at += sizeof word;
        while (at < bytes.size() && isAsciiByte(bytes[at])) ++at;
        std::size_t end = at;
        while (end < bytes.size() && !isAsciiByte(bytes[end])) ++end;
        if (end > at) stray += strayBytesIn(bytes.substr(at, end - at));
        at = end;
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
