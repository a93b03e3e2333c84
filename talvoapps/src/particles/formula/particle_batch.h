#pragma once

// The compiled forms of a particle formula: the scalar expression tree (`Expr`) and the batch
// nodes (`BNode` and its kinds), which compute one value per live particle column by column.
// Each batch node keeps one buffer, reused by every pass and grown only when the live count
// passes its length, so a steady frame allocates nothing.

#include "talvoapps/src/particles/formula/particle_formula.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace talvoapps::particle_formula_detail {

using Fn1 = double (*)(double);
using Fn2 = double (*)(double, double);
using Fn3 = double (*)(double, double, double);

enum class ExprOp { constant, field, variable, neg, add, sub, mul, call1, call2, call3 };

/// One node of the scalar evaluator. Children are shared so that folding a constant frees what
/// it replaced at once; trees are at most as deep as a formula's operations.
struct Expr {
    ExprOp op = ExprOp::constant;
    double value = 0;              // constant
    double PCtx::*field = nullptr; // field
    std::size_t slot = 0;          // variable
    Fn1 fn1 = nullptr;             // call1
    Fn2 fn2 = nullptr;             // call2
    Fn3 fn3 = nullptr;             // call3
    std::shared_ptr<const Expr> a, b, c;

    double eval(const PCtx& ctx) const;
};

/// The base of the batch nodes: fills its buffer with one value per particle of a batch.
class BNode {
public:
    virtual ~BNode();
    /// The node's buffer with entries 0 to `batch.count` − 1 filled.
    virtual const double* fill(const PBatch& batch) = 0;
    virtual bool isUniform() const { return false; }
    /// One evaluation; only `BUniform` has one.
    virtual double scalar(const PCtx& ctx) const;
    /// The kind's name ("BAdd", "BLeaf", …).
    virtual std::string_view kind() const = 0;

protected:
    /// The buffer, grown to at least `count` entries (twice the old length at least) when short.
    double* buf(std::size_t count);

private:
    std::vector<double> buffer_;
};

using BPtr = std::shared_ptr<BNode>;

/// The same value for every particle: the scalar evaluator applied once to the batch's context.
class BUniform final : public BNode {
public:
    explicit BUniform(std::shared_ptr<const Expr> expr) : expr_(std::move(expr)) {}
    const double* fill(const PBatch& batch) override;
    bool isUniform() const override { return true; }
    double scalar(const PCtx& ctx) const override { return expr_->eval(ctx); }
    std::string_view kind() const override { return "BUniform"; }

private:
    std::shared_ptr<const Expr> expr_;
};

/// A column of the batch, widened.
class BLeaf final : public BNode {
public:
    explicit BLeaf(const float* PBatch::*column) : column_(column) {}
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override { return "BLeaf"; }

private:
    const float* PBatch::*column_;
};

/// Each particle's life.
class BLife final : public BNode {
public:
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override { return "BLife"; }
};

/// The scalar evaluator once per particle, with the particle loaded into the context.
class BEach final : public BNode {
public:
    explicit BEach(std::shared_ptr<const Expr> expr) : expr_(std::move(expr)) {}
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override { return "BEach"; }

private:
    std::shared_ptr<const Expr> expr_;
};

enum class BinaryKind { add, sub, mul, op };

/// `BAdd`, `BSub`, `BMul` and `BOp` (a two-argument function): a uniform side is evaluated once.
class BBinary final : public BNode {
public:
    BBinary(BinaryKind kind, BPtr a, BPtr b, Fn2 fn = nullptr)
        : kind_(kind), a_(std::move(a)), b_(std::move(b)), fn_(fn) {}
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override;

private:
    BinaryKind kind_;
    BPtr a_, b_;
    Fn2 fn_;
};

enum class UnaryKind { neg, sin, cos, map };

/// `BNeg`, `BSin`, `BCos` and `BMap` (a one-argument function).
class BUnary final : public BNode {
public:
    BUnary(UnaryKind kind, BPtr a, Fn1 fn = nullptr) : kind_(kind), a_(std::move(a)), fn_(fn) {}
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override;

private:
    UnaryKind kind_;
    BPtr a_;
    Fn1 fn_;
};

/// A three-argument function of three nodes.
class BOp3 final : public BNode {
public:
    BOp3(BPtr a, BPtr b, BPtr c, Fn3 fn) : a_(std::move(a)), b_(std::move(b)), c_(std::move(c)), fn_(fn) {}
    const double* fill(const PBatch& batch) override;
    std::string_view kind() const override { return "BOp3"; }

private:
    BPtr a_, b_, c_;
    Fn3 fn_;
};

/// What a compile produced: the root of each tree.
struct Compiled {
    std::shared_ptr<const Expr> expr;
    BPtr batch;
};

} // namespace talvoapps::particle_formula_detail
