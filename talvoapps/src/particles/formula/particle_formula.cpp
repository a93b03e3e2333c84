/*
 * Turns formula text into two evaluators built side by side and runs them. A recursive-descent
 * parser climbs from sums through products and signs to atoms, and each construct it finishes
 * becomes a Node that pairs a scalar Expr with a batch node. Constant operands are folded on the
 * way, and everything else passes through one constructor that counts operations and picks the
 * batch form. The first error ends the parse and travels out as a FormatError. A compiled formula
 * then answers either for the one particle loaded into the context or for a whole batch of
 * columns.
 */
#include "talvoapps/src/particles/formula/particle_formula.h"

#include "base/ascii.h"
#include "base/utf16.h"
#include "talvoapps/src/particles/formula/particle_batch.h"
#include "talvoapps/src/particles/formula/particle_noise.h"
#include "talvoapps/src/particles/formula/particle_trig.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace talvoapps {

using namespace particle_formula_detail;

namespace particle_math {

// Negative zero compares equal to 0 as well, so 0/0 and 1/-0 both give 0 instead of a NaN or an
// infinity. A NaN divisor is not equal to 0 and still yields NaN.
double divide(double a, double b) { return b == 0 ? 0 : a / b; }

double mod(double a, double b) {
    if (b == 0) return 0;
    double r = std::fmod(a, b);
    // fmod keeps the sign of the dividend, so a negative remainder is lifted by the size of the
    // divisor: mod(-1, 3) has remainder -1 and gives 2, and mod(-1, -3) gives 2 too.
    if (r < 0) r += std::fabs(b);
    return r;
}

double roundHalfAway(double x) { return std::round(x); }

double roundTo(double x, double digits) {
    double d = std::round(digits);
    if (d < 0) d = 0;
    if (d > 10) d = 10;
    // A NaN count of digits fails both comparisons above and arrives here unchanged; it is treated
    // as 0 digits.
    if (std::isnan(d)) d = 0;
    double p = std::pow(10.0, d);
    // With digits 1.6, d becomes 2 and p 100, so 3.14159 goes to 314.159, then 314, then 3.14.
    return std::round(x * p) / p;
}

} // namespace particle_math

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The wrappers give each function one address with a fixed signature, which the overloaded std
// functions do not have, so that an Expr or a batch node can hold a plain pointer to it.
double fnSin(double x) { return particle_trig::sin(x); }
double fnCos(double x) { return particle_trig::cos(x); }
double fnTan(double x) { return std::tan(x); }
double fnAbs(double x) { return std::fabs(x); }
double fnSqrt(double x) {
    // NaN is passed on here because the test below is false for it and would turn it into 0.
    // Negative values do become 0.
    if (std::isnan(x)) return x;
    return x > 0 ? std::sqrt(x) : 0;
}
double fnFloor(double x) { return std::floor(x); }
double fnRound(double x) { return particle_math::roundHalfAway(x); }
double fnRound2(double x, double d) { return particle_math::roundTo(x, d); }
double fnDiv(double a, double b) { return particle_math::divide(a, b); }
double fnMod(double a, double b) { return particle_math::mod(a, b); }
double fnPow(double a, double b) { return std::pow(a, b); }
double fnMin(double a, double b) {
    // A NaN on either side wins. Without this line the result would depend on the order, since a
    // comparison with NaN is false and would return `a` even when `b` is the NaN.
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return b < a ? b : a;
}
double fnMax(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return kNaN;
    return b > a ? b : a;
}
double fnClamp(double x, double lo, double hi) {
    // The lower limit is tested first, which decides the result when the limits are crossed:
    // clamp(5, 8, 2) gives 8. A NaN x fails both tests and comes back as NaN.
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}
// k is not limited to 0..1, so values outside extrapolate: mix(10, 20, 1.5) is 25.
double fnMix(double a, double b, double k) { return a + (b - a) * k; }
double fnNoise(double x, double y, double z) { return ParticleNoise::noise(x, y, z); }

