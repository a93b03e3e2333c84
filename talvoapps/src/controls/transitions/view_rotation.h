#pragma once

// The angle routines of the engine's view rotation, in radians: the drawing surface and the zoom
// tag turn their views with them. Normalised angles lie in (-π, π].

#include "toolkit/foundation/geometry.h"

namespace talvoapps {

/// The offset turned by the angle (the offset itself for exactly 0).
toolkit::Offset rotateOffset(toolkit::Offset offset, double angle);
/// The angle brought into (-π, π].
double normaliseAngle(double angle);
/// The normalised angle in degrees, rounded to two decimal places.
double angleDegrees(double angle);
/// From a towards b the short way round, by the fraction t; normalised.
double lerpAngle(double a, double b, double t);
/// The nearest quarter turn when it lies within `toleranceDegrees`, else the normalised angle.
double snapAngle(double angle, double toleranceDegrees);

} // namespace talvoapps
