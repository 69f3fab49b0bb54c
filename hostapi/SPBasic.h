// The basic suite behind PF_InData::pica_basicP: the one door through which a
// module reaches every other suite, by name and version.
#pragma once

#include "HostTypes.h"

typedef A_long SPErr;
enum : A_long {
    kSPNoError = 0,
    kSPSuiteNotFoundError = 0x53214e46,   // 'S!NF': no suite of that name and version
    kSPBadParameterError = 0x50617221,    // 'Par!': a null name or out-pointer
};

/// A suite is a table of function pointers. AcquireSuite stores the table's
/// address in *suite and counts one acquisition; every successful acquisition
/// must be matched by one ReleaseSuite with the same name and version.
struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    /// Non-zero when the two names are equal.
    A_Boolean (*IsEqual)(const char* token1, const char* token2);
};