// One parsed construct: the scalar tree, what it depends on, its constant and its batch node.
struct Node {
    std::shared_ptr<const Expr> eval;
    int deps = 0;
    // Set by constantNode alone. The folding steps test this flag, and a node that comes from make
    // has it false.
    bool isConst = false;
    double constValue = 0;
    BPtr b;
};

// Constants are built here and not in make, so they do not count as operations. The scalar tree
// and the uniform batch node share the same Expr.
Node constantNode(double value) {
    auto expr = std::make_shared<Expr>();
    expr->op = ExprOp::constant;
    expr->value = value;
    Node node;
    node.eval = expr;
    node.isConst = true;
    node.constValue = value;
    node.b = std::make_shared<BUniform>(expr);
    return node;
}

// One row ties a name to the context field read by the scalar evaluation and to the column read by
// the batch evaluation; the two must mean the same value or the evaluations drift apart.
struct NameEntry {
    std::string_view name;
    double PCtx::*field;
    int deps;
    const float* PBatch::*column; // null for the uniform names and for life
};

// Names are stored in lower case because the parser lower-cases what it reads before comparing.
// The parent values, parent.age included, carry the spawn bit, so a formula that uses only them
// still counts as per-spawn.
constexpr NameEntry kNames[] = {
    {"t", &PCtx::t, PDeps::time, nullptr},
    {"age", &PCtx::age, PDeps::age, &PBatch::age},
    {"life", &PCtx::life, PDeps::age, nullptr},
    {"i", &PCtx::i, PDeps::spawn, &PBatch::i},
    {"n", &PCtx::n, PDeps::spawn, nullptr},
    {"rand", &PCtx::rand, PDeps::spawn, &PBatch::rand},
    {"rand2", &PCtx::rand2, PDeps::spawn, &PBatch::rand2},
    {"rand3", &PCtx::rand3, PDeps::spawn, &PBatch::rand3},
    {"w", &PCtx::w, PDeps::canvas, nullptr},
    {"h", &PCtx::h, PDeps::canvas, nullptr},
    {"x", &PCtx::x, PDeps::motion, &PBatch::x},
    {"y", &PCtx::y, PDeps::motion, &PBatch::y},
    {"vx", &PCtx::vx, PDeps::motion, &PBatch::vx},
    {"vy", &PCtx::vy, PDeps::motion, &PBatch::vy},
    {"size", &PCtx::size, PDeps::motion, &PBatch::size},
    {"touch.x", &PCtx::touchX, PDeps::touch, nullptr},
    {"touch.y", &PCtx::touchY, PDeps::touch, nullptr},
    {"touch.down", &PCtx::touchDown, PDeps::touch, nullptr},
    {"parent.x", &PCtx::parentX, PDeps::spawn, &PBatch::parentX},
    {"parent.y", &PCtx::parentY, PDeps::spawn, &PBatch::parentY},
    {"parent.vx", &PCtx::parentVx, PDeps::spawn, &PBatch::parentVx},
    {"parent.vy", &PCtx::parentVy, PDeps::spawn, &PBatch::parentVy},
    {"parent.size", &PCtx::parentSize, PDeps::spawn, &PBatch::parentSize},
    {"parent.i", &PCtx::parentI, PDeps::spawn, &PBatch::parentI},
    {"parent.rand", &PCtx::parentRand, PDeps::spawn, &PBatch::parentRand},
    {"parent.age", &PCtx::parentAge, PDeps::spawn, &PBatch::parentAge},
};

// Names: a letter or underscore, then letters, digits, underscores and dots.
bool startsName(char c) { return c == '_' || base::isAsciiLetter(c); }
// Accepting the dot makes "touch.x" a single name. It also means that "t.5" is read as one name,
// which the table does not hold.
bool continuesName(char c) { return c == '.' || base::isAsciiWordChar(c); }

