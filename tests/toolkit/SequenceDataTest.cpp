// The per-instance data handlers against a fake host's handle callbacks.
#include "toolkit/SequenceData.h"

#include "tests/support/FakeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quillet::test::FakeHost;
using Log = std::vector<std::string>;

// Guards against a new block left with the allocator's garbage or a flat size
// that does not match, which the host would store with the project.
TEST(SequenceData, SetupWithoutHandleMakesAZeroedFourByteBlock)
{
    FakeHost host;
    EXPECT_EQ(PF_Err_NONE, SequenceSetup(&host.InData(), &host.OutData(), nullptr, nullptr));

    PF_Handle made = host.OutData().sequence_data;
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(4u, host.HandleSize(made));
    const unsigned char zeros[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(zeros, *made, 4));
    EXPECT_EQ(4, host.OutData().flat_sdata_size);
    EXPECT_EQ(Log({"new 4"}), host.HandleLog());
    EXPECT_EQ(0, host.OutData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
}

// Guards against a failed allocation being reported as success, or failing
// without telling the user.
TEST(SequenceData, SetupWithoutMemoryShowsInternalErrorAndFails)
{
    FakeHost host;
    host.FailNextNewHandle();
    EXPECT_EQ(PF_Err_INTERNAL_STRUCT_DAMAGED, SequenceSetup(&host.InData(), &host.OutData(), nullptr, nullptr));
    EXPECT_EQ(nullptr, host.OutData().sequence_data);
    EXPECT_STREQ("Internal Error", host.OutData().return_msg);
    EXPECT_NE(0, host.OutData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(0, host.OutData().flat_sdata_size);
}

// Guards against an existing instance's block being replaced, leaked or
// cleared: only its size may be fixed, and a failed resize is no error.
TEST(SequenceData, SetupWithExistingHandleOnlyFixesItsSize)
{
    struct Case {
        std::size_t size;
        PF_Err resizeError;
        Log calls;
        std::size_t sizeAfter;
    };
    const Case cases[] = {
        {4, PF_Err_NONE, {"size"}, 4},
        {7, PF_Err_NONE, {"size", "resize 4"}, 4},
        {0, PF_Err_NONE, {"size", "resize 4"}, 4},
        {7, PF_Err_OUT_OF_MEMORY, {"size", "resize 4"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", resize error " + std::to_string(c.resizeError));
        FakeHost host;
        host.FailResizeWith(c.resizeError);
        PF_Handle existing = host.MakeHandle(c.size, 0x5A);
        host.InData().sequence_data = existing;

        EXPECT_EQ(PF_Err_NONE, SequenceSetup(&host.InData(), &host.OutData(), nullptr, nullptr));

        EXPECT_EQ(c.calls, host.HandleLog());
        EXPECT_EQ(existing, host.InData().sequence_data);
        EXPECT_EQ(nullptr, host.OutData().sequence_data) << "out_data is not written in this branch";
        EXPECT_EQ(c.sizeAfter, host.HandleSize(existing));
        const std::size_t kept = std::min(c.size, c.sizeAfter);
        for (std::size_t i = 0; i < kept; ++i) {
            EXPECT_EQ(0x5A, static_cast<unsigned char*>(*existing)[i]) << "byte " << i;
        }
        EXPECT_EQ(1, host.LiveHandles());
    }
}

// Guards against a resetup replacing or resizing a block the host restored.
TEST(SequenceData, ResetupKeepsAnExistingHandleOfAnySize)
{
    for (std::size_t size : {std::size_t{4}, std::size_t{9}}) {
        FakeHost host;
        PF_Handle existing = host.MakeHandle(size, 0x11);
        host.InData().sequence_data = existing;
        EXPECT_EQ(PF_Err_NONE, SequenceResetup(&host.InData(), &host.OutData(), nullptr, nullptr));
        EXPECT_TRUE(host.HandleLog().empty());
        EXPECT_EQ(size, host.HandleSize(existing));
        EXPECT_EQ(existing, host.InData().sequence_data);
    }
}

// Guards against a resetup without a block leaving the instance without one,
// or hiding an allocation failure.
TEST(SequenceData, ResetupWithoutHandleRunsSetup)
{
    {
        FakeHost host;
        EXPECT_EQ(PF_Err_NONE, SequenceResetup(&host.InData(), &host.OutData(), nullptr, nullptr));
        EXPECT_NE(nullptr, host.OutData().sequence_data);
        EXPECT_EQ(4, host.OutData().flat_sdata_size);
    }
    {
        FakeHost host;
        host.FailNextNewHandle();
        EXPECT_EQ(PF_Err_INTERNAL_STRUCT_DAMAGED,
                  SequenceResetup(&host.InData(), &host.OutData(), nullptr, nullptr));
        EXPECT_STREQ("Internal Error", host.OutData().return_msg);
    }
}

// Guards against a setdown that leaks the block, leaves dangling handles in
// the blocks, or calls the host when there is nothing to dispose.
TEST(SequenceData, SetdownDisposesTheHandleAndClearsBothFields)
{
    {
        FakeHost host;
        PF_Handle existing = host.MakeHandle(4, 0);
        host.InData().sequence_data = existing;
        host.OutData().sequence_data = existing;
        EXPECT_EQ(PF_Err_NONE, SequenceSetdown(&host.InData(), &host.OutData(), nullptr, nullptr));
        EXPECT_EQ(Log({"dispose"}), host.HandleLog());
        EXPECT_EQ(0, host.LiveHandles());
        EXPECT_EQ(nullptr, host.InData().sequence_data);
        EXPECT_EQ(nullptr, host.OutData().sequence_data);
    }
    {
        FakeHost host;
        EXPECT_EQ(PF_Err_NONE, SequenceSetdown(&host.InData(), &host.OutData(), nullptr, nullptr));
        EXPECT_TRUE(host.HandleLog().empty());
    }
}

// Guards against a full instance lifecycle leaving a block behind.
TEST(SequenceData, SetupThenSetdownLeavesNothing)
{
    FakeHost host;
    ASSERT_EQ(PF_Err_NONE, SequenceSetup(&host.InData(), &host.OutData(), nullptr, nullptr));
    host.InData().sequence_data = host.OutData().sequence_data;  // the host keeps it between commands
    ASSERT_EQ(PF_Err_NONE, SequenceSetdown(&host.InData(), &host.OutData(), nullptr, nullptr));
    EXPECT_EQ(0, host.LiveHandles());
}

}  // namespace
