#include "toolkit/Easing.h"

#include <cmath>

double Bezier(double t, double p1, double p2)
{
    const double c = 3 * p1;
    const double b = 3 * (p2 - p1) - c;
    const double a = 1 - c - b;
    return ((a * t + b) * t + c) * t;
}

double BezierIn(double x)
{
    return x * x * x;
}

double BezierOut(double x)
{
    const double u = x - 1;
    return u * u * u + 1;
}

// The runtime's cos, not the host's: this runs in the placement loop where no
// suite handler is at hand.
double Cosine_Interpolate(double y1, double y2, double mu)
{
    const double m = (1 - std::cos(mu * 3.141592653589793)) * 0.5;
    return y1 * (1 - m) + y2 * m;
}
