#include "Skeleton_Strings.h"

// The same description as the stroke module's: it starts with a carriage
// return so that About shows an empty line under the version, and stays short
// because About prints it into the host's 256-byte message buffer.
const StringTableRow g_strs[3] = {
    {StrNone, ""},
    {StrName, "Quillet Fill"},
    {StrDescription,
     "\rQuillet and Quillet Fill, made by the Kyv team.\rQuestions and reports: see the project's README."},
};
