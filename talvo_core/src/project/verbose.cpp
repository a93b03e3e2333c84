#include "talvo_core/src/project/verbose.h"

#include <mutex>
#include <set>

namespace talvo_core {

namespace {

constexpr std::size_t kShortestSecret = 6;

struct Secrets {
    std::mutex mutex;
    std::set<std::string, std::less<>> texts;
};

Secrets& secrets() {
    static Secrets kept;
    return kept;
}

} // namespace

void Verbose::secret(std::string_view text) {
    if (text.size() < kShortestSecret) return;
    std::lock_guard lock(secrets().mutex);
    secrets().texts.emplace(text);
}

void Verbose::http(std::string_view, std::string_view, int) {}

std::string Verbose::masked(std::string text) {
    std::lock_guard lock(secrets().mutex);
    for (const auto& secret : secrets().texts) {
        for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    return text;
}

} // namespace talvo_core
