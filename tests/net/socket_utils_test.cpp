/*
 * Checks, on TCP sockets that are never connected, what size QxSocketUtils::SetRecvBuffer reports
 * after asking for a receive buffer. One case expects at least the asked size and skips where the
 * kernel's limit forbids that; the other gives up CAP_NET_ADMIN on a thread of its own and expects
 * a smaller size plus a log line that names the limit.
 */
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "net/socket_utils.h"

namespace {

constexpr int32_t kAsk = 4 * 1024 * 1024;

TEST(RecvBuffer, AskedSizeIsReadBack)
{
    const int n = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(n, 0);
    const int32_t nGot = QxSocketUtils::SetRecvBuffer(n, kAsk, "RecvBufferTest", 2);
    close(n);
    long nMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> nMax;
    if (nMax < kAsk && geteuid() != 0) {
        GTEST_SKIP() << "not root and net.core.rmem_max is " << nMax << ": the kernel caps the buffer";
    }
    EXPECT_GE(nGot, kAsk);
}

// Without CAP_NET_ADMIN the buffer cannot be forced past net.core.rmem_max: the helper must
// read the real size back and say why it is smaller.
TEST(RecvBuffer, CapIsReportedWithItsCause)
{
    long nMax = 0;
    std::ifstream("/proc/sys/net/core/rmem_max") >> nMax;
    // The upper bound keeps the doubling below inside int32_t: 0x10000000 is 268435456, and twice
    // that is 536870912.
    if (nMax <= 0 || nMax > 0x10000000) {
        GTEST_SKIP() << "net.core.rmem_max is " << nMax;
    }
    // Twice the limit, so the cap shows whatever the machine's limit is.
    const int32_t nAsk = static_cast<int32_t>(nMax) * 2;
    int32_t nGot = -1;
    bool bDropped = false;
    ::testing::internal::CaptureStderr();
    // Linux keeps capabilities per thread, so the raw capset call affects this thread alone and
    // the loss ends with it.
    std::thread t([&] {
        __user_cap_header_struct sHeader{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct sData[2] = {};
        if (syscall(SYS_capget, &sHeader, sData) != 0) {
            return;
        }
        // CAP_NET_ADMIN is 12, so this clears bit 12 of the first 32-bit word.
        sData[CAP_NET_ADMIN / 32].effective &= ~(1u << (CAP_NET_ADMIN % 32));
        bDropped = syscall(SYS_capset, &sHeader, sData) == 0;
        const int n = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        nGot = QxSocketUtils::SetRecvBuffer(n, nAsk, "RecvBufferTest", 2);
        close(n);
    });
    t.join();
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bDropped);
    EXPECT_GT(nGot, 0);
    EXPECT_LT(nGot, nAsk);
    EXPECT_NE(strLog.find("RecvBufferTest receive buffer is"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("net.core.rmem_max"), std::string::npos) << strLog;
}

}  // namespace