// Reads a number matched by the lexer. Out-of-range texts give an infinity or 0, as an IEEE
// conversion rounds them.
double readNumber(std::string_view digits) {
    double value = 0;
    // from_chars ignores the locale and leaves `value` untouched when the number is out of range,
    // so that case has to be worked out from the digits below.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc()) return value;
    // Out of range: overflow when the significant digits stand at or above the decimal point
    // with a large enough exponent, else underflow.
    std::size_t e = digits.find_first_of("eE");
    std::string_view mantissa = digits.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view rest = digits.substr(e + 1);
        bool negative = !rest.empty() && rest[0] == '-';
        if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
        for (char c : rest) {
            // The exponent stops growing once it reaches 100000000, which keeps a very long run of
            // digits from overflowing the integer while staying far beyond the range of a double.
            if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
        }
        if (negative) exponent = -exponent;
    }
    long long position = 0; // decimal exponent of the first significant digit
    std::size_t dot = mantissa.find('.');
    std::size_t intLen = dot == std::string_view::npos ? mantissa.size() : dot;
    std::size_t first = mantissa.find_first_not_of("0.");
    // A mantissa made only of zeros is 0 whatever its exponent.
    if (first == std::string_view::npos) return 0;
    // For "123.4e400" the first digit is at 0 and intLen is 3, so position is 2 and the sum 402
    // means infinity. For "0.001e-400" the first digit is at 4 and intLen is 1, so position is -3
    // and the sum -403 means 0.
    position = first < intLen ? (long long)(intLen - first) - 1 : -(long long)(first - intLen);
    return position + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

class Parser {
public:
    // Both arguments are kept by reference, the text as a view, so they must outlive the parser.
    Parser(std::string_view text, const VarSlot& varSlot) : text_(text), varSlot_(varSlot) {}

    // The whole text as one formula; false with `error_` set when it does not parse.
    bool parse(Node& out) {
        if (!sum(out)) return false;
        ws();
        // Text left after a complete sum is an error: "1 2" stops at the 2.
        if (pos_ < text_.size()) return failUnexpected();
        return true;
    }

    FormatError error_;

private:
    bool sum(Node& out) {
        if (!product(out)) return false;
        for (;;) {
            ws();
            if (pos_ >= text_.size()) return true;
            char c = text_[pos_];
            if (c != '+' && c != '-') return true;
            ++pos_;
            Node right;
            if (!product(right)) return false;
            // `out` is both the left operand and the result, which makes the chain
            // left-associative: a - b - c is (a - b) - c. This works because the builders read
            // their operands before they assign `out`.
            if (!binary(c == '+' ? ExprOp::add : ExprOp::sub, out, right, out)) return false;
        }
    }

    bool product(Node& out) {
        if (!unary(out)) return false;
        for (;;) {
            ws();
            if (pos_ >= text_.size()) return true;
            char c = text_[pos_];
            // A '%' that reaches this point is the modulo operator; unary has already consumed the
            // ones that are percent signs.
            if (c != '*' && c != '/' && c != '%') return true;
            ++pos_;
            Node right;
            if (!unary(right)) return false;
            bool done = c == '*'   ? binary(ExprOp::mul, out, right, out)
                        : c == '/' ? call2(fnDiv, out, right, out)
                                   : call2(fnMod, out, right, out);
            if (!done) return false;
        }
    }

    // Signs nest like brackets, so a run of them counts against the nesting depth; the loop keeps
    // the stack flat.
    bool unary(Node& out) {
        int negations = 0;
        int signs = 0;
        for (;;) {
            ws();
            if (pos_ >= text_.size() || (text_[pos_] != '-' && text_[pos_] != '+')) break;
            if (text_[pos_] == '-') ++negations;
            ++pos_;
            // The run is checked while it is being read, so a long one is refused at the 65th
            // sign.
            if (++signs > ParticleFormula::kMaxNesting) return failNesting();
        }
        // The signs stay on the depth while the atom is parsed, so brackets inside it share the
        // same limit.
        if (!enter(signs)) return false;
        bool ok = atom(out);
        leave(signs);
        if (!ok) return false;
        if (peekPercent()) {
            ws();
            ++pos_; // a percent sign leaves the value as it is
        }
        // Applied innermost first: an odd number of minus signs negates once per sign.
        for (int k = 0; k < negations; ++k) {
            if (!negate(out)) return false;
        }
        return true;
    }

