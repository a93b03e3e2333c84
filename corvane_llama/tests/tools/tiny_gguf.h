#pragma once

// A tiny llama model for the wrapper's tests and benchmark, written with ggml's own GGUF writer:
// 2 layers of width 64 with random weights from a fixed seed, and a byte-level SentencePiece
// vocabulary of <unk>, <s>, </s>, the 256 byte tokens, <|im_start|> and <|im_end|>. One embedding
// dimension is held constant and drives the five special tokens' logits far below the rest, so an
// unconstrained run writes one byte a token for its whole budget while a grammar can still force
// the end token. The text it writes is gibberish; speeds, grammars and stop rules are real. A second
// form answers one fixed text.

#include <string>
#include <vector>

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

/// Writes the same random model with the end token leading instead, and then the bytes that
/// close a markup element soonest: unconstrained it ends at once, and under the markup grammar it
/// answers one short element with a random name (such as "<Q/>"), a writer that stands in quickly.
bool writeBriefTinyGguf(const std::string& path);

/// Writes a model that answers `pieces` in order and then its end token, whatever the prompt: each
/// piece is one token of its own (at most 60), each token's embedding names it, and the output
/// weights send every token to the piece after it (any other token to the first piece). Attention
/// and feed-forward blocks add nothing, so the answer holds under any sampler and, when the pieces
/// spell text a grammar accepts, under that grammar too.
bool writeFixedAnswerGguf(const std::string& path, const std::vector<std::string>& pieces);

/// The answer `writeFixedAnswerGguf` gives for a login screen with an email field, a password
/// field and a sign-in button, one line a piece.
std::vector<std::string> loginScreenPieces();

} // namespace corvane_llama::testing
