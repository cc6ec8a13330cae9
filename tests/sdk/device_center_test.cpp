/*
 * Exercises the device registry with fakes whose reference counts can be read, so the tests can
 * check both the returned code and who still holds an object. A device is added to get an opaque
 * handle, tools then go into numbered slots under that handle, and lookups run by handle or by
 * device pointer. The test keeps its own reference to the device throughout, so with one
 * registration a count of 2 means the registry holds it and 1 means the registry has let go.
 */
#include <gtest/gtest.h>

#include "fakes.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/device_center.h"

namespace {

using qxtest::FakeDevice;
using qxtest::FakeTool;

class DeviceCenterTest : public ::testing::Test {
protected:
    QxRef<CQxSDKDeviceCenter> m_center{new CQxSDKDeviceCenter()};
    QxRef<FakeDevice> m_device{new FakeDevice()};
};

TEST_F(DeviceCenterTest, AddDeviceRefusesNullAndKindZero)
{
    EXPECT_EQ(m_center->AddDevice(nullptr), nullptr);
    QxRef<FakeDevice> kindZero(new FakeDevice(0));
    EXPECT_EQ(m_center->AddDevice(kindZero.Get()), nullptr);
    // A refused device must keep only its creator's reference; a count of 2 here would be a leak,
    // because no handle exists to remove it with.
    EXPECT_EQ(kindZero->RefCount(), 1);
    void* h = m_center->AddDevice(m_device.Get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(m_device->RefCount(), 2);
}

TEST_F(DeviceCenterTest, StaleAndForeignHandlesAreRefused)
{
    void* h = m_center->AddDevice(m_device.Get());
    // From here h is stale: its record is gone, yet the caller still has the value. The loop
    // expects the same answers for it as for an address that was never registered.
    m_center->RemovePair(h);
    EXPECT_EQ(m_device->RefCount(), 1);

    int aForeign[32] = {};
    void* hForeign = aForeign;
    for (void* hBad : {h, hForeign}) {
        IQxDevice* pIDevice = nullptr;
        IQxDetect* pIDetect = nullptr;
        QxRef<FakeTool> tool(new FakeTool());
        EXPECT_EQ(m_center->GetDevice(hBad, &pIDevice), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(m_center->GetDetect(hBad, 0, &pIDetect), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(m_center->SetDetect(hBad, 0, tool.Get()), QXLD_E_BAD_HANDLE);
        EXPECT_EQ(m_center->ClearDetect(hBad, 0), QXLD_E_BAD_HANDLE);
        EXPECT_FALSE(m_center->IsValidHandle(hBad));
        EXPECT_EQ(pIDevice, nullptr);
        EXPECT_EQ(pIDetect, nullptr);
        // A refused SetDetect must not keep the tool it was offered.
        EXPECT_EQ(tool->RefCount(), 1);
        m_center->RemovePair(hBad);  // nothing happens
    }
    IQxDevice* pIDevice = nullptr;
    // Null has its own code, so it can be told apart from a stale handle.
    EXPECT_EQ(m_center->GetDevice(nullptr, &pIDevice), QXLD_E_NOT_SUPPORTED);
}

TEST_F(DeviceCenterTest, ToolSlotsSetGetClear)
{
    void* h = m_center->AddDevice(m_device.Get());
    QxRef<FakeTool> tool(new FakeTool(12));

    QxRef<IQxDetect> got;
    EXPECT_EQ(m_center->GetDetect(h, 12, got.Out()), 0);  // never begun: null and 0
    EXPECT_FALSE(got);

    EXPECT_EQ(m_center->SetDetect(h, 12, nullptr), QXLD_E_NOT_SUPPORTED);
    // Indexes 24 and -1 probe past both ends of the slot range, and the code differs from the one
    // for a null tool.
    EXPECT_EQ(m_center->SetDetect(h, 24, tool.Get()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_center->SetDetect(h, -1, tool.Get()), QXLD_E_INVALID_ARG);
    ASSERT_EQ(m_center->SetDetect(h, 12, tool.Get()), 0);
    ASSERT_EQ(m_center->GetDetect(h, 12, got.Out()), 0);
    EXPECT_EQ(got.Get(), tool.Get());
    // The reference in got must go before the count is read: creator and registry make 2, and got
    // would make it 3.
    got.Reset();
    EXPECT_EQ(tool->RefCount(), 2);

    EXPECT_EQ(m_center->ClearDetect(h, 12), 0);
    EXPECT_EQ(tool->RefCount(), 1);
    ASSERT_EQ(m_center->GetDetect(h, 12, got.Out()), 0);
    EXPECT_FALSE(got);
}

TEST_F(DeviceCenterTest, SecondBeginStopsAndReleasesTheFirstTool)
{
    void* h = m_center->AddDevice(m_device.Get());
    std::atomic<int> nDestroyed{0};
    auto* pFirst = new FakeTool(0, &nDestroyed);
    // Auto detection is on before the replacement, so the false flag further down proves that the
    // second SetDetect stopped this tool.
    pFirst->StartAutoDetect(true);
    pFirst->SetResultSink(nullptr);
    ASSERT_EQ(m_center->SetDetect(h, 0, pFirst), 0);

    QxRef<FakeTool> second(new FakeTool(0));
    // An extra reference keeps the first tool readable after it is replaced. The count goes from 3
    // (creator, registry, this one) to 2, and the two Release calls below destroy it.
    pFirst->AddRef();
    EXPECT_EQ(m_center->SetDetect(h, 0, second.Get()), 0);
    EXPECT_FALSE(pFirst->m_bAuto);
    EXPECT_FALSE(pFirst->m_bSink);
    EXPECT_EQ(pFirst->RefCount(), 2);  // ours and its creator's; the registry's is gone
    pFirst->Release();
    pFirst->Release();
    EXPECT_EQ(nDestroyed.load(), 1);

    QxRef<IQxDetect> got;
    ASSERT_EQ(m_center->GetDetect(h, 0, got.Out()), 0);
    EXPECT_EQ(got.Get(), second.Get());
}

TEST_F(DeviceCenterTest, SearchByDeviceFindsLowestAddressRecord)
{
    void* h1 = m_center->AddDevice(m_device.Get());
    void* h2 = m_center->AddDevice(m_device.Get());
    ASSERT_NE(h1, h2);
    // One device may be registered twice under different handles. The tool goes only into the
    // record at the lower address, so finding it shows which record the search picked.
    void* hLow = std::min(h1, h2);
    QxRef<FakeTool> tool(new FakeTool(3));
    ASSERT_EQ(m_center->SetDetect(hLow, 3, tool.Get()), 0);

    IQxDetect* apTools[kDetectTypeCount] = {};
    ASSERT_EQ(m_center->GetAllDetectByDevice(m_device.Get(), apTools), 0);
    EXPECT_EQ(apTools[3], tool.Get());
    for (IQxDetect*& p : apTools) {
        // Returned tools carry a reference that the caller has to drop.
        SafeRelease(&p);
    }
    QxRef<FakeDevice> other(new FakeDevice());
    EXPECT_EQ(m_center->GetAllDetectByDevice(other.Get(), apTools), QXLD_E_NOT_REGISTERED);
    QxRef<IQxDetect> one;
    EXPECT_EQ(m_center->GetDetectByDevice(other.Get(), 3, one.Out()), QXLD_E_NOT_REGISTERED);
    ASSERT_EQ(m_center->GetDetectByDevice(m_device.Get(), 3, one.Out()), 0);
    EXPECT_EQ(one.Get(), tool.Get());
}

TEST_F(DeviceCenterTest, DestructionReleasesEveryToolAndDevice)
{
    std::atomic<int> nDestroyed{0};
    void* h = m_center->AddDevice(m_device.Get());
    // The temporary reference dies at the end of this statement, which leaves the registry as the
    // tool's only owner. The counter still reads 0 afterwards because of that one reference.
    m_center->SetDetect(h, 5, QxRef<FakeTool>(new FakeTool(5, &nDestroyed)).Get());
    EXPECT_EQ(nDestroyed.load(), 0);
    m_center.Reset();
    EXPECT_EQ(nDestroyed.load(), 1);
    EXPECT_EQ(m_device->RefCount(), 1);
}

}  // namespace
