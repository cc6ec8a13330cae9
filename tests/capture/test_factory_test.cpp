/*
 * Checks who owns what a test factory hands out, mostly by reference counts. The factory keeps one
 * reference to its eye and its saver and gives each caller another, so these outlive it, while the
 * debug profile is used through a plain pointer that the tests do not release. A registered notify
 * is held until it is replaced or cleared. The fixture makes a new factory for each test, and the
 * threaded test makes its own in each round.
 */
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "kernel/debug_profile.h"
#include "capture/test_data_saver.h"
#include "capture/test_eye.h"
#include "capture/test_factory.h"
#include "kernel/safe.h"
#include "support/test_env.h"

namespace {

// Its callbacks do nothing and record nothing; the tests need it just for its reference count.
class CountingNotify final : public IQxTestDataNotify {
public:
    void OnTestResult(IQxDevice*, IQxDetectResult*) override {}
    void OnIntValue(IQxDevice*, int64_t) override {}
    void OnDoubleValue(IQxDevice*, double) override {}
    void OnDoublePair(IQxDevice*, double, double) override {}
    void OnSecondDoubleValue(IQxDevice*, double) override {}
    void OnBlockQueue(IQxDevice*, void*) override {}
    void OnData(IQxDevice*, int, const void*) override {}
};

class FactoryTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override { ASSERT_TRUE(QxCreateTestFactory(m_oFactory.Out())); }
    QxRef<IQxTestFactory> m_oFactory;
};

TEST_F(FactoryTest, TestEyeIsMadeOnceAndSharedWithAReferenceEach)
{
    QxRef<IQxTestEye> a;
    QxRef<IQxTestEye> b;
    ASSERT_TRUE(m_oFactory->GetTestEye(a.Out()));
    // One reference is the factory's and one is held by a. The second request adds b, making 3,
    // and resetting the factory leaves the two callers' references.
    EXPECT_EQ(a->RefCount(), 2);
    ASSERT_TRUE(m_oFactory->GetTestEye(b.Out()));
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a->RefCount(), 3);
    EXPECT_FALSE(m_oFactory->GetTestEye(nullptr));
    m_oFactory.Reset();
    EXPECT_EQ(a->RefCount(), 2);
}

TEST_F(FactoryTest, CapturesAskingAtOnceGetOneEye)
{
    for (int nRound = 0; nRound < 50; ++nRound) {
        QxRef<IQxTestFactory> oFactory;
        ASSERT_TRUE(QxCreateTestFactory(oFactory.Out()));
        std::vector<IQxTestEye*> vetEyes(8, nullptr);
        std::vector<std::thread> vetThreads;
        // Holds each thread until all eight have arrived, so that their first requests overlap.
        // Repeating this with a new factory gives a race in the first creation 50 chances to show.
        std::latch oStart(static_cast<std::ptrdiff_t>(vetEyes.size()));
        for (size_t i = 0; i < vetEyes.size(); ++i) {
            vetThreads.emplace_back([&, i] {
                oStart.arrive_and_wait();
                // Each thread writes its own slot, so the vector needs no lock, and the slots are
                // read after the joins.
                oFactory->GetTestEye(&vetEyes[i]);
            });
        }
        for (auto& t : vetThreads) {
            t.join();
        }
        EXPECT_EQ(std::set<IQxTestEye*>(vetEyes.begin(), vetEyes.end()).size(), 1u);
        // Eight callers' references plus the factory's own.
        EXPECT_EQ(vetEyes[0]->RefCount(), 9);
        for (IQxTestEye*& p : vetEyes) {
            // The slots are raw pointers, so each reference must be given back by hand.
            SafeRelease(&p);
        }
    }
}

TEST_F(FactoryTest, SaverProfileAndNotify)
{
    QxRef<IQxTestDataSaver> oSaver;
    ASSERT_TRUE(m_oFactory->GetTestDataSaver(oSaver.Out()));
    EXPECT_EQ(oSaver->RefCount(), 2);
    EXPECT_FALSE(m_oFactory->GetTestDataSaver(nullptr));

    IQxDebugProfile* pIProfile = nullptr;
    ASSERT_TRUE(m_oFactory->GetDebugProfile(&pIProfile));
    IQxDebugProfile* pIAgain = nullptr;
    ASSERT_TRUE(m_oFactory->GetDebugProfile(&pIAgain));
    EXPECT_EQ(pIProfile, pIAgain);
    EXPECT_EQ(pIProfile->GetSaveMarkInterval(), 1);
    EXPECT_FALSE(m_oFactory->GetDebugProfile(nullptr));

    // Starts from a non-null value that is never dereferenced, so the null check proves that the
    // failing getter clears its output.
    IQxTestDataNotify* pINone = reinterpret_cast<IQxTestDataNotify*>(&pIProfile);
    EXPECT_FALSE(m_oFactory->GetTestDataNotify(&pINone));
    EXPECT_EQ(pINone, nullptr);
    QxRef<CountingNotify> oFirst(new CountingNotify());
    QxRef<CountingNotify> oSecond(new CountingNotify());
    m_oFactory->SetTestDataNotify(oFirst.Get());
    EXPECT_EQ(oFirst->RefCount(), 2);
    m_oFactory->SetTestDataNotify(oSecond.Get());
    EXPECT_EQ(oFirst->RefCount(), 1);
    QxRef<IQxTestDataNotify> oGot;
    ASSERT_TRUE(m_oFactory->GetTestDataNotify(oGot.Out()));
    EXPECT_EQ(oGot.Get(), oSecond.Get());
    // The three holders are oSecond, the factory and oGot. Setting null drops the factory's share,
    // leaving 2.
    EXPECT_EQ(oSecond->RefCount(), 3);
    m_oFactory->SetTestDataNotify(nullptr);
    EXPECT_EQ(oSecond->RefCount(), 2);

    // The saver outlives the factory on the reference it handed out; the profile does not.
    m_oFactory.Reset();
    EXPECT_EQ(oSaver->RefCount(), 1);
    EXPECT_FALSE(QxCreateTestFactory(nullptr));
}

}  // namespace
