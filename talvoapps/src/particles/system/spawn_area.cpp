#include "talvoapps/src/particles/system/spawn_area.h"

#include "base/ascii.h"
#include "base/utf16.h"

#include <array>
#include <tuple>

namespace talvoapps {
namespace {

constexpr std::array<std::string_view, 11> kKindNames = {"box",   "top",    "bottom", "left", "right", "center",
                                                         "touch", "parent", "point",  "line", "rect"};

} // namespace

const SpawnArea& SpawnArea::box() {
    static const SpawnArea area;
    return area;
}

std::string_view SpawnArea::kindName() const { return kKindNames[std::size_t(kind_)]; }

std::vector<std::string> SpawnArea::split(std::string_view inside) {
    std::vector<std::string> pieces;
    for (std::string_view piece : splitTopLevel(inside)) pieces.emplace_back(piece);
    return pieces;
}

Parsed<SpawnArea> SpawnArea::parse(std::optional<std::string_view> text, const VarSlot& varSlot, bool nested) {
    std::string written(text.value_or(""));
    std::string lowered = base::toLowerAscii(base::trimUnicodeSpace(written));
    SpawnArea area;
    if (lowered.empty()) {
        area.kind_ = nested ? Kind::parent : Kind::box;
        return area;
    }
    for (auto [kind, name, wanted] :
         {std::tuple{Kind::point, std::string_view("point"), 2}, std::tuple{Kind::line, std::string_view("line"), 4},
          std::tuple{Kind::rect, std::string_view("rect"), 4}}) {
        if (lowered.compare(0, name.size(), name) != 0) continue;
        std::size_t p = name.size();
        while (p < lowered.size()) {
            auto decoded = base::decodeUtf8(lowered, p);
            if (!decoded.valid || !base::isUnicodeSpace(decoded.value)) break;
            p += decoded.length;
        }
        if (p >= lowered.size() || lowered[p] != '(' || lowered.back() != ')' || lowered.size() < p + 2) break;
        std::string_view inside = std::string_view(lowered).substr(p + 1, lowered.size() - p - 2);
        if (countTopLevel(inside) != std::size_t(wanted)) {
            return FormatError{"spawn=\"" + std::string(name) + "(\u2026)\" takes " + std::to_string(wanted) +
                                   " values",
                               written, std::nullopt};
        }
        area.kind_ = kind;
        for (const std::string& piece : split(inside)) {
            auto formula = ParticleFormula::compile(piece, varSlot);
            if (!formula) return formula.error();
            area.args_.push_back(std::move(formula.value()));
        }
        return area;
    }
    for (std::size_t k = 0; k <= std::size_t(Kind::parent); ++k) {
        if (lowered == kKindNames[k]) {
            area.kind_ = Kind(k);
            return area;
        }
    }
    return FormatError{"spawn=\"" + lowered +
                           "\": box, top, bottom, left, right, center, touch, parent, point(x, y), line(x1, y1, x2, "
                           "y2) or rect(x, y, w, h)",
                       written, std::nullopt};
}

SpawnArea::Point SpawnArea::spawnPoint(const PCtx& ctx, const std::function<double()>& draw, double margin,
                                       double parentX, double parentY) const {
    double W = ctx.w, H = ctx.h;
    switch (kind_) {
    case Kind::box: {
        double r1 = draw();
        double r2 = draw();
        return {r1 * W, r2 * H};
    }
    case Kind::top: return {draw() * W, -margin};
    case Kind::bottom: return {draw() * W, H + margin};
    case Kind::left: return {-margin, draw() * H};
    case Kind::right: return {W + margin, draw() * H};
    case Kind::center: return {W / 2, H / 2};
    case Kind::touch: return {ctx.touchX, ctx.touchY};
    case Kind::parent: return {parentX, parentY};
    case Kind::point: {
        double x = args_[0].call(ctx);
        return {x, args_[1].call(ctx)};
    }
    case Kind::line: {
        double r = draw();
        double x1 = args_[0].call(ctx), y1 = args_[1].call(ctx);
        double x2 = args_[2].call(ctx), y2 = args_[3].call(ctx);
        return {x1 + (x2 - x1) * r, y1 + (y2 - y1) * r};
    }
    case Kind::rect: {
        double x = args_[0].call(ctx);
        double r1 = draw();
        double width = args_[2].call(ctx);
        double y = args_[1].call(ctx);
        double r2 = draw();
        double height = args_[3].call(ctx);
        return {x + r1 * width, y + r2 * height};
    }
    }
    return {0, 0};
}

} // namespace talvoapps
