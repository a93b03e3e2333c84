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
    using Texts = std::initializer_list<std::optional<std::string_view>>;

    /// Past this many combinations the memo starts again empty.
    static constexpr std::size_t kLimit = 1024;

    /// The value kept for the texts (an absent text is told apart from an empty one), or the one
    /// `make` works out, kept. The reference holds until the next call.
    template <typename Make>
    const T& of(Texts texts, Make&& make) {
        if (generation_ != TagDefaults::generation()) {
            table_.clear();
            generation_ = TagDefaults::generation();
        }
        // The texts are looked up as they are; only a new combination is written out as a key.
        const Probe probe{texts, hashOf(texts)};
        if (auto hit = table_.find(probe); hit != table_.end()) return hit->second;
        T made = std::forward<Make>(make)();
        if (table_.size() >= kLimit) table_.clear();
        return table_.emplace(Key{written(texts), probe.hash}, std::move(made)).first->second;
    }

private:
    /// The texts one after another, each behind its length (`kAbsent` for an absent one).
    struct Key {
        std::string texts;
        std::size_t hash = 0;
    };
    struct Probe {
        Texts texts;
        std::size_t hash = 0;
    };
    static constexpr std::uint32_t kAbsent = UINT32_MAX;

    static std::string written(Texts texts) {
        std::string key;
        for (const std::optional<std::string_view>& text : texts) {
            const std::uint32_t size = text ? static_cast<std::uint32_t>(text->size()) : kAbsent;
            key.append(reinterpret_cast<const char*>(&size), sizeof size);
            if (text) key.append(*text);
        }
        return key;
    }
    /// Whether `key` is the texts written out.
    static bool holds(std::string_view key, Texts texts) {
        for (const std::optional<std::string_view>& text : texts) {
            std::uint32_t size;
            if (key.size() < sizeof size) return false;
            std::memcpy(&size, key.data(), sizeof size);
            key.remove_prefix(sizeof size);
            if (!text) {
                if (size != kAbsent) return false;
                continue;
            }
            if (size != text->size() || key.size() < size) return false;
            // An empty text may have no characters to point at: there is nothing to compare.
            if (size != 0 && std::memcmp(key.data(), text->data(), size) != 0) return false;
            key.remove_prefix(size);
        }
        return key.empty();
    }
    /// Eight bytes a step: keys are a few dozen bytes, asked for on every element built.
    static std::size_t hashOf(Texts texts) {
        std::uint64_t hash = 0x9E3779B97F4A7C15ull;
        for (const std::optional<std::string_view>& text : texts) {
            hash = (hash ^ (text ? text->size() : kAbsent)) * 0xFF51AFD7ED558CCDull;
            if (!text) continue;
            std::size_t at = 0;
            for (; at + 8 <= text->size(); at += 8) {
                std::uint64_t word;
                std::memcpy(&word, text->data() + at, 8);
                hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
                hash ^= hash >> 32;
            }
            // The last few letters in at most three loads, not one at a time.
            std::uint64_t tail = 0;
            const char* rest = text->data() + at;
            const std::size_t left = text->size() - at;
            if (left & 4) {
                std::uint32_t word;
                std::memcpy(&word, rest, 4);
                tail = word;
                rest += 4;
            }
            if (left & 2) {
                std::uint16_t word;
                std::memcpy(&word, rest, 2);
                tail = tail << 16 | word;
                rest += 2;
            }
            if (left & 1) tail = tail << 8 | static_cast<unsigned char>(*rest);
            hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53ull;
            hash ^= hash >> 29;
        }
        return static_cast<std::size_t>(hash);
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const { return key.hash; }
        std::size_t operator()(const Probe& probe) const { return probe.hash; }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a.hash == b.hash && a.texts == b.texts; }
        bool operator()(const Probe& probe, const Key& key) const {
            return probe.hash == key.hash && holds(key.texts, probe.texts);
        }
        bool operator()(const Key& key, const Probe& probe) const { return (*this)(probe, key); }
    };

    std::unordered_map<Key, T, Hash, Equal> table_;
    std::uint64_t generation_ = 0;
};

} // namespace talvoapps
