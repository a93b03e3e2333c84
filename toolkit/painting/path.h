#pragma once

// A vector path in logical pixels: a list of commands replayed onto a Cairo context.

#include "toolkit/foundation/geometry.h"
#include "toolkit/foundation/matrix4.h"

#include <vector>

typedef struct _cairo cairo_t;

namespace toolkit {

enum class PathFillType { nonZero, evenOdd };

class Path {
public:
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void relativeMoveTo(double dx, double dy);
    void relativeLineTo(double dx, double dy);
    void quadraticBezierTo(double x1, double y1, double x2, double y2);
    void cubicTo(double x1, double y1, double x2, double y2, double x3, double y3);
    /// An elliptical arc inside `oval`, from `startAngle` sweeping `sweepAngle` (radians,
    /// clockwise positive); starts a new contour when `forceMoveTo`, else draws a line to it.
    void arcTo(const Rect& oval, double startAngle, double sweepAngle, bool forceMoveTo);
    void addRect(const Rect& rect);
    void addOval(const Rect& oval);
    void addRRect(const RRect& rrect);
    void addArc(const Rect& oval, double startAngle, double sweepAngle);
    void addPolygon(const std::vector<Offset>& points, bool close);
    void addPath(const Path& other, Offset offset = {});
    void close();
    void reset();

    PathFillType fillType() const { return fillType_; }
    void setFillType(PathFillType type) { fillType_ = type; }
    bool isEmpty() const { return commands_.empty(); }
    Path shift(Offset offset) const;
    Path transform(const Matrix4& m) const;
    /// Bounds of all control points (a superset of the drawn area).
    Rect getBounds() const;
    /// Whether a point is inside under the fill rule.
    bool contains(Offset p) const;

    /// Replays the path as Cairo's current path (after a new path); sets the fill rule.
    void applyTo(cairo_t* cr) const;

private:
    enum class Op { moveTo, lineTo, cubicTo, close };
    struct Command {
        Op op;
        Offset p[3];
    };
    Offset current_;
    Offset contourStart_;
    std::vector<Command> commands_;
    PathFillType fillType_ = PathFillType::nonZero;
};

} // namespace toolkit