    bool atom(Node& out) {
        ws();
        if (pos_ >= text_.size()) return fail("Unexpected end", true);
        char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            if (!enter(1)) return false;
            bool ok = sum(out);
            leave(1);
            if (!ok) return false;
            if (!eat(')')) return fail("Missing )", true);
            return true;
        }
        if (base::isAsciiDigit(c) || c == '.') {
            std::size_t length = numberLength(pos_);
            // A dot without a digit after it has length 0 and is reported as unexpected.
            if (length == 0) return failUnexpected();
            out = constantNode(readNumber(text_.substr(pos_, length)));
            pos_ += length;
            return true;
        }
        if (c == '$') {
            ++pos_;
            if (pos_ >= text_.size() || !startsName(text_[pos_])) return fail("Bad $variable", true);
            std::size_t start = pos_;
            while (pos_ < text_.size() && continuesName(text_[pos_])) ++pos_;
            // The slot is requested during parsing, with the name lower-cased, so "$Speed" asks
            // for "speed". A formula that fails further on has already made its requests. With an
            // empty varSlot each variable reads slot 0.
            std::size_t slot = varSlot_ ? varSlot_(base::toLowerAscii(text_.substr(start, pos_ - start))) : 0;
            auto expr = std::make_shared<Expr>();
            expr->op = ExprOp::variable;
            expr->slot = slot;
            // No batch node is offered because the variable bit is not a per-particle one, so make
            // picks the uniform node.
            return make(expr, PDeps::variable, nullptr, out);
        }
        if (startsName(c)) {
            std::size_t start = pos_;
            while (pos_ < text_.size() && continuesName(text_[pos_])) ++pos_;
            std::string name = base::toLowerAscii(text_.substr(start, pos_ - start));
            // Blanks may stand between a function name and its bracket, so "sin (t)" is a call.
            ws();
            if (pos_ < text_.size() && text_[pos_] == '(') {
                ++pos_;
                return call(name, out);
            }
            return nameNode(name, out);
        }
        return failUnexpected();
    }

    // Runs with the opening bracket already consumed. An empty list is accepted here, and
    // buildCall decides whether the function can do without values.
    bool call(const std::string& name, Node& out) {
        if (!enter(1)) return false;
        std::vector<Node> args;
        ws();
        if (pos_ < text_.size() && text_[pos_] == ')') {
            ++pos_;
        } else {
            for (;;) {
                Node arg;
                if (!sum(arg)) {
                    leave(1);
                    return false;
                }
                args.push_back(std::move(arg));
                // Constant arguments cost no operations, so the list needs a limit of its own to
                // stay bounded.
                if (args.size() > std::size_t(ParticleFormula::kMaxOperations)) {
                    leave(1);
                    return failOperations();
                }
                ws();
                if (pos_ < text_.size() && text_[pos_] == ',') {
                    ++pos_;
                    continue;
                }
                if (pos_ < text_.size() && text_[pos_] == ')') {
                    ++pos_;
                    break;
                }
                leave(1);
                return fail("Missing ) after " + name + "(", true);
            }
        }
        leave(1);
        return buildCall(name, args, out);
    }

    // Checks the argument count and picks the function pointer. Its errors carry no position,
    // because the arguments have been read and pos_ already stands past the closing bracket.
    bool buildCall(const std::string& name, std::vector<Node>& args, Node& out) {
        std::size_t n = args.size();
        auto exactly = [&](std::size_t want) {
            if (n == want) return true;
            fail(name + " takes " + std::to_string(want) + " values", false);
            return false;
        };
        if (name == "hsl" || name == "rgb") return fail(name + "() is for color=", false);
        if (name == "sin" || name == "cos") {
            if (!exactly(1)) return false;
            // sin and cos get kinds of their own in the batch tree, while the other one-argument
            // functions share the general map kind.
            return call1(name == "sin" ? fnSin : fnCos, args[0], out, name == "sin" ? UnaryKind::sin : UnaryKind::cos);
        }
        Fn1 fn1 = name == "tan"     ? fnTan
                  : name == "abs"   ? fnAbs
                  : name == "sqrt"  ? fnSqrt
                  : name == "floor" ? fnFloor
                                    : nullptr;
        // Null means that the name is in none of the groups tried so far, and the search goes on
        // below.
        if (fn1) {
            if (!exactly(1)) return false;
            return call1(fn1, args[0], out, UnaryKind::map);
        }
        if (name == "round") {
            if (n < 1 || n > 2) return fail("round takes 1\u20132 values", false);
            if (n == 1) return call1(fnRound, args[0], out, UnaryKind::map);
            return call2(fnRound2, args[0], args[1], out);
        }
        if (name == "min" || name == "max") {
            if (n == 0) return fail(name + " needs values", false);
            Fn2 fn = name == "min" ? fnMin : fnMax;
            out = std::move(args[0]);
            // More than two values become a chain of pairs, min(min(a, b), c), costing up to n - 1
            // operations. Leading constants fold: min(3, 5, x) becomes min(3, x), while min(x, 3,
            // 5) keeps both steps. A single value is returned as it is.
            for (std::size_t k = 1; k < n; ++k) {
                if (!call2(fn, out, args[k], out)) return false;
            }
            return true;
        }
        if (name == "clamp" || name == "mix" || name == "lerp") {
            if (!exactly(3)) return false;
            return call3(name == "clamp" ? fnClamp : fnMix, args[0], args[1], args[2], out);
        }
        if (name == "pow" || name == "mod") {
            if (!exactly(2)) return false;
            return call2(name == "pow" ? fnPow : fnMod, args[0], args[1], out);
        }
        if (name == "noise") {
            if (n < 1 || n > 3) return fail("noise takes 1\u20133 values", false);
            while (args.size() < 3) args.push_back(constantNode(0));
            return call3(fnNoise, args[0], args[1], args[2], out);
        }
        return fail("Unknown function \"" + name + "\"", false);
    }

    bool nameNode(const std::string& name, Node& out) {
        if (name == "pi") {
            out = constantNode(kPi);
            return true;
        }
        for (const NameEntry& entry : kNames) {
            if (entry.name != name) continue;
            auto expr = std::make_shared<Expr>();
            expr->op = ExprOp::field;
            expr->field = entry.field;
            BPtr offered;
            // `n` has no column but carries the spawn bit, so make would fall back to one
            // evaluation per particle; the uniform node is offered to avoid that. The other names
            // without a column, apart from life, have no per-particle bit and need no offer.
            if (entry.column) offered = std::make_shared<BLeaf>(entry.column);
            else if (name == "life") offered = std::make_shared<BLife>();
            else if (name == "n") offered = std::make_shared<BUniform>(expr);
            return make(expr, entry.deps, offered, out);
        }
        return fail("Unknown name \"" + name + "\"", false);
    }

    // The general constructor: a uniform node for values the same for every particle, else the
    // construct's own batch node, else one evaluation per particle.
    bool make(std::shared_ptr<const Expr> expr, int deps, BPtr offered, Node& out) {
        // Names and variables count as well as operators. "w/2 + cos(t + i) * 80" uses 8: w, the
        // division, t, i, the inner sum, cos, the product and the outer sum. The constants 2 and
        // 80 are free.
        if (++operations_ > ParticleFormula::kMaxOperations) return failOperations();
        Node node;
        node.deps = deps;
        // This test comes before the offer, so a construct such as sin(t) drops its own batch node
        // and is evaluated as one uniform value.
        if ((deps & PDeps::perParticle) == 0) node.b = std::make_shared<BUniform>(expr);
        else if (offered) node.b = std::move(offered);
        else node.b = std::make_shared<BEach>(expr);
        // Moved last, because the batch nodes above still need `expr`.
        node.eval = std::move(expr);
        out = std::move(node);
        return true;
    }

    bool negate(Node& node) {
        // Negating a constant gives another constant, so "-5" costs no operation, while "--t"
        // costs two on top of t itself.
        if (node.isConst) {
            node = constantNode(-node.constValue);
            return true;
        }
        auto expr = std::make_shared<Expr>();
        expr->op = ExprOp::neg;
        expr->a = node.eval;
        return make(expr, node.deps, std::make_shared<BUnary>(UnaryKind::neg, node.b), node);
    }

    bool binary(ExprOp op, const Node& a, const Node& b, Node& out) {
        // Folding needs both operands constant, and chains group from the left: 2*3*t becomes 6*t
        // with one product, whereas t*2*3 keeps two.
        if (a.isConst && b.isConst) {
            double x = a.constValue, y = b.constValue;
            out = constantNode(op == ExprOp::add ? x + y : op == ExprOp::sub ? x - y : x * y);
            return true;
        }
        auto expr = std::make_shared<Expr>();
        expr->op = op;
        expr->a = a.eval;
        expr->b = b.eval;
        BinaryKind kind = op == ExprOp::add ? BinaryKind::add : op == ExprOp::sub ? BinaryKind::sub : BinaryKind::mul;
        BPtr batch = std::make_shared<BBinary>(kind, a.b, b.b);
        return make(expr, a.deps | b.deps, std::move(batch), out);
    }

    bool call1(Fn1 fn, const Node& a, Node& out, UnaryKind kind) {
        if (a.isConst) {
            // Folding calls the same function that evaluation would call, so a constant argument
            // follows the same rules for edge cases.
            out = constantNode(fn(a.constValue));
            return true;
        }
        auto expr = std::make_shared<Expr>();
        expr->op = ExprOp::call1;
        expr->fn1 = fn;
        expr->a = a.eval;
        return make(expr, a.deps, std::make_shared<BUnary>(kind, a.b, fn), out);
    }

    bool call2(Fn2 fn, const Node& a, const Node& b, Node& out) {
        if (a.isConst && b.isConst) {
            // Division and modulo fold here too, so "5/0" becomes the constant 0 at compile time.
            out = constantNode(fn(a.constValue, b.constValue));
            return true;
        }
        auto expr = std::make_shared<Expr>();
        expr->op = ExprOp::call2;
        expr->fn2 = fn;
        expr->a = a.eval;
        expr->b = b.eval;
        return make(expr, a.deps | b.deps, std::make_shared<BBinary>(BinaryKind::op, a.b, b.b, fn), out);
    }

    bool call3(Fn3 fn, const Node& a, const Node& b, const Node& c, Node& out) {
        if (a.isConst && b.isConst && c.isConst) {
            out = constantNode(fn(a.constValue, b.constValue, c.constValue));
            return true;
        }
        auto expr = std::make_shared<Expr>();
        expr->op = ExprOp::call3;
        expr->fn3 = fn;
        expr->a = a.eval;
        expr->b = b.eval;
        expr->c = c.eval;
        // The bits of all three operands are joined, so one per-particle operand is enough to make
        // the whole call per-particle.
        return make(expr, a.deps | b.deps | c.deps, std::make_shared<BOp3>(a.b, b.b, c.b, fn), out);
    }

    // The length of the number at `at`: digits, then a dot and digits, then an exponent, each
    // only when complete ("5." is the number 5 and a dot).
    std::size_t numberLength(std::size_t at) const {
        std::size_t p = at;
        while (p < text_.size() && base::isAsciiDigit(text_[p])) ++p;
        if (p + 1 < text_.size() && text_[p] == '.' && base::isAsciiDigit(text_[p + 1])) {
            p += 1;
            while (p < text_.size() && base::isAsciiDigit(text_[p])) ++p;
        }
        if (p == at) return 0;
        if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
            std::size_t q = p + 1;
            if (q < text_.size() && (text_[q] == '-' || text_[q] == '+')) ++q;
            // An exponent counts only with at least one digit. For "2e" the length is 1, and the
            // "e" is left over to be reported as unexpected.
            if (q < text_.size() && base::isAsciiDigit(text_[q])) {
                while (q < text_.size() && base::isAsciiDigit(text_[q])) ++q;
                p = q;
            }
        }
        return p - at;
    }

    // Whether the "%" ahead (after blanks) is a percent sign: the text ends after it, or a ","
    // or ")" follows.
    bool peekPercent() {
        // The position is restored on each way out, so this only looks ahead. "50%" is a percent
        // sign, but in "50% + 1" a plus follows, so it is read as 50 modulo +1, which is 0.
        std::size_t saved = pos_;
        ws();
        if (pos_ >= text_.size() || text_[pos_] != '%') {
            pos_ = saved;
            return false;
        }
        ++pos_;
        ws();
        bool percent = pos_ >= text_.size() || text_[pos_] == ',' || text_[pos_] == ')';
        pos_ = saved;
        return percent;
    }

    bool eat(char c) {
        ws();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    void ws() {
        while (pos_ < text_.size()) {
            auto c = static_cast<unsigned char>(text_[pos_]);
            if (c < 0x80) {
                if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
                    ++pos_;
                    continue;
                }
                return;
            }
            auto decoded = base::decodeUtf8(text_, pos_);
            // Bytes that are not valid UTF-8 end the blanks and stay in place for the caller to
            // report.
            if (!decoded.valid || !base::isUnicodeSpace(decoded.value)) return;
            pos_ += decoded.length;
        }
    }

    // Each successful enter needs a leave with the same count. A refused enter is not undone,
    // since its false result ends the whole parse.
    bool enter(int levels) {
        depth_ += levels;
        if (depth_ > ParticleFormula::kMaxNesting) return failNesting();
        return true;
    }
    void leave(int levels) { depth_ -= levels; }

    bool failNesting() {
        return fail("Nested too deeply (at most " + std::to_string(ParticleFormula::kMaxNesting) + " levels)", true);
    }

    bool failOperations() {
        return fail("Too long (at most " + std::to_string(ParticleFormula::kMaxOperations) + " operations)", false);
    }

    bool failUnexpected() {
        if (pos_ >= text_.size()) return fail("Unexpected end", true);
        // Decoding here keeps a character of several bytes whole in the message. A reported length
        // of 0 falls back to one byte.
        std::size_t length = base::decodeUtf8(text_, pos_).length;
        return fail("Unexpected \"" + std::string(text_.substr(pos_, length ? length : 1)) + "\"", true);
    }

    // The result is false in each case, so callers can report and leave in one statement.
    bool fail(std::string message, bool withPosition) {
        error_.message = std::move(message);
        error_.source = std::string(text_);
        // pos_ counts bytes, while the reported offset counts UTF-16 units: a two-byte character
        // before the error adds 1 to it, not 2.
        if (withPosition) error_.position = base::utf16Length(text_.substr(0, pos_));
        return false;
    }

    std::string_view text_;
    const VarSlot& varSlot_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    int operations_ = 0;
};

} // namespace

