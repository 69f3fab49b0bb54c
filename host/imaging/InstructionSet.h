// The vector instruction sets the imaging kernels are built for, and the
// one this processor can run. Every set gives the same bytes as the plain
// C++ code, which stays the reference; a faster set only does the same
// arithmetic on more lanes at once.
#pragma once

#include <vector>

namespace quillet::host {

enum class InstructionSet {
    Scalar,  // plain C++: the reference
    Sse2,    // every x86-64 processor
    Avx2,    // chosen at run time where the processor has it
};

/// The fastest set this processor runs (decided once, then remembered).
InstructionSet BestInstructionSet();

/// Every set this processor runs, the reference first.
std::vector<InstructionSet> AvailableInstructionSets();

const char* InstructionSetName(InstructionSet set);

}  // namespace quillet::host
