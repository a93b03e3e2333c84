#pragma once

// TextsMemo: what the build works out from a few texts of an element (its tag, its style, …) and
// the tag defaults, kept while the defaults stand (`TagDefaults::generation`): a document repeats
// a handful of style texts on most of its elements, so each combination is worked out once.
//
// UI thread only.

#include "talvoapps/src/styles/tag_defaults.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace talvoapps {

template <typename T>
class TextsMemo {
public:
    /// Past this many combinations the memo starts again empty.
    static constexpr std::size_t kLimit = 1024;

    /// The value kept for the texts (an absent text is told apart from an empty one), or the one
    /// `make` works out, kept. The reference holds until the next call.
    template <typename Make>
    const T& of(std::initializer_list<std::optional<std::string_view>> texts, Make&& make) {
        if (generation_ != TagDefaults::generation()) {
            table_.clear();
            generation_ = TagDefaults::generation();
        }
        // One key of the texts, each behind its length, written into a buffer kept between calls.
        key_.clear();
        for (const std::optional<std::string_view>& text : texts) {
            const std::uint32_t size = text ? static_cast<std::uint32_t>(text->size()) : UINT32_MAX;
            key_.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (text) key_.append(*text);
        }
        if (auto hit = table_.find(std::string_view(key_)); hit != table_.end()) return hit->second;
        T made = std::forward<Make>(make)();
        if (table_.size() >= kLimit) table_.clear();
        return table_.emplace(key_, std::move(made)).first->second;
    }

private:
    struct Hash {
        using is_transparent = void;
        /// Eight bytes a step: keys are a few dozen bytes, asked for on every element built.
        std::size_t operator()(std::string_view text) const {
            std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
            std::size_t at = 0;
            for (; at + 8 <= text.size(); at += 8) {
                std::uint64_t word;
                std::memcpy(&word, text.data() + at, 8);
                hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
                hash ^= hash >> 32;
            }
            std::uint64_t tail = 0;
            for (; at < text.size(); ++at) tail = tail << 8 | static_cast<unsigned char>(text[at]);
            hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
            return static_cast<std::size_t>(hash ^ hash >> 29);
        }
    };

    std::unordered_map<std::string, T, Hash, std::equal_to<>> table_;
    std::uint64_t generation_ = 0;
    std::string key_;
};

} // namespace talvoapps
