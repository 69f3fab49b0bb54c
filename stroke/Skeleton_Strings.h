// The stroke module's string table. The row type, the row ids and the
// accessor are the toolkit's; the rows themselves are this module's data.
#pragma once

#include "toolkit/StringTable.h"
