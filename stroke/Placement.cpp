/*
 * Splits t at one half and stretches each half to run from 0 to 1 before blending its pair of
 * keys.
 */
#include "Placement.h"

#include "toolkit/Easing.h"

double mixThree(double a, double b, double c, double t, unsigned char useCosine)
{
    if (t < 0.5) {
        const double v = 2 * t;
        return useCosine ? Cosine_Interpolate(a, b, v) : a * (1 - v) + b * v;
    }
    // For example, t = 0.75 gives v = 0.5, which lands midway between b and c.
    const double v = (t - 0.5) * 2;
    return useCosine ? Cosine_Interpolate(b, c, v) : b * (1 - v) + c * v;
}
