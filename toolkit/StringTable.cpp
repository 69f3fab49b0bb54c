/*
 * Returns the text of one row of the module's g_strs table.
 */
#include "toolkit/StringTable.h"

extern "C" const char* GetStringPtr(int strNum)
{
    return g_strs[strNum].text;
}
