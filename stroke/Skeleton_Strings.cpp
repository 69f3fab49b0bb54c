#include "Skeleton_Strings.h"

// The description starts with a carriage return so that About shows an empty
// line under the version. About prints it into the host's 256-byte message
// buffer with no length limit, so it stays short. The fill module carries the
// same description.
const StringTableRow g_strs[3] = {
    {StrNone, ""},
    {StrName, "Quillet"},
    {StrDescription,
     "\rQuillet and Quillet Fill, made by the Kyv team.\rQuestions and reports: see the project's README."},
};
