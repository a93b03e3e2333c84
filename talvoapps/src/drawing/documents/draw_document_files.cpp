/*
 * Converts drawing operations to and from structured values and rescales them for another document
 * size. Strokes are written by strokeFields for both output forms and read back by readStroke.
 * readVector rebuilds the operations first and then the history, whose snapshots are lists of
 * positions among them, while readRaster takes only file names and layer settings. A broken
 * required field ends a vector read with an error, whereas optional fields fall back to defaults.
 * File names found in the input must pass isSideName before they are used.
 */
#include "talvoapps/src/drawing/documents/draw_document_files.h"

#include "base/ascii.h"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace talvoapps {

namespace {

base::Value numberList(const std::vector<double>& numbers) {
    base::ValueList list;
    list.reserve(numbers.size());
    for (double each : numbers) list.push_back(base::Value(each));
    return base::Value::list(std::move(list));
}

/// A finite number of a JSON value.
std::optional<double> finite(const base::Value& value) {
    // Not-a-number and infinity are refused just like a value of the wrong type, so callers need
    // only one test.
    if (!value.isNumber()) return std::nullopt;
    double number = value.asDouble();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

base::Error missing(std::string_view key, std::string_view what) {
    return base::Error("\"" + std::string(key) + "\" is missing or not " + std::string(what));
}

/// The stroke's fields in their written order (after "kind" and "layer" in the vector form).
void strokeFields(const DrawStroke& s, base::ValueMap& out, bool payloadOrder) {
    out.set("color", std::int64_t(s.color.value));
    out.set("width", s.width);
    out.set("cap", s.cap == toolkit::StrokeCap::square ? "square" : "round");
    out.set("alpha", s.alpha);
    out.set("eraser", s.eraser);
    base::ValueList points;
    points.reserve(s.points.size());
    for (toolkit::Offset p : s.points) points.push_back(base::Value::list({base::Value(p.dx), base::Value(p.dy)}));
    out.set("points", base::Value::list(std::move(points)));
    // Kept as a lambda because the two written orders place this list at different points.
    auto times = [&] {
        if (!s.times) return;
        base::ValueList list;
        for (std::int64_t t : *s.times) list.push_back(base::Value(t));
        out.set("times", base::Value::list(std::move(list)));
    };
    if (s.widths) out.set("widths", numberList(*s.widths));
    // Both forms hold the same stroke keys; only the place of opacities and times differs, before
    // taper here and at the end in the vector form.
    if (payloadOrder) {
        if (s.opacities) out.set("opacities", numberList(*s.opacities));
        times();
    }
    out.set("taper", s.taper);
    if (s.stamp) out.set("stamp", *s.stamp);
    // Values equal to the defaults are left out, and readStroke then keeps what DrawStroke
    // initialises. Changing a default there would change how stored strokes without the key are
    // read, and the 0.4 below must stay in step with it.
    if (s.hardness < 1) out.set("hardness", s.hardness);
    if (s.flow < 1) out.set("flow", s.flow);
    if (s.spacing != 0.4) out.set("spacing", s.spacing);
    if (!payloadOrder) {
        if (s.opacities) out.set("opacities", numberList(*s.opacities));
        times();
    }
}

// One bad entry discards the whole list, because skipping it would shift the later numbers onto
// the wrong points.
std::optional<std::vector<double>> optionalNumbers(const base::Value& value) {
    if (!value.isList()) return std::nullopt;
    std::vector<double> numbers;
    numbers.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i)
        if (std::optional<double> n = finite(value.at(i))) numbers.push_back(*n);
        else return std::nullopt;
    return numbers;
}

int activeOf(const base::Value& value) {
    // Clamping happens in 64 bits, before the conversion to int, so a huge number cannot wrap into
    // a plausible layer. Anything but an integer gives layer 1.
    return value.isInt() ? int(std::clamp<std::int64_t>(value.asInt(), -1, 1 << 20)) : 1;
}

} // namespace

// The stem "a" with number 3 gives "a-L3.png" for a layer file and "a-3.png" otherwise. isSideName
// accepts the same pattern, so the two must change together.
std::string DrawDocumentFiles::sideName(std::string_view stem, std::size_t n, bool layerFile) {
    return std::string(stem) + (layerFile ? "-L" : "-") + std::to_string(n) + ".png";
}

