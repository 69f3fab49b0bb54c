// Layouts that differ between Windows and Linux, checked where the Windows
// modules are built.
#include "toolkit/StringTable.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The string table rows the Windows modules carry have a 32-bit index (the
// platform's unsigned long) before the 256 characters; a 64-bit one would
// change the layout the table ships with.
TEST(WindowsLayout, StringTableRowHasA32BitIndex)
{
    EXPECT_EQ(sizeof(StringTableRow::index), 4u);
    EXPECT_EQ(offsetof(StringTableRow, text), 4u);
    EXPECT_EQ(sizeof(StringTableRow), 260u);
}

}  // namespace
