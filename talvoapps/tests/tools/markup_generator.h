#pragma once

// Random documents written from the engine's own tag table, for fuzzing and for tests of inputs no
// author meant: every tag and alias of the table, every attribute it lists with values of its type
// and with odd ones (empty, huge, negative, not a number, references, long texts), repeated
// siblings and repeated ids, control tags around any of it, and deep nesting. Every choice is read
// from a byte source, so the same bytes give the same document, and a fuzzer's mutations of the
// bytes move through documents that parse.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace talvoapps {

/// The choices of a generator: the bytes of one input, read from the front; past their end every
/// number is the first and no chance comes true, so a short input ends in a plain document.
class MarkupChoices {
public:
    MarkupChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    /// A number below `count` (0 when count is 0).
    std::size_t below(std::size_t count);
    /// True about once in `odds` choices.
    bool chance(std::size_t odds) { return !exhausted() && below(odds) == 0; }
    bool exhausted() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct MarkupGeneratorLimits {
    /// Elements written in all, copies of siblings included, and the deepest nesting.
    std::size_t elements = 400;
    std::size_t depth = 48;
    /// The text is not grown past this many bytes by more elements or copies of siblings: it ends
    /// within them and the texts of the one element begun before them.
    std::size_t bytes = 128 * 1024;
};

/// One document: an `app` with a `screen` whose `main` holds what the choices pick.
std::string generateMarkup(MarkupChoices& choices, const MarkupGeneratorLimits& limits = {});

} // namespace talvoapps
