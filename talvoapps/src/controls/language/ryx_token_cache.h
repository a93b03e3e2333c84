#pragma once

// RyxTokenCache: a bounded, least-recently-used cache from a source text to its token list (or
// another form read from the text once, such as a compiled condition), shared by every
// evaluation of the same text. A hit is looked up by view and moves the entry to the most
// recently used end without allocating; token lists are frozen once made.

#include "base/lru_cache.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

template <typename Token, typename List = std::vector<Token>>
class RyxTokenCache {
public:
    using TokenList = std::shared_ptr<const List>;

    static constexpr std::size_t kCapacity = 4096;

    explicit RyxTokenCache(std::size_t capacity = kCapacity) : cache_(capacity) {}

    /// The cached list for the text, or the tokenizer's list, which is then cached. A tokenizer
    /// failure (an exception) propagates and caches nothing.
    template <typename Tokenizer>
    TokenList tokens(std::string_view text, Tokenizer&& tokenize) {
        if (const TokenList* found = cache_.find(text)) return *found;
        TokenList list = std::make_shared<const List>(tokenize(text));
        cache_.insert(std::string(text), list);
        return list;
    }

    /// The number of cached texts.
    std::size_t length() const { return cache_.size(); }

    void clear() { cache_.clear(); }

private:
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    base::LruCache<std::string, TokenList, ViewHash, std::equal_to<>> cache_;
};

} // namespace talvoapps
