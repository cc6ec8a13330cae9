// The per-head profile lock: calls on one head take turns for their whole length, calls on
// other heads do not wait, and no entry outlives its last user.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "head/chain/kestrin_device.h"
#include "kestrin_export_fixture.h"
#include "profile/profile_lock.h"
#include "qxld/qxld_profile.h"
#include "sdk/exports/export_frame.h"

namespace {

using namespace std::chrono_literals;
using namespace qxtest;

constexpr uint32_t kReadDataArea = 14;

TEST(ProfileLock, HoldersOfOneHeadTakeTurnsAndOtherHeadsRunBeside)
{
    // Only the addresses of these two variables matter: the lock tells heads apart by pointer.
    int nHeadA = 0;
    int nHeadB = 0;
    std::atomic<int> nInsideA{0};
    std::atomic<int> nOverlaps{0};
    std::vector<std::thread> vetThreads;
    for (int i = 0; i < 4; ++i) {
        vetThreads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                const CQxProfileLock oLock(&nHeadA);
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread is inside the same lock.
                if (nInsideA.fetch_add(1) != 0) {
                    ++nOverlaps;
                }
                // Gives the other threads a chance to run while the count is still 1.
                std::this_thread::yield();
                nInsideA.fetch_sub(1);
            }
        });
    }
    {
        // Another head's lock is free while head A's are taken and waited for.
        const CQxProfileLock oHeldA(&nHeadA);
        // Taken while this thread holds A. The workers never ask for B, so no circular wait can
        // arise.
        const CQxProfileLock oB(&nHeadB);
        EXPECT_GE(CQxProfileLock::LiveHeads(), 2u);
    }
    for (std::thread& t : vetThreads) {
        t.join();
    }
    EXPECT_EQ(nOverlaps.load(), 0);
    EXPECT_EQ(CQxProfileLock::LiveHeads(), 0u);
}

class ProfileLockExports : public KestrinExportTest {};

TEST_F(ProfileLockExports, AProfileCallWaitsForTheHeadsLockBeforeAnyFlashRead)
{
    // The test must lock the same device object that the export reaches through the handle, as
    // another pointer would be another head.
    QxRef<IQxKestrinDevice> device;
    ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_hHead, device.Out()));
    // 1 stands for a call that has not returned; success stores 0.
    std::atomic<int> nResult{1};
    std::thread oCall;
    {
        const CQxProfileLock oHeld(device.Get());
        // Cleared once the lock is held and before the call starts, so later counts belong to that
        // call.
        m_pHead->ClearRequests();
        oCall = std::thread([&] {
            std::vector<uint8_t> vet(64);
            nResult = QxLd_ReadDefaultData(m_hHead, vet.data(), static_cast<unsigned>(vet.size()));
        });
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(nResult.load(), 1) << "the call ended while another one held the head";
        EXPECT_EQ(RequestsOf(kReadDataArea), 0u);
    }
    // The lock was released at the end of the block above, so the waiting call can now go on to
    // read.
    EXPECT_TRUE(WaitUntil([&] { return nResult.load() != 1; }, 20s));
    oCall.join();
    EXPECT_EQ(nResult.load(), 0);
    EXPECT_GT(RequestsOf(kReadDataArea), 0u);
    EXPECT_EQ(CQxProfileLock::LiveHeads(), 0u);
}

}  // namespace