bool DrawDocumentFiles::isSideName(std::string_view name, std::string_view stem, bool layerFile) {
    std::string prefix = std::string(stem) + (layerFile ? "-L" : "-");
    if (!name.starts_with(prefix) || !name.ends_with(".png")) return false;
    // The 4 is the length of ".png". The prefix ends in "-" or "L", which the suffix does not
    // contain, so the two cannot overlap and the subtraction cannot wrap.
    std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9) return false;
    // With digits alone between prefix and suffix, a name cannot bring in a path separator beyond
    // what the stem holds.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return base::isAsciiDigit(c); })) return false;
    // One spelling per number: no leading zeros, and layer files count from 1.
    if (digits.size() > 1 && digits[0] == '0') return false;
    return !(layerFile && digits == "0");
}

base::Value DrawDocumentFiles::strokeEntry(const DrawStroke& stroke) {
    base::ValueMap out;
    out.set("kind", "stroke");
    out.set("layer", stroke.layer);
    strokeFields(stroke, out, false);
    return base::Value::map(std::move(out));
}

// The layer is not part of the result for any type, and strokes and bitmaps get no kind either, so
// a caller that needs them must take them from the operation.
base::ValueMap DrawDocumentFiles::payload(const DrawOp& op) {
    base::ValueMap out;
    if (const auto* stroke = dynamic_cast<const DrawStroke*>(&op)) {
        strokeFields(*stroke, out, true);
    } else if (const auto* bitmap = dynamic_cast<const DrawBitmapOp*>(&op)) {
        out.set("rect", numberList({bitmap->rect.left, bitmap->rect.top, bitmap->rect.width(), bitmap->rect.height()}));
    } else if (const auto* edit = dynamic_cast<const DrawRasterEdit*>(&op)) {
        out.set("kind", edit->kind);
        for (const auto& [key, value] : edit->args) out.set(key, value);
    }
    return out;
}

// Colour, width, alpha and points are required. The layer is left to the caller, and only the
// stamp's source is read: stampImage stays null, and until it is set renderingOf will not choose
// stamps.
base::Result<std::shared_ptr<DrawStroke>> DrawDocumentFiles::readStroke(const base::Value& e) {
    auto stroke = std::make_shared<DrawStroke>();
    if (!e.get("color").isInt()) return missing("color", "an integer");
    // Keeps the low 32 bits, so a colour stored as a negative integer also works: -16777216
    // becomes 0xff000000.
    stroke->color = toolkit::Color(std::uint32_t(std::uint64_t(e.get("color").asInt()) & 0xffffffffu));
    std::optional<double> width = finite(e.get("width"));
    if (!width) return missing("width", "a number");
    stroke->width = std::max(0.0, *width);
    stroke->cap = e.get("cap").isString() && e.get("cap").asString() == "square" ? toolkit::StrokeCap::square
                                                                                 : toolkit::StrokeCap::round;
    std::optional<double> alpha = finite(e.get("alpha"));
    if (!alpha) return missing("alpha", "a number");
    stroke->alpha = std::clamp(*alpha, 0.0, 1.0);
    stroke->eraser = e.get("eraser").isBool() && e.get("eraser").asBool();
    base::Value points = e.get("points");
    if (!points.isList()) return missing("points", "a list of points");
    stroke->points.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        base::Value p = points.at(i);
        std::optional<double> x = finite(p.at(0));
        std::optional<double> y = finite(p.at(1));
        if (!p.isList() || p.size() != 2 || !x || !y) return missing("points", "a list of pairs of numbers");
        stroke->points.push_back({*x, *y});
    }
    stroke->widths = optionalNumbers(e.get("widths"));
    if (std::optional<double> taper = finite(e.get("taper"))) stroke->taper = std::max(0.0, *taper);
    if (e.get("stamp").isString()) stroke->stamp = e.get("stamp").asString();
    if (std::optional<double> hardness = finite(e.get("hardness"))) stroke->hardness = std::clamp(*hardness, 0.0, 1.0);
    // The lower limit keeps a stored flow of 0 from making the stroke invisible by itself.
    if (std::optional<double> flow = finite(e.get("flow"))) stroke->flow = std::clamp(*flow, 0.01, 1.0);
    if (std::optional<double> spacing = finite(e.get("spacing")); spacing && *spacing > 0) stroke->spacing = *spacing;
    stroke->opacities = optionalNumbers(e.get("opacities"));
    if (std::optional<std::vector<double>> times = optionalNumbers(e.get("times"))) {
        std::vector<std::int64_t> whole;
        // The limits lie well inside the 64-bit range, where the conversion is defined. Fractions
        // are cut off, so 12.7 becomes 12.
        for (double t : *times) whole.push_back(std::int64_t(std::clamp(t, -9e15, 9e15)));
        stroke->times = std::move(whole);
    }
    // Per-point lists that do not match the points are dropped rather than read past.
    if (stroke->widths && stroke->widths->size() != stroke->points.size()) stroke->widths.reset();
    if (stroke->opacities && stroke->opacities->size() != stroke->points.size()) stroke->opacities.reset();
    if (stroke->times && stroke->times->size() != stroke->points.size()) stroke->times.reset();
    return stroke;
}

