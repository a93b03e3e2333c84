#pragma once

// Where an emitter's particles are born: the whole area, one of its edges, its centre, the touch
// point, the parent particle, or a point, line or rectangle of particle formulas.

#include "talvoapps/src/particles/formula/particle_formula.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvoapps {

class SpawnArea {
public:
    enum class Kind { box, top, bottom, left, right, center, touch, parent, point, line, rect };

    /// The area of a `spawn` attribute (nothing when absent); an empty text is "parent" for a
    /// nested emitter and "box" otherwise.
    static Parsed<SpawnArea> parse(std::optional<std::string_view> text, const VarSlot& varSlot, bool nested);
    /// The plain box, without formulas.
    static const SpawnArea& box();

    Kind kind() const { return kind_; }
    std::string_view kindName() const;
    const std::vector<ParticleFormula>& args() const { return args_; }
    bool atEdge() const {
        return kind_ == Kind::top || kind_ == Kind::bottom || kind_ == Kind::left || kind_ == Kind::right;
    }

    struct Point {
        double x = 0;
        double y = 0;
    };
    /// A birth position: `ctx` holds the newborn's values, `draw` gives the generator's next
    /// number in 0..1, `margin` keeps edge births just outside, and the parent position is the
    /// one stored with the newborn.
    Point spawnPoint(const PCtx& ctx, const std::function<double()>& draw, double margin, double parentX,
                     double parentY) const;

    /// The pieces inside point(…), line(…) or rect(…), split at top-level commas, untrimmed.
    static std::vector<std::string> split(std::string_view inside);

private:
    SpawnArea() = default;

    Kind kind_ = Kind::box;
    std::vector<ParticleFormula> args_;
};

} // namespace talvoapps
