#pragma once

// RyxElementBudget: the one bound on how many elements a document may make by expansion. Loops,
// conditionals and user-tag instances multiply markup: a loop inside a loop, or an instance inside
// an instance, can stand for millions of records in a few bytes of text. Every record that
// expansion makes counts against the document's budget, whichever host made it, so nesting cannot
// multiply the bound away. A record counts its text too: one more element for each
// `kTextBytesPerElement` bytes of its text and attribute values, so a loop around a long paragraph
// is bounded by the text it would copy, lay out and paint, not only by how many copies it makes.
//
// Counts are held in leases. A host element keeps one lease for what its latest expansion made:
// it gives the lease back before it expands again and when it goes, so a page whose conditions
// and loops follow their variables keeps the budget of what it shows now, not of everything it
// ever showed. A host that was refused listens to `freed`: when another host gives elements back,
// it expands again and takes its share.
//
// A new document (`beginDocument`) starts with the whole budget; leases taken for an earlier
// document no longer count.
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {
class Listenable;
}

namespace talvoapps {

class RyxElementBudget {
public:
    /// Most elements that a document's loops, conditionals and user tags make together.
    static constexpr std::size_t kDocumentElements = 50000;
    /// Bytes of text that count as one more element.
    static constexpr std::size_t kTextBytesPerElement = 64;
    /// The elements that `bytes` of text count as, beside the element that holds them.
    static constexpr std::size_t forText(std::size_t bytes) { return bytes / kTextBytesPerElement; }

    class Lease {
    public:
        Lease() = default;
        /// Gives back quietly what the lease holds.
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        /// Takes `count` elements, or nothing when the document has fewer left. A refusal marks the
        /// lease refused until it is restarted, so an expansion can stop at its first.
        [[nodiscard]] bool take(std::size_t count);
        bool refused() const { return refused_; }
        std::size_t held() const;

        /// Gives back everything before the holder expands again, remembering how much it held.
        void restart();
        /// After an expansion that followed `restart`: tells the refused hosts when less is held now.
        void finish();
        /// Gives back everything and tells the refused hosts.
        void release();

    private:
        void giveBack();

        std::size_t held_ = 0;
        std::size_t heldBefore_ = 0; // what the lease held when it was last restarted
        std::uint64_t document_ = 0; // the document the elements were taken for
        bool refused_ = false;
    };

    /// Starts a new document with its whole budget.
    static void beginDocument();
    /// Elements held by the current document's leases.
    static std::size_t used();
    static std::size_t limit();
    /// Sets the budget of every document (tests and embedders with tighter memory); 0 restores
    /// the default.
    static void setLimit(std::size_t elements);

    /// Told when elements are given back while some host was refused.
    static std::shared_ptr<base::Listenable> freed();

    /// The author warning's sentence for `owner` ("<@for>", "<rating-stars>", …) reaching the
    /// budget; the caller ends it with what became of the rest.
    static std::string reached(std::string_view owner);
};

} // namespace talvoapps