// Recursion is bounded by the operation limit and not by the nesting limit, since a long chain
// such as a + b + c grows one level per operator without any bracket.
double Expr::eval(const PCtx& ctx) const {
    switch (op) {
    case ExprOp::constant: return value;
    case ExprOp::field: return ctx.*field;
    // A slot that the context has no value for reads as 0, so a formula can be evaluated before
    // its variables are filled in.
    case ExprOp::variable: return slot < ctx.vars.size() ? ctx.vars[slot] : 0;
    case ExprOp::neg: return -a->eval(ctx);
    case ExprOp::add: {
        // C++ leaves the order of the operands of + open; the local makes the left one go first,
        // as in the cases below.
        double x = a->eval(ctx);
        return x + b->eval(ctx);
    }
    case ExprOp::sub: {
        double x = a->eval(ctx);
        return x - b->eval(ctx);
    }
    case ExprOp::mul: {
        double x = a->eval(ctx);
        return x * b->eval(ctx);
    }
    case ExprOp::call1: return fn1(a->eval(ctx));
    case ExprOp::call2: {
        double x = a->eval(ctx);
        return fn2(x, b->eval(ctx));
    }
    case ExprOp::call3: {
        double x = a->eval(ctx);
        double y = b->eval(ctx);
        return fn3(x, y, c->eval(ctx));
    }
    }
    return 0;
}