std::vector<base::ValueMap> DrawDocumentFiles::readLayers(const base::Value& list) {
    std::vector<base::ValueMap> layers;
    // An entry that is not a map becomes empty settings instead of being skipped, so later layers
    // keep their positions. Entries after the first 64 are ignored.
    for (std::size_t i = 0; i < list.size() && i < 64; ++i)
        if (list.at(i).isMap()) layers.push_back(*list.at(i).asMap());
        else layers.emplace_back();
    return layers;
}

// Works in two passes, because snapshots can only be resolved once the operations exist. Snapshots
// naming the same position share one operation object, which matters since operations are compared
// by identity. For example, a history of [[], [0], [0, 1]] describes an empty drawing followed by
// two added operations.
base::Result<DrawVectorFile> DrawDocumentFiles::readVector(const base::Value& root, const std::filesystem::path& folder,
                                                           std::string_view stem, const BitmapReader& bitmap) {
    DrawVectorFile file;
    base::Value ops = root.get("ops");
    base::Value history = root.get("history");
    if (!ops.isList()) return missing("ops", "a list");
    if (!history.isList()) return missing("history", "a list");
    // Has one slot per entry, null until filled. Skipped bitmaps leave their slot null, so the
    // positions named in the history still fit.
    std::vector<DrawOpPtr> rebuilt(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        base::Value entry = ops.at(i);
        if (!entry.isMap()) return base::Error("operation " + std::to_string(i) + " is not an object");
        if (!entry.get("layer").isInt()) return missing("layer", "an integer");
        int layer = int(std::clamp<std::int64_t>(entry.get("layer").asInt(), -1, 1 << 20));
        if (entry.get("kind").isString() && entry.get("kind").asString() == "bitmap") {
            base::Value name = entry.get("file");
            base::Value rect = entry.get("rect");
            if (!name.isString()) return missing("file", "a text");
            std::optional<double> l = finite(rect.at(0)), t = finite(rect.at(1)), w = finite(rect.at(2)),
                                  h = finite(rect.at(3));
            if (!rect.isList() || rect.size() != 4 || !l || !t || !w || !h) return missing("rect", "four numbers");
            if (!isSideName(name.asString(), stem, false)) continue; // not one of this document's files
            std::filesystem::path path = folder / name.asString();
            std::error_code error;
            // The error_code overload returns false on failure instead of throwing, so an
            // unreadable path is treated like a missing file.
            if (!std::filesystem::is_regular_file(path, error)) continue;
            toolkit::Rect where = toolkit::Rect::fromLTWH(*l, *t, *w, *h);
            base::Result<RasterImage> image = bitmap(path, where);
            // Unlike a missing picture, one that is there but cannot be read fails the whole
            // document.
            if (!image) return base::Error("the picture " + name.asString() + ": " + image.error().message);
            auto op = std::make_shared<DrawBitmapOp>();
            op->layer = layer;
            op->image = std::move(*image);
            op->rect = where;
            rebuilt[i] = op;
            file.bitmapFiles.push_back(path);
            continue;
        }
        base::Result<std::shared_ptr<DrawStroke>> stroke = readStroke(entry);
        if (!stroke) return base::Error("operation " + std::to_string(i) + ": " + stroke.error().message);
        (*stroke)->layer = layer;
        rebuilt[i] = std::move(*stroke);
    }
    for (std::size_t s = 0; s < history.size(); ++s) {
        base::Value snapshot = history.at(s);
        if (!snapshot.isList()) return missing("history", "a list of lists");
        DrawOps list;
        for (std::size_t k = 0; k < snapshot.size(); ++k) {
            base::Value position = snapshot.at(k);
            // The test for negative numbers comes before the cast to an unsigned type, where they
            // would turn into huge positions.
            if (!position.isInt() || position.asInt() < 0 || std::size_t(position.asInt()) >= rebuilt.size())
                return base::Error("snapshot " + std::to_string(s) + " names an operation that is not in \"ops\"");
            // A bitmap whose side file is gone leaves its snapshots without it.
            if (const DrawOpPtr& op = rebuilt[std::size_t(position.asInt())]) list.push_back(op);
        }
        file.history.push_back(std::move(list));
    }
    // A history must hold at least one snapshot. Without this line the upper limit of the clamp
    // below would be -1, under its lower limit, which std::clamp does not allow.
    if (file.history.empty()) file.history.emplace_back();
    std::int64_t index = root.get("index").isInt() ? root.get("index").asInt() : 0;
    // An index outside the history moves to the nearest snapshot: 7 with three snapshots becomes
    // 2.
    file.index = int(std::clamp<std::int64_t>(index, 0, std::int64_t(file.history.size()) - 1));
    file.layers = readLayers(root.get("layers"));
    file.active = activeOf(root.get("active"));
    base::Value box = root.get("box");
    std::optional<double> bw = finite(box.at(0)), bh = finite(box.at(1));
    // A box is taken only as two positive numbers; a bad one is ignored rather than reported.
    if (box.isList() && box.size() == 2 && bw && bh && *bw > 0 && *bh > 0) file.box = toolkit::Size{*bw, *bh};
    return file;
}

