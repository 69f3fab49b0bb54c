// Running out of memory inside a module, on demand. A test program that
// links ModuleAllocationFaults.cpp replaces the global operator new; while
// armed, it counts the allocations whose caller lies in the code of one
// loaded module file and throws std::bad_alloc at the chosen one. Allocations
// made by the host, the test or the standard library's own code are never
// failed, so the host's ledger stays trustworthy.
#pragma once

#include <string>

namespace quillet::test {

/// Starts counting allocations made from the module loaded from
/// `module_path` (already loaded), failing the `fail_at`-th (1-based; 0
/// fails none). Returns false when no loaded object has that path.
bool ArmModuleAllocationFaults(const std::string& module_path, int fail_at);

/// Stops counting; returns the number of allocations the module asked for
/// while armed (the failed one included).
int DisarmModuleAllocationFaults();

}  // namespace quillet::test
