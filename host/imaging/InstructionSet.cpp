/*
 * Picks the fastest instruction set that both the build and this processor allow, detecting it
 * once on first use, and lists every set up to that one, the scalar reference first.
 */
#include "host/imaging/InstructionSet.h"

namespace quillet::host {
namespace {

bool ProcessorHasAvx2()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // Checks the processor and that the system saves the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

InstructionSet Detect()
{
#if defined(__x86_64__) && defined(__SSE2__)
    return ProcessorHasAvx2() ? InstructionSet::Avx2 : InstructionSet::Sse2;
#else
    return InstructionSet::Scalar;
#endif
}

}  // namespace

InstructionSet BestInstructionSet()
{
    // A function-local static, so detection runs once (initialisation is thread-safe since C++11).
    static const InstructionSet best = Detect();
    return best;
}

std::vector<InstructionSet> AvailableInstructionSets()
{
    std::vector<InstructionSet> sets{InstructionSet::Scalar};
    const InstructionSet best = BestInstructionSet();
    // An AVX2 processor also runs SSE2, so it lists all three sets.
    if (best == InstructionSet::Sse2 || best == InstructionSet::Avx2) {
        sets.push_back(InstructionSet::Sse2);
    }
    if (best == InstructionSet::Avx2) {
        sets.push_back(InstructionSet::Avx2);
    }
    return sets;
}

const char* InstructionSetName(InstructionSet set)
{
    switch (set) {
        case InstructionSet::Sse2:
            return "SSE2";
        case InstructionSet::Avx2:
            return "AVX2";
        default:
            return "scalar";
    }
}

}  // namespace quillet::host