// The pieces are views into `text` and live no longer than it does. "a,min(b,c)" gives "a" and
// "min(b,c)", and an empty text gives one empty piece.
std::vector<std::string_view> splitTopLevel(std::string_view text) {
    std::vector<std::string_view> pieces;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char c = text[k];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) {
            pieces.push_back(text.substr(start, k - start));
            start = k + 1;
        }
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::size_t countTopLevel(std::string_view text) {
    // Starts at 1 for the piece after the last comma. The bracket rules must stay the same as in
    // splitTopLevel, or the two disagree on the count.
    std::size_t count = 1;
    int depth = 0;
    for (char c : text) {
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth == 0) ++count;
    }
    return count;
}

// Reads each column without a null check, so all of them must be set and `s` must be below the
// batch count.
void loadParticle(PCtx& ctx, const PBatch& batch, std::size_t s) {
    ctx.age = batch.age[s];
    // Life is derived from the column values with the shared helper, so age must come from the
    // same slot as the lifetime.
    ctx.life = particleLife(batch.age[s], batch.lifetime[s]);
    ctx.i = batch.i[s];
    ctx.rand = batch.rand[s];
    ctx.rand2 = batch.rand2[s];
    ctx.rand3 = batch.rand3[s];
    ctx.x = batch.x[s];
    ctx.y = batch.y[s];
    ctx.vx = batch.vx[s];
    ctx.vy = batch.vy[s];
    ctx.size = batch.size[s];
    ctx.parentX = batch.parentX[s];
    ctx.parentY = batch.parentY[s];
    ctx.parentVx = batch.parentVx[s];
    ctx.parentVy = batch.parentVy[s];
    ctx.parentSize = batch.parentSize[s];
    ctx.parentI = batch.parentI[s];
    ctx.parentRand = batch.parentRand[s];
    ctx.parentAge = batch.parentAge[s];
}

