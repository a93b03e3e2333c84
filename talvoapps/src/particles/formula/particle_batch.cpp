/*
 * Evaluates formulas over a whole batch of particles, one column of doubles per node. A parent's
 * fill asks its children to fill their own buffers, then combines those columns into its own, so
 * values flow from the leaves to the root. Uniform operands of a binary node can skip the column
 * and supply one scalar. The returned pointers refer to node buffers and hold until that node is
 * filled again.
 */
#include "talvoapps/src/particles/formula/particle_batch.h"

#include "talvoapps/src/particles/formula/particle_trig.h"

#include <algorithm>
#include <cmath>

// The passes below are plain loops over contiguous entries; vectorised with a cost model (the
// build's -O2 vectorises only loops that need no scalar remainder).
#pragma GCC push_options
#pragma GCC optimize("O3")

namespace talvoapps::particle_formula_detail {

BNode::~BNode() = default;

// Placeholder for nodes without a single value; callers test isUniform first, or they would
// compute with 0.
double BNode::scalar(const PCtx&) const { return 0; }

// Growing replaces the vector, so old contents and earlier pointers are lost; each fill therefore
// calls this before writing. A length of 100 asked for 101 becomes 200. For a count of 0 on a
// fresh node the pointer may be null.
double* BNode::buf(std::size_t count) {
    if (buffer_.size() < count) buffer_ = std::vector<double>(std::max(count, buffer_.size() * 2), 0.0);
    return buffer_.data();
}

const double* BUniform::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    double value = expr_->eval(*batch.ctx);
    std::fill(out, out + batch.count, value);
    return out;
}

// The member pointer picks the column at run time, so one class serves any float column of the
// batch.
const double* BLeaf::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    const float* in = batch.*column_;
    for (std::size_t k = 0; k < batch.count; ++k) out[k] = in[k];
    return out;
}

const double* BLife::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    const float* age = batch.age;
    const float* lifetime = batch.lifetime;
    for (std::size_t k = 0; k < batch.count; ++k) out[k] = particleLife(age[k], lifetime[k]);
    return out;
}

// Slower fallback that runs the whole expression tree per particle. It writes into the batch's
// shared context, which afterwards still holds the last particle loaded.
const double* BEach::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    PCtx& ctx = *batch.ctx;
    for (std::size_t k = 0; k < batch.count; ++k) {
        loadParticle(ctx, batch, k);
        out[k] = expr_->eval(ctx);
    }
    return out;
}

namespace {

// The three shapes of a binary pass, each a plain loop over contiguous entries that the compiler
// can vectorise when the operation is inline.
template <typename Op>
void combine(double* out, const double* a, const double* b, std::size_t n, Op op) {
    for (std::size_t k = 0; k < n; ++k) out[k] = op(a[k], b[k]);
}
template <typename Op>
void combineLeft(double* out, double a, const double* b, std::size_t n, Op op) {
    for (std::size_t k = 0; k < n; ++k) out[k] = op(a, b[k]);
}
template <typename Op>
void combineRight(double* out, const double* a, double b, std::size_t n, Op op) {
    for (std::size_t k = 0; k < n; ++k) out[k] = op(a[k], b);
}

// The left side is computed before the right in all three branches. With two uniform sides the
// last branch runs: a is filled as a column and b is read once. The children write to their own
// buffers, so x stays valid while b is filled.
template <typename Op>
void binaryPass(double* out, BNode& a, BNode& b, const PBatch& batch, Op op) {
    std::size_t n = batch.count;
    if (!a.isUniform() && !b.isUniform()) {
        const double* x = a.fill(batch);
        const double* y = b.fill(batch);
        combine(out, x, y, n, op);
    } else if (a.isUniform() && !b.isUniform()) {
        double x = a.scalar(*batch.ctx);
        combineLeft(out, x, b.fill(batch), n, op);
    } else {
        const double* x = a.fill(batch);
        combineRight(out, x, b.scalar(*batch.ctx), n, op);
    }
}

// Each operation is a type of its own, so its call can be inlined into the loops above; a function
// pointer would be called per entry.
struct AddOp {
    double operator()(double a, double b) const { return a + b; }
};
struct SubOp {
    double operator()(double a, double b) const { return a - b; }
};
struct MulOp {
    double operator()(double a, double b) const { return a * b; }
};

} // namespace

const double* BBinary::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    // Nothing to compute, so the children are not evaluated and their buffers stay as they were.
    if (batch.count == 0) return out;
    switch (kind_) {
    case BinaryKind::add: binaryPass(out, *a_, *b_, batch, AddOp{}); break;
    case BinaryKind::sub: binaryPass(out, *a_, *b_, batch, SubOp{}); break;
    case BinaryKind::mul: binaryPass(out, *a_, *b_, batch, MulOp{}); break;
    case BinaryKind::op: {
        // This kind needs a non-null fn_, though the constructor defaults it to null for the other
        // kinds.
        Fn2 fn = fn_;
        binaryPass(out, *a_, *b_, batch, [fn](double a, double b) { return fn(a, b); });
        break;
    }
    }
    return out;
}

std::string_view BBinary::kind() const {
    switch (kind_) {
    case BinaryKind::add: return "BAdd";
    case BinaryKind::sub: return "BSub";
    case BinaryKind::mul: return "BMul";
    case BinaryKind::op: return "BOp";
    }
    return "BOp";
}

const double* BUnary::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    if (batch.count == 0) return out;
    const double* in = a_->fill(batch);
    std::size_t n = batch.count;
    switch (kind_) {
    case UnaryKind::neg:
        for (std::size_t k = 0; k < n; ++k) out[k] = -in[k];
        break;
    case UnaryKind::sin:
        // The fast form runs over all entries without a branch, which suits vectorising; the
        // second loop then overwrites those outside its reach with std::sin. That works because in
        // is the child's buffer and still holds the original angles.
        for (std::size_t k = 0; k < n; ++k) out[k] = particle_trig::sinWithin(in[k]);
        for (std::size_t k = 0; k < n; ++k)
            if (!particle_trig::withinReach(in[k])) out[k] = std::sin(in[k]);
        break;
    case UnaryKind::cos:
        // Same two passes as for sine, with the library cosine replacing the entries out of reach.
        for (std::size_t k = 0; k < n; ++k) out[k] = particle_trig::cosWithin(in[k]);
        for (std::size_t k = 0; k < n; ++k)
            if (!particle_trig::withinReach(in[k])) out[k] = std::cos(in[k]);
        break;
    case UnaryKind::map:
        for (std::size_t k = 0; k < n; ++k) out[k] = fn_(in[k]);
        break;
    }
    return out;
}

std::string_view BUnary::kind() const {
    switch (kind_) {
    case UnaryKind::neg: return "BNeg";
    case UnaryKind::sin: return "BSin";
    case UnaryKind::cos: return "BCos";
    case UnaryKind::map: return "BMap";
    }
    return "BMap";
}

// All three operands are filled as columns, uniform ones included; there is no scalar shortcut as
// in the binary pass.
const double* BOp3::fill(const PBatch& batch) {
    double* out = buf(batch.count);
    if (batch.count == 0) return out;
    const double* x = a_->fill(batch);
    const double* y = b_->fill(batch);
    const double* z = c_->fill(batch);
    for (std::size_t k = 0; k < batch.count; ++k) out[k] = fn_(x[k], y[k], z[k]);
    return out;
}

} // namespace talvoapps::particle_formula_detail

#pragma GCC pop_options
