#pragma once

// RyxTokenCache: a bounded, least-recently-used cache from a source text to its token list, shared
// by every evaluation of the same text. A hit is looked up by view and moves the entry to the
// most recently used end without allocating; token lists are frozen once made.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talvoapps {

template<typename Token>
class RyxTokenCache {
public:
    using TokenList = std::shared_ptr<const std::vector<Token>>;

    static constexpr std::size_t kCapacity = 4096;

    explicit RyxTokenCache(std::size_t capacity = kCapacity) : m_capacity(capacity) {}

    /// The cached list for the text, or the tokenizer's list, which is then cached. A tokenizer
    /// failure (an exception) propagates and caches nothing.
    template<typename Tokenizer>
    TokenList tokens(std::string_view text, Tokenizer&& tokenize)
    {
        if (auto found = m_index.find(text); found != m_index.end()) {
            m_order.splice(m_order.end(), m_order, found->second);
            return found->second->second;
        }
        TokenList list = std::make_shared<const std::vector<Token>>(tokenize(text));
        if (m_index.size() >= m_capacity && !m_order.empty()) {
            m_index.erase(std::string_view(m_order.front().first));
            m_order.pop_front();
        }
        m_order.emplace_back(std::string(text), list);
        auto last = std::prev(m_order.end());
        m_index.emplace(std::string_view(last->first), last);
        return list;
    }

    /// The number of cached texts.
    std::size_t length() const { return m_index.size(); }

    void clear()
    {
        m_index.clear();
        m_order.clear();
    }

private:
    using Entry = std::pair<std::string, TokenList>;
    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    std::size_t m_capacity;
    std::list<Entry> m_order; // least recently used first; nodes never move in memory
    std::unordered_map<std::string_view, typename std::list<Entry>::iterator, ViewHash> m_index;
};

} // namespace talvoapps
