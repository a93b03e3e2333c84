#pragma once

// A tiny llama model for the wrapper's tests and benchmark, written with ggml's own GGUF writer:
// 2 layers of width 64 with random weights from a fixed seed, and a byte-level SentencePiece
// vocabulary of <unk>, <s>, </s>, the 256 byte tokens, <|im_start|> and <|im_end|>. One embedding
// dimension is held constant and drives the five special tokens' logits far below the rest, so an
// unconstrained run writes one byte a token for its whole budget while a grammar can still force
// the end token. The text it writes is gibberish; speeds, grammars and stop rules are real.

#include <string>

namespace corvane_llama::testing {

/// Token ids of the tiny vocabulary.
inline constexpr int kTinyUnk = 0;
inline constexpr int kTinyBos = 1;
inline constexpr int kTinyEos = 2;
inline constexpr int kTinyFirstByte = 3;
inline constexpr int kTinyImStart = 259;
inline constexpr int kTinyImEnd = 260;
inline constexpr int kTinyVocab = 261;

/// Writes the model to `path`; false when the file cannot be written.
bool writeTinyGguf(const std::string& path);

} // namespace corvane_llama::testing
