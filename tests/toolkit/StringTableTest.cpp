// GetStringPtr against a table of this test's own (each module defines its
// own g_strs; theirs are checked with the modules).
#include "toolkit/StringTable.h"

#include <gtest/gtest.h>

const StringTableRow g_strs[3] = {
    {StrNone, ""},
    {StrName, "Row one"},
    {StrDescription, "\rRow two\rsecond line"},
};

namespace {

// Guards against rows read by the wrong position or text copied and cut.
TEST(StringTable, GetStringPtrGivesTheRowAtThatPosition)
{
    EXPECT_STREQ("", GetStringPtr(StrNone));
    EXPECT_STREQ("Row one", GetStringPtr(StrName));
    EXPECT_STREQ("\rRow two\rsecond line", GetStringPtr(StrDescription));
    EXPECT_EQ(g_strs[StrDescription].text, GetStringPtr(StrDescription)) << "points into the table itself";
}

}  // namespace
