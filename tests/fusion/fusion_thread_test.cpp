// One fused result read from several threads at once, as the capture thread's sink and a
// host's polling and re-fusion reach it: every copy is whole and of the type asked for.
#include <gtest/gtest.h>

#include <thread>

#include "fusion/fusion_test_util.h"

namespace fusion_thread_test {

using namespace qxfusiontest;

class FusionThreads : public CFusionFixture {};

TEST_F(FusionThreads, SinkPollingAndReFusionReadOneResult)
{
    std::vector<double> vetA;
    std::vector<double> vetB;
    for (int i = 0; i < 1500; ++i) {
        vetA.push_back(i);
        vetB.push_back(700.5 + i);
    }
    Make({Head(vetA), Head(vetB, 0, 5000)}, true, false, 2);
    // What each type gives when read alone.
    std::vector<uint8_t> vetWant[2];
    const int types[2] = {0, 3};
    int32_t nWant[2] = {};
    for (int k = 0; k < 2; ++k) {
        vetWant[k].resize(3000 * size_t(Size3DOf(types[k])));
        ASSERT_GT(m_result->CopyResult(types[k], vetWant[k].data(), nullptr, 3000, &nWant[k]), 0);
    }
    ASSERT_EQ(nWant[0], nWant[1]);

    constexpr int kRounds = 60;
    std::atomic<int> nBad{0};
    auto Reader = [&](int nFirst) {
        std::vector<uint8_t> vet(3000 * 32);
        for (int r = 0; r < kRounds; ++r) {
            const int k = (r + nFirst) % 2;
            int32_t n = 0;
            const int32_t nCopied = m_result->CopyResult(types[k], vet.data(), nullptr, 3000, &n);
            if (nCopied != nWant[k] ||
                std::memcmp(vet.data(), vetWant[k].data(), size_t(nCopied) * Size3DOf(types[k])) != 0) {
                ++nBad;
            }
        }
    };
    std::thread sink(Reader, 0);
    std::thread poller(Reader, 1);
    std::thread refusion([&] {
        SQxLaserResultAfterProcParam p;
        for (int r = 0; r < kRounds; ++r) {
            m_result->InvalidateParse();
            m_result->SetAfterProcParam(&p);
            int32_t n = 0;
            if (m_result->Get3DResult(types[r % 2], &n) == nullptr || n != nWant[0]) {
                ++nBad;
            }
        }
    });
    sink.join();
    poller.join();
    refusion.join();
    EXPECT_EQ(nBad, 0);
}

}  // namespace fusion_thread_test
