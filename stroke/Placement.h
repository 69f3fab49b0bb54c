// Placement of the copies along the path.
#pragma once

// Blends three keys by t: a at 0, b at 0.5, c at 1, linearly or with a cosine
// ease within each half. A t that is not a number takes the second half.
double mixThree(double a, double b, double c, double t, unsigned char useCosine);
