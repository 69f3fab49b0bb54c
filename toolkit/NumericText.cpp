/*
 * Formats an int through a string stream in its default decimal form.
 */
#include "toolkit/NumericText.h"

#include <sstream>

std::string numConvert(int n)
{
    std::ostringstream text;
    text << n;
    return text.str();
}
