/*
 * Builds a tiny Llama-style model in memory and writes it as a GGUF file, in one of two kinds.
 * With no pieces, the weights come from a fixed-seed random generator and one hidden dimension is
 * held constant, so that output weights on it can push chosen tokens up or down. With pieces, the
 * weights form a lookup chain that makes each piece predict the next and the last one predict the
 * end token. A fresh Writer fills the metadata, vocabulary and tensors for each file, and the
 * weight buffers have to outlive the final write because the GGUF context refers to them.
 */
#include "corvane_llama/tests/tools/tiny_gguf.h"

#include "ggml.h"
#include "gguf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace corvane_llama::testing {

namespace {

constexpr int kWidth = 64;
constexpr int kLayers = 2;
constexpr int kHeads = 4;
constexpr int kFeedForward = 256;
constexpr int kContext = 4096;
constexpr int kConstantDim = kWidth - 1; // the dimension every hidden state keeps at kConstant
constexpr float kConstant = 1.0f;
constexpr float kSpecialWeight = -100.0f; // the specials' output weight on that dimension
constexpr float kScale = 0.05f;
constexpr std::uint32_t kSeed = 20240607;

// GGUF token types of llama.cpp's vocabulary.
constexpr std::int32_t kTypeUnknown = 2;
constexpr std::int32_t kTypeControl = 3;
constexpr std::int32_t kTypeByte = 6;

// Deleters that let unique_ptr own the C library's contexts, so they are released on every return
// path.
struct GgufFree {
    void operator()(gguf_context* context) const { gguf_free(context); }
};
struct GgmlFree {
    void operator()(ggml_context* context) const { ggml_free(context); }
};

// True for ids outside the byte range. Ids past the base vocabulary would count as special too,
// but the random model, the one place that asks, has none.
bool isSpecial(int token) { return token < kTinyFirstByte || token >= kTinyImStart; }

// With n pieces, fixedWeights uses dimensions 0 to n, so n has to stay below kWidth; 60 pieces
// reach dimension 60 of 64.
constexpr int kMaxPieces = kWidth - 4;
constexpr float kFixedWeight = 10.0f; // after the norm's scale of 8: a logit lead of 80
constexpr std::int32_t kTypeNormal = 1;

// Good for one file: write adds keys and tensors to contexts that start empty.
class Writer {
public:
    // The size of the vocabulary comes from extraTokens(), which reads pieces_, so pieces_ has to
    // stay declared before vocab_.
    explicit Writer(std::vector<std::string> pieces = {}, bool endsWhenAllowed = false)
        : random_(kSeed), pieces_(std::move(pieces)), vocab_(kTinyVocab + static_cast<int>(extraTokens().size())),
          endsWhenAllowed_(endsWhenAllowed) {
        // Room for 64 tensor headers and no data (no_alloc is true), since the values live in
        // data_. Two layers of 9 tensors plus the 3 outside them make 21; many more layers would
        // need a larger pool.
        ggml_init_params params{64 * ggml_tensor_overhead(), nullptr, true};
        tensors_.reset(ggml_init(params));
        gguf_.reset(gguf_init_empty());
    }

