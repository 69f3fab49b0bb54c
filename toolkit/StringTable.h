// The module's string table and its accessor. The accessor is shared; the
// table is each module's own data (its Skeleton_Strings.cpp defines g_strs).
#pragma once

/// One row: `index` equals the row's position (StringId). It is as wide as
/// the platform's unsigned long, as in the table layout the modules ship with.
struct StringTableRow {
    unsigned long index;
    char text[256];
};

enum StringId {
    StrNone = 0,
    StrName = 1,
    StrDescription = 2,
};

/// Defined by each module: exactly three rows in StringId order.
extern const StringTableRow g_strs[3];

/// The text of row `strNum` of g_strs. No bounds check: callers pass a
/// StringId.
extern "C" const char* GetStringPtr(int strNum);