// Sets only the compiled tree; the factories below fill in the dependency bits and the constant.
ParticleFormula::ParticleFormula(std::shared_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}

Parsed<ParticleFormula> ParticleFormula::compile(std::string_view text, const VarSlot& varSlot) {
    Parser parser(text, varSlot);
    Node node;
    // The error converts to a failed Parsed, and the partly built nodes are released with `node`.
    if (!parser.parse(node)) return parser.error_;
    auto compiled = std::make_shared<Compiled>();
    compiled->expr = node.eval;
    compiled->batch = node.b;
    ParticleFormula formula(std::move(compiled));
    formula.deps_ = node.deps;
    formula.isConst_ = node.isConst;
    // A formula that is not constant reports 0 here, so isConst has to be asked first.
    formula.constValue_ = node.isConst ? node.constValue : 0;
    return formula;
}

// Skips the parser, so it cannot fail with a format error. The dependency bits stay 0, which makes
// the formula per-spawn.
ParticleFormula ParticleFormula::constant(double value) {
    Node node = constantNode(value);
    auto compiled = std::make_shared<Compiled>();
    compiled->expr = node.eval;
    compiled->batch = node.b;
    ParticleFormula formula(std::move(compiled));
    formula.isConst_ = true;
    formula.constValue_ = value;
    return formula;
}

// Walks only the scalar tree and leaves the batch buffers alone, so a pointer from an earlier
// `batch` stays valid.
double ParticleFormula::call(const PCtx& ctx) const { return compiled_->expr->eval(ctx); }

const double* ParticleFormula::batch(const PBatch& batch) const { return compiled_->batch->fill(batch); }

// The node belongs to the shared tree, so the reference holds as long as this formula or a copy of
// it does.
const BNode& ParticleFormula::batchNode() const { return *compiled_->batch; }

} // namespace talvoapps
