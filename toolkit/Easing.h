// Easing curves on doubles in 0..1. Placement compares results bit for bit,
// so the arithmetic order in the definitions is part of their contract.
#pragma once

/// The one-dimensional cubic Bezier with control values 0, p1, p2, 1 at curve
/// parameter t: 3 p1 t (1-t)^2 + 3 p2 t^2 (1-t) + t^3. t is the parameter
/// itself, not a time to solve for.
double Bezier(double t, double p1, double p2);

/// x^3.
double BezierIn(double x);

/// (x - 1)^3 + 1.
double BezierOut(double x);

/// Cosine-eased blend from y1 (mu = 0) to y2 (mu = 1); mu is not clamped.
double Cosine_Interpolate(double y1, double y2, double mu);
