#pragma once

// The particle formula language: a small language of numbers only ("w/2 + cos(t + i) * 80"),
// compiled once into a scalar evaluator and a tree of batch nodes that computes one value for every
// live particle of an emitter in one pass over its 32-bit particle columns.
//
// Compiling never recurses without bound and never takes more than linear time: brackets and
// signs nest at most `kMaxNesting` deep, and a formula holds at most `kMaxOperations` operations
// that are not folded into constants. Texts beyond either limit fail with a format error.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvoapps {

/// What a formula's value depends on, as bits.
namespace PDeps {
inline constexpr int time = 1;      // t
inline constexpr int age = 2;       // age, life
inline constexpr int spawn = 4;     // i, n, rand, rand2, rand3, parent.*
inline constexpr int motion = 8;    // x, y, vx, vy, size
inline constexpr int variable = 16; // $ variables
inline constexpr int touch = 32;    // touch.x, touch.y, touch.down
inline constexpr int canvas = 64;   // w, h
/// The bits of values that differ from particle to particle.
inline constexpr int perParticle = age | spawn | motion;
} // namespace PDeps

/// The evaluation context: one per particle system, shared by its emitters and formulas. A fresh
/// context has every number 0 and no variables.
struct PCtx {
    double t = 0;    // seconds since the system started
    double age = 0;  // seconds since this particle's birth
    double life = 0; // age / lifetime clamped to 0..1, 0 without a lifetime
    double i = 0;    // serial number in its emitter
    double n = 0;    // the emitter's target count
    double rand = 0, rand2 = 0, rand3 = 0;
    double w = 0, h = 0; // drawing area, logical pixels
    double x = 0, y = 0, vx = 0, vy = 0, size = 0;
    double touchX = 0, touchY = 0, touchDown = 0;
    double parentX = 0, parentY = 0, parentVx = 0, parentVy = 0, parentSize = 0, parentI = 0, parentRand = 0,
           parentAge = 0;
    std::vector<double> vars; // one value per variable slot
};

/// A view of one emitter's live particles for one batch pass. The columns belong to the emitter;
/// entries 0 to `count` − 1 are valid, and a pass only reads them.
struct PBatch {
    PCtx* ctx = nullptr;
    std::size_t count = 0;
    const float* age = nullptr;
    const float* lifetime = nullptr;
    const float* i = nullptr;
    const float* rand = nullptr;
    const float* rand2 = nullptr;
    const float* rand3 = nullptr;
    const float* x = nullptr;
    const float* y = nullptr;
    const float* vx = nullptr;
    const float* vy = nullptr;
    const float* size = nullptr;
    const float* parentX = nullptr;
    const float* parentY = nullptr;
    const float* parentVx = nullptr;
    const float* parentVy = nullptr;
    const float* parentSize = nullptr;
    const float* parentI = nullptr;
    const float* parentRand = nullptr;
    const float* parentAge = nullptr;

    static constexpr std::size_t kColumns = 19;
    /// The columns in the order of the fields above, for code that fills them in a loop.
    std::array<const float**, kColumns> columns() {
        return {&age,  &lifetime, &i,       &rand,     &rand2,    &rand3,      &x,       &y,          &vx,       &vy,
                &size, &parentX,  &parentY, &parentVx, &parentVy, &parentSize, &parentI, &parentRand, &parentAge};
    }
};

/// A particle's life, read by `life` in both evaluations: age over lifetime clamped to 0..1 when
/// the lifetime is positive, else 0 (no lifetime, zero, negative or NaN).
inline double particleLife(double age, double lifetime) {
    if (!(lifetime > 0)) return 0;
    double life = age / lifetime;
    return life < 0 ? 0 : life > 1 ? 1 : life;
}

/// Loads slot `s` of the batch's columns into the context: age, life, i, the draws, position,
/// velocity, size and the parent values. Nothing else of the context changes.
void loadParticle(PCtx& ctx, const PBatch& batch, std::size_t s);

/// A formula that does not parse: the message, the text the parser read and, for the errors of
/// reading, the UTF-16 offset where it stood.
struct FormatError {
    std::string message;
    std::string source;
    std::optional<std::size_t> position;

    bool operator==(const FormatError&) const = default;
};

/// Either a value or a `FormatError`.
template <typename T>
class [[nodiscard]] Parsed {
public:
    Parsed(T value) : value_(std::move(value)) {}
    Parsed(FormatError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const FormatError& error() const { return error_; }

private:
    std::optional<T> value_;
    FormatError error_;
};

/// Maps a variable's lower-cased name (without "$") to its slot; the same name gives the same slot.
using VarSlot = std::function<std::size_t(std::string_view name)>;

namespace particle_formula_detail {
struct Expr;
class BNode;
struct Compiled;
} // namespace particle_formula_detail

/// A compiled formula; immutable but for its batch buffers. Copies share the compiled tree, so a
/// copy must not be batch-evaluated at the same time as the original.
class ParticleFormula {
public:
    /// Brackets, calls and signs inside each other, at most.
    static constexpr int kMaxNesting = 64;
    /// Operations a formula may hold beyond the constants folded away.
    static constexpr int kMaxOperations = 256;

    static Parsed<ParticleFormula> compile(std::string_view text, const VarSlot& varSlot);
    static ParticleFormula constant(double value);

    /// The value for the particle (or the uniform values) loaded into `ctx`.
    double call(const PCtx& ctx) const;
    double operator()(const PCtx& ctx) const { return call(ctx); }

    /// The values for particles 0 to `batch.count` − 1, in slot order. The buffer belongs to this
    /// formula and stays valid until its next `batch`.
    const double* batch(const PBatch& batch) const;

    int deps() const { return deps_; }
    bool isConst() const { return isConst_; }
    double constValue() const { return constValue_; }
    /// Depends on nothing but birth values and the drawing area: evaluated once, at birth.
    bool perSpawn() const { return (deps_ & ~(PDeps::spawn | PDeps::canvas)) == 0; }
    /// The root batch node, for tests that look at the kinds chosen.
    const particle_formula_detail::BNode& batchNode() const;

private:
    explicit ParticleFormula(std::shared_ptr<particle_formula_detail::Compiled> compiled);

    std::shared_ptr<particle_formula_detail::Compiled> compiled_;
    int deps_ = 0;
    bool isConst_ = false;
    double constValue_ = 0;
};

/// The pieces of an argument list: the text between commas outside brackets, untrimmed (the
/// last piece runs from the final such comma to the end).
std::vector<std::string_view> splitTopLevel(std::string_view text);
/// How many pieces `splitTopLevel` gives, without making them.
std::size_t countTopLevel(std::string_view text);

/// The numeric rules the language shares with colours and spawn areas.
namespace particle_math {
/// a / b, 0 for a divisor of exactly 0.
double divide(double a, double b);
/// The modulo that is never negative, 0 for a divisor of exactly 0.
double mod(double a, double b);
/// Nearest integer, halves away from zero.
double roundHalfAway(double x);
/// round(x, d) with d rounded and clamped to 0..10.
double roundTo(double x, double digits);
} // namespace particle_math

} // namespace talvoapps
