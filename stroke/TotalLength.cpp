/*
 * Holds the single definition of the shared path length, starting at 0.
 */
#include "TotalLength.h"

std::atomic<float> TOTAL_LENGTH{0.0f};