    bool write(const std::string& path) {
        metadata();
        vocabulary();
        weights();
        return gguf_write_to_file(gguf_.get(), path.c_str(), false);
    }

private:
    // The sizes here have to agree with the tensor shapes made in weights().
    void metadata() {
        gguf_context* g = gguf_.get();
        gguf_set_val_str(g, "general.architecture", "llama");
        gguf_set_val_str(g, "general.name", "tiny");
        gguf_set_val_u32(g, "llama.context_length", kContext);
        gguf_set_val_u32(g, "llama.embedding_length", kWidth);
        gguf_set_val_u32(g, "llama.block_count", kLayers);
        gguf_set_val_u32(g, "llama.feed_forward_length", kFeedForward);
        gguf_set_val_u32(g, "llama.attention.head_count", kHeads);
        // As many key/value heads as heads, which is why attn_k and attn_v are full kWidth
        // squares; fewer would need narrower tensors.
        gguf_set_val_u32(g, "llama.attention.head_count_kv", kHeads);
        // The width of one head: 64 / 4 = 16.
        gguf_set_val_u32(g, "llama.rope.dimension_count", kWidth / kHeads);
        gguf_set_val_f32(g, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
        gguf_set_val_u32(g, "llama.vocab_size", vocab());
    }

    // A token's id is its position in these arrays, so the order of the add calls has to match the
    // kTiny ids used elsewhere: byte b has to land on kTinyFirstByte + b, and the extra tokens
    // have to start at kTinyVocab.
    void vocabulary() {
        std::vector<std::string> texts;
        std::vector<float> scores;
        std::vector<std::int32_t> types;
        auto add = [&](std::string text, std::int32_t type) {
            texts.push_back(std::move(text));
            scores.push_back(0.0f);
            types.push_back(type);
        };
        add("<unk>", kTypeUnknown);
        add("<s>", kTypeControl);
        add("</s>", kTypeControl);
        for (int byte = 0; byte < 256; ++byte) {
            // A name such as "<0x0A>" for byte 10 takes 6 characters and the terminator, which
            // fits in 8.
            char name[8];
            std::snprintf(name, sizeof name, "<0x%02X>", byte);
            add(name, kTypeByte);
        }
        add("<|im_start|>", kTypeControl);
        add("<|im_end|>", kTypeControl);
        for (const std::string& text : extraTokens()) add(text, kTypeNormal);

        // Taken only once texts is complete: growing it could move the strings and leave the
        // pointers dangling.
        std::vector<const char*> pointers;
        for (const auto& text : texts) pointers.push_back(text.c_str());
        gguf_context* g = gguf_.get();
        gguf_set_val_str(g, "tokenizer.ggml.model", "llama");
        gguf_set_arr_str(g, "tokenizer.ggml.tokens", pointers.data(), pointers.size());
        gguf_set_arr_data(g, "tokenizer.ggml.scores", GGUF_TYPE_FLOAT32, scores.data(), scores.size());
        gguf_set_arr_data(g, "tokenizer.ggml.token_type", GGUF_TYPE_INT32, types.data(), types.size());
        gguf_set_val_u32(g, "tokenizer.ggml.unknown_token_id", kTinyUnk);
        gguf_set_val_u32(g, "tokenizer.ggml.bos_token_id", kTinyBos);
        gguf_set_val_u32(g, "tokenizer.ggml.eos_token_id", kTinyEos);
        gguf_set_val_u32(g, "tokenizer.ggml.eot_token_id", kTinyImEnd);
        gguf_set_val_bool(g, "tokenizer.ggml.add_bos_token", true);
        gguf_set_val_bool(g, "tokenizer.ggml.add_eos_token", false);
        // Without this, the tokenizer would put a blank before the text of a prompt.
        gguf_set_val_bool(g, "tokenizer.ggml.add_space_prefix", false);
    }

    /// The tokens after the specials: the pieces, then (so that a long prompt fits the context in
    /// about half as many tokens as bytes) every pair of printable characters. The vocabulary
    /// writes a blank as U+2581, as SentencePiece does.
    std::vector<std::string> extraTokens() const {
        // No pieces means no extra tokens, which keeps the random model's vocabulary at
        // kTinyVocab.
        if (pieces_.empty()) return {};
        auto spelled = [](std::string_view text) {
            std::string out;
            for (char c : text) out += c == ' ' ? std::string("\xe2\x96\x81") : std::string(1, c);
            return out;
        };
        std::vector<std::string> tokens;
        for (const std::string& piece : pieces_) tokens.push_back(spelled(piece));
        // Newline, tab and the 95 characters from blank to "~" make 97, so the loops below add 97
        // × 97 = 9409 pairs.
        std::string printable = "\n\t";
        for (char c = ' '; c <= '~'; ++c) printable += c;
        for (char first : printable)
            for (char second : printable) tokens.push_back(spelled(std::string{first, second}));
        return tokens;
    }
    int vocab() const { return vocab_; }

    void weights() {
        if (!pieces_.empty()) return fixedWeights();
        // Every token's embedding holds kConstant in the constant dimension.
        std::vector<float>& embedding = tensor("token_embd.weight", kWidth, kTinyVocab);
        // The random value is overwritten after the tensor is registered; the file still gets the
        // new one, because the data is read from this buffer when it is written.
        for (int token = 0; token < kTinyVocab; ++token) embedding[token * kWidth + kConstantDim] = kConstant;
        ones("output_norm.weight");
        std::vector<float>& output = tensor("output.weight", kWidth, kTinyVocab);
        // RMS normalisation over 64 dimensions bounds a component by 8, so a special's logit can
        // fall to about -800. A byte's weights are at most 0.05 elsewhere, which keeps its logit
        // within about 3.2 of zero, so the bytes compete with each other and the specials stay
        // out.
        for (int token = 0; token < kTinyVocab; ++token)
            output[token * kWidth + kConstantDim] = isSpecial(token) ? kSpecialWeight : 0.0f;
        if (endsWhenAllowed_) {
            // The end token first, then the bytes that close an element soonest, far enough ahead
            // of the rest that every draw of a fresh seed ends in a few tokens; a tag name's
            // letters stay a random pick. "!" never comes: a comment, once open, would never close.
            output[kTinyEos * kWidth + kConstantDim] = -kSpecialWeight;
            // These replace the zeros set above, so they have to come after that loop. With the
            // constant near 8, "<" gains about 64 and the end token about 800, so the end token
            // wins wherever it is allowed.
            for (const auto& [byte, lead] :
                 {std::pair{'<', 8.0f}, std::pair{'/', 8.0f}, std::pair{'>', 6.0f}, std::pair{'!', kSpecialWeight}})
                output[(kTinyFirstByte + byte) * kWidth + kConstantDim] = lead;
        }

        blocks(Blocks::keepConstant);
    }

    /// What the attention and feed-forward blocks add to the residual stream: nothing in the
    /// constant dimension, or nothing at all.
    enum class Blocks { keepConstant, addNothing };
    // A block reaches the residual stream only through attn_output and ffn_down, so clearing their
    // weights is enough; the other tensors may stay random. Both need it, or the one left would
    // disturb the stream.
    void blocks(Blocks kind) {
        for (int layer = 0; layer < kLayers; ++layer) {
            const std::string prefix = "blk." + std::to_string(layer) + ".";
            ones(prefix + "attn_norm.weight");
            tensor(prefix + "attn_q.weight", kWidth, kWidth);
            tensor(prefix + "attn_k.weight", kWidth, kWidth);
            tensor(prefix + "attn_v.weight", kWidth, kWidth);
            std::vector<float>& attention = tensor(prefix + "attn_output.weight", kWidth, kWidth);
            ones(prefix + "ffn_norm.weight");
            tensor(prefix + "ffn_gate.weight", kWidth, kFeedForward);
            tensor(prefix + "ffn_up.weight", kWidth, kFeedForward);
            std::vector<float>& down = tensor(prefix + "ffn_down.weight", kFeedForward, kWidth);
            if (kind == Blocks::addNothing) {
                zeros(attention);
                zeros(down);
            } else {
                zeroRow(attention, kWidth);
                zeroRow(down, kFeedForward);
            }
        }
    }

    // Piece k's embedding is the unit vector k + 1, every other token's (the pairs' too) the unit
    // vector 0; piece
    // k + 1 (the end token after the last) is the one output that reads dimension k + 1.
    void fixedWeights() {
        // The next token depends on the last one alone, as the blocks add nothing. A prompt ending
        // in a byte or a pair sits in dimension 0, which piece 0 reads; piece 0 sits in dimension
        // 1, which piece 1 reads. With 13 pieces the last, piece 12, sits in dimension 13, which
        // the end token reads.
        const int n = static_cast<int>(pieces_.size());
        std::vector<float>& embedding = zeros(tensor("token_embd.weight", kWidth, vocab()));
        for (int token = 0; token < vocab(); ++token) {
            // Negative for specials and bytes, and n or more for the pairs; both cases fall to
            // dimension 0.
            const int piece = token - kTinyVocab;
            embedding[static_cast<std::size_t>(token) * kWidth + (piece >= 0 && piece < n ? piece + 1 : 0)] = 1.0f;
        }
        ones("output_norm.weight");
        std::vector<float>& output = zeros(tensor("output.weight", kWidth, vocab()));
        for (int piece = 0; piece < n; ++piece)
            output[static_cast<std::size_t>(kTinyVocab + piece) * kWidth + piece] = kFixedWeight;
        output[static_cast<std::size_t>(kTinyImEnd) * kWidth + n] = kFixedWeight;
        blocks(Blocks::addNothing);
    }

    static std::vector<float>& zeros(std::vector<float>& values) {
        std::fill(values.begin(), values.end(), 0.0f);
        return values;
    }

    // A tensor of `inputs` × `outputs` random weights (ggml order: ne0 = inputs).
    std::vector<float>& tensor(const std::string& name, int inputs, int outputs) {
        // All tensors draw from the one generator, so adding, resizing or reordering a tensor call
        // changes the random weights of those after it.
        std::uniform_real_distribution<float> weight(-kScale, kScale);
        // Each vector is held by pointer so that the returned reference stays valid while later
        // tensors are appended; blocks() keeps one to attn_output across several such calls.
        data_.push_back(std::make_unique<std::vector<float>>(static_cast<std::size_t>(inputs) * outputs));
        std::vector<float>& values = *data_.back();
        for (float& value : values) value = weight(random_);
        ggml_tensor* t = ggml_new_tensor_2d(tensors_.get(), GGML_TYPE_F32, inputs, outputs);
        add(t, name, values);
        return values;
    }

    void ones(const std::string& name) {
        data_.push_back(std::make_unique<std::vector<float>>(kWidth, 1.0f));
        ggml_tensor* t = ggml_new_tensor_1d(tensors_.get(), GGML_TYPE_F32, kWidth);
        add(t, name, *data_.back());
    }

    // Clears the weights that feed output kConstantDim. A row is `inputs` long, so for ffn_down it
    // starts at 63 × 256 = 16128 and ends with the buffer at 16384.
    static void zeroRow(std::vector<float>& values, int inputs) {
        for (int i = 0; i < inputs; ++i) values[static_cast<std::size_t>(kConstantDim) * inputs + i] = 0.0f;
    }

    // The name has to be set first, because the data is attached by looking the tensor up by name.
    // Only the address is handed over: values may change until the write, but the vector must not
    // be resized.
    void add(ggml_tensor* t, const std::string& name, std::vector<float>& values) {
        ggml_set_name(t, name.c_str());
        gguf_add_tensor(gguf_.get(), t);
        gguf_set_tensor_data(gguf_.get(), name.c_str(), values.data());
    }

    std::mt19937 random_;
    std::vector<std::string> pieces_;
    int vocab_ = kTinyVocab;
    bool endsWhenAllowed_ = false;
    std::unique_ptr<ggml_context, GgmlFree> tensors_;
    std::unique_ptr<gguf_context, GgufFree> gguf_;
    std::vector<std::unique_ptr<std::vector<float>>> data_; // kept until the file is written
};

} // namespace

bool writeTinyGguf(const std::string& path) { return Writer().write(path); }

bool writeBriefTinyGguf(const std::string& path) { return Writer({}, true).write(path); }

bool writeFixedAnswerGguf(const std::string& path, const std::vector<std::string>& pieces) {
    // An empty list is refused because Writer would take it as a request for the random model.
    if (pieces.empty() || static_cast<int>(pieces.size()) > kMaxPieces) return false;
    return Writer(pieces).write(path);
}

// The pieces in the order they are to be generated; joined, they are the whole document. Each
// becomes one token, so the answer takes 13 tokens and then the end token.
std::vector<std::string> loginScreenPieces() {
    return {"<app>\n",
            "  <screen>\n",
            "    <app-bar title=\"Log in\"></app-bar>\n",
            "    <main>\n",
            "      <box style=\"p-20 flex flex-col gap-12\">\n",
            "        <h1>Welcome back</h1>\n",
            "        <input name=\"email\" type=\"email\" placeholder=\"Email\" />\n",
            "        <input name=\"password\" type=\"password\" placeholder=\"Password\" />\n",
            "        <button>Log in</button>\n",
            "      </box>\n",
            "    </main>\n",
            "  </screen>\n",
            "</app>"};
}

} // namespace corvane_llama::testing
