// Decimal text of an integer, for parameter labels and the info panel.
#pragma once

#include <string>

/// "-7", "0", "100": no grouping, fill or leading zeros.
std::string numConvert(int n);