// Has no failing path: a missing list yields no files, and wrong values give defaults. A name that
// does not fit the stem becomes an empty slot, so each later file stays with its own layer.
base::Result<DrawRasterFile> DrawDocumentFiles::readRaster(const base::Value& root, std::string_view stem) {
    DrawRasterFile file;
    base::Value files = root.get("files");
    for (std::size_t i = 0; i < files.size() && i < 64; ++i) {
        base::Value name = files.at(i);
        if (name.isString() && isSideName(name.asString(), stem, true)) file.files.push_back(name.asString());
        else file.files.push_back(std::nullopt);
    }
    file.layers = readLayers(root.get("layers"));
    file.active = activeOf(root.get("active"));
    return file;
}

// Returns a rescaled list and leaves the given operations untouched, since snapshots may share
// them. Positions scale per axis, while brush sizes take the smaller factor because a brush has a
// single width. With factors 2 and 3 the point (10,10) moves to (20,30) and a width of 4 becomes
// 8.
DrawOps DrawDocumentFiles::convert(const DrawOps& ops, double sx, double sy) {
    double s = std::min(sx, sy);
    DrawOps out;
    out.reserve(ops.size());
    for (const DrawOpPtr& op : ops) {
        if (dynamic_cast<const DrawRasterEdit*>(op.get())) {
            // Raster edits carry no geometry that is scaled here, so the same object is passed on.
            out.push_back(op);
        } else if (const auto* bitmap = dynamic_cast<const DrawBitmapOp*>(op.get())) {
            // Built field by field rather than copied, which leaves the masks unset. The image is
            // taken over as it is, and only its target rectangle is scaled.
            auto next = std::make_shared<DrawBitmapOp>();
            next->layer = bitmap->layer;
            next->image = bitmap->image;
            next->rect = {bitmap->rect.left * sx, bitmap->rect.top * sy,
                          bitmap->rect.left * sx + bitmap->rect.width() * sx,
                          bitmap->rect.top * sy + bitmap->rect.height() * sy};
            out.push_back(next);
        } else if (const auto* stroke = dynamic_cast<const DrawStroke*>(op.get())) {
            auto next = std::make_shared<DrawStroke>(*stroke);
            // The masks came along with the copy, but they have the size of the old document and
            // would not match the scaled points.
            next->maskIn.reset();
            next->maskOut.reset();
            for (toolkit::Offset& p : next->points) p = {p.dx * sx, p.dy * sy};
            next->width *= s;
            // Taper is a length and scales with the brush. Spacing is a fraction of the width, so
            // the distance between dabs follows without a change.
            next->taper *= s;
            if (next->widths)
                for (double& w : *next->widths) w *= s;
            out.push_back(next);
        }
    }
    return out;
}

} // namespace talvoapps
