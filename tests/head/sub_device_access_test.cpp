// Sub-devices of the head device: accessors, objects made on first use (also by racing
// threads), the swing search, and the operations carried out by the laser-light controller and
// the laser-algorithm registers.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "head/features/device_sensor_interface.h"
#include "head/features/hardware_laser_light.h"
#include "head/features/inner_file_system_opera.h"
#include "head/features/kestrin_product_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "swing_fixture.h"

namespace {

using qxtest::DeviceTest;
using qxtest::SwingTest;

// Exercises the device's accessors and forwarding calls in two states, before Open, where they
// must report failure in a defined way, and after it, where effects are checked in the simulated
// head's registers. OpenDevice gives a test an opened device with an empty write record, and Race
// starts the same accessor on two threads so that first-use creation can be checked for
// duplicates. The swing test has its own fixture and delays the motor's appearance until after the
// open, so that both searches start without one.
class SubDeviceTest : public DeviceTest {
protected:
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        return Dev();
    }

    // Runs fn on two threads released together; the two results.
    template <typename Fn>
    static std::vector<void*> Race(Fn fn)
    {
        // The slots exist before the threads start and each thread writes its own, so the results
        // need no lock and the vector does not move under them.
        std::vector<void*> vet(2, nullptr);
        std::latch oStart(2);
        std::vector<std::thread> vetThreads;
        for (size_t i = 0; i < 2; ++i) {
            vetThreads.emplace_back([&, i] {
                // The latch holds the first thread until the second has arrived, otherwise thread
                // start-up time could let one call finish before the other begins.
                oStart.arrive_and_wait();
                vet[i] = fn();
            });
        }
        for (std::thread& t : vetThreads) {
            // Both threads use the latch and the result vector by reference, so they have to end
            // before this function returns.
            t.join();
        }
        return vet;
    }
};

template <typename T>
T* Dangling()
{
    // A non-null value that must not be dereferenced. Accessors are expected to overwrite it with
    // null on failure, which a pointer that started as null could not show.
    return reinterpret_cast<T*>(static_cast<uintptr_t>(0x10));
}

TEST_F(SubDeviceTest, AccessorsWithoutObjectsWriteNullAndAnswerFalse)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    EXPECT_FALSE(p->GetSwingMotorDevice(nullptr));
    IQxSwingMotorDevice* pISwing = Dangling<IQxSwingMotorDevice>();
    EXPECT_FALSE(p->GetSwingMotorDevice(&pISwing));
    EXPECT_EQ(pISwing, nullptr);
    IQxDeviceAppDataStore* pIStore = Dangling<IQxDeviceAppDataStore>();
    // This accessor answers with a code, 0 or -1, while its neighbours answer with a bool.
    EXPECT_EQ(p->GetDeviceAppDataStore(&pIStore), -1);
    EXPECT_EQ(pIStore, nullptr);
    // First-use objects need the open channel; a failed creation is tried again later.
    IQxInnerFileSystemOpera* pIFiles = Dangling<IQxInnerFileSystemOpera>();
    EXPECT_FALSE(p->GetInnerFileSystemOpera(&pIFiles));
    EXPECT_EQ(pIFiles, nullptr);
    IQxDeviceSecureInterface* pISecure = Dangling<IQxDeviceSecureInterface>();
    EXPECT_FALSE(p->GetDeviceSecureInterface(&pISecure));
    EXPECT_EQ(pISecure, nullptr);

    // The same device is opened after the failed calls above, so an accessor that remembered its
    // failure would be caught here.
    ASSERT_EQ(p->Open(nullptr), 0);
    QxRef<IQxInnerFileSystemOpera> pFiles;
    EXPECT_TRUE(p->GetInnerFileSystemOpera(pFiles.Out()));
    EXPECT_TRUE(pFiles);
    QxRef<IQxDeviceAppDataStore> pStore;
    EXPECT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
    EXPECT_TRUE(pStore);
}

TEST_F(SubDeviceTest, ForwardersWithoutTheirObjectsAnswerNotSupported)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    int32_t nError = 0;
    EXPECT_FALSE(p->IsTurnOffLaserLight(&nError));
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(p->IsTurnOffLaserLight(nullptr));  // nothing to write the code to, no crash
    EXPECT_FALSE(p->IsSupportTurnOffLaserLight());
    EXPECT_FALSE(p->IsSupportChangeLaserLightLevel());
    EXPECT_EQ(p->TurnOffLaserLight(true), QXLD_E_NOT_SUPPORTED);
    // Reset before the next call, so that the code checked afterwards comes from that call and not
    // from the one before.
    nError = 0;
    const SQxLdLaserLightRange sRange = p->GetExtLaserLightRange(&nError);
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(sRange.nMin, 0);
    EXPECT_EQ(sRange.nMax, 0);
    EXPECT_EQ(p->SetLaserLightLevel(1), QXLD_E_NOT_SUPPORTED);
    nError = 0;
    // A level of 0 is also what a failure returns, so only the error code tells the two apart.
    EXPECT_EQ(p->GetLaserLightLevel(&nError), 0);
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(p->SetLinePDMinGap(3), QXLD_E_NOT_SUPPORTED);
    int32_t nGap = 77;
    EXPECT_EQ(p->GetLinePDMinGap(&nGap), QXLD_E_NOT_SUPPORTED);
    // On failure the caller's value stays as it was, unlike the object accessors, which write
    // null.
    EXPECT_EQ(nGap, 77);
}

TEST_F(SubDeviceTest, LaserLightOperationsReachTheController)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    CQxSimRegisterTable& r = m_pHead->Registers();
    EXPECT_TRUE(p->IsSupportTurnOffLaserLight());
    ASSERT_EQ(p->TurnOffLaserLight(true), 0);
    EXPECT_EQ(r.PeekU32(0x520014), 1u);
    // Starts at 1 so that the 0 expected below proves the call wrote it.
    int32_t nError = 1;
    const bool bRead = p->IsTurnOffLaserLight(&nError);
    EXPECT_TRUE(bRead);
    EXPECT_EQ(nError, 0);
    EXPECT_TRUE(p->IsTurnOffLaserLight(nullptr));
    // A read value given back restores the same state.
    ASSERT_EQ(p->TurnOffLaserLight(false), 0);
    EXPECT_EQ(r.PeekU32(0x520014), 0u);
    ASSERT_EQ(p->TurnOffLaserLight(bRead), 0);
    EXPECT_EQ(r.PeekU32(0x520014), 1u);

    // The support answer was true a moment ago on this same open device, so it has to follow the
    // register and not a value kept from the open.
    r.Poke(0x52000C, 0, QxWire::WordsLE({0}));
    EXPECT_FALSE(p->IsSupportTurnOffLaserLight());
    // Taking the register away altogether, rather than setting it to 0, must also read as not
    // supported.
    r.Remove(0x520010);
    EXPECT_FALSE(p->IsSupportChangeLaserLightLevel());

    // Without a swing motor the level goes through unchanged (no remap).
    r.Poke(0x520008, 0, QxWire::WordsLE({1, 5}));
    nError = 1;
    const SQxLdLaserLightRange sRange = p->GetExtLaserLightRange(&nError);
    EXPECT_EQ(nError, 0);
    // The words 1 and 5 in the register come out as the range 0 to 4, and level 3 set below lies
    // inside it.
    EXPECT_EQ(sRange.nMin, 0);
    EXPECT_EQ(sRange.nMax, 4);
    ASSERT_EQ(p->SetLaserLightLevel(3), 0);
    EXPECT_EQ(r.PeekU32(0x520004), 3u);
    nError = 1;
    EXPECT_EQ(p->GetLaserLightLevel(&nError), 3);
    EXPECT_EQ(nError, 0);
    r.Remove(0x520004);
    EXPECT_EQ(p->GetLaserLightLevel(&nError), 0);
    // The previous successful read left nError at 0, so a non-zero value can only come from this
    // failed one.
    EXPECT_NE(nError, 0);
}

TEST_F(SubDeviceTest, LinePDMinGapGoesToTheLaserAlgorithmRegister)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->SetLinePDMinGap(7), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x600010), 7u);
    // Changed behind the device's back: reading 12 instead of the 7 just set shows that the getter
    // asks the head.
    m_pHead->Registers().Poke(0x600010, 0, QxWire::WordsLE({12}));
    int32_t nGap = 0;
    EXPECT_EQ(p->GetLinePDMinGap(&nGap), 0);
    EXPECT_EQ(nGap, 12);
    EXPECT_EQ(p->GetLinePDMinGap(nullptr), QXLD_E_NULL_INPUT);
}

TEST_F(SubDeviceTest, FirstUseObjectsAreMadeOnceUnderRacingThreads)
{
    // Each round on a fresh device, so the two threads really race for the first creation.
    for (int nRound = 0; nRound < 5; ++nRound) {
        CQxXilinxTrellonDevice* p = OpenDevice();
        auto fnFiles = [p] {
            QxRef<IQxInnerFileSystemOpera> pI;
            p->GetInnerFileSystemOpera(pI.Out());
            // The reference ends with the lambda, so the returned address serves for comparison
            // only; the device has to hold the object for it to remain valid.
            return static_cast<void*>(pI.Get());
        };
        auto fnSensor = [p] {
            QxRef<IQxDeviceSensorInterface> pI;
            p->GetDeviceSensorInterface(pI.Out());
            return static_cast<void*>(pI.Get());
        };
        auto fnProduct = [p] {
            QxRef<IQxKestrinProductInterface> pI;
            p->GetKestrinProductInterface(pI.Out());
            return static_cast<void*>(pI.Get());
        };
        // All three races finish before the loop body runs, since the list is built first. Two
        // different addresses in one pair would mean that both threads created an object.
        for (const std::vector<void*>& vet : {Race(fnFiles), Race(fnSensor), Race(fnProduct)}) {
            ASSERT_NE(vet[0], nullptr);
            EXPECT_EQ(vet[0], vet[1]);
        }
        // Later calls hand out the kept object.
        EXPECT_EQ(fnFiles(), Race(fnFiles)[0]);
    }
}

TEST_F(SwingTest, RacingSwingSearchesMakeOneMotor)
{
    // With the capability off during the open no motor is set up there, which leaves the creation
    // to the racing searches below.
    m_pBoard->SetCapabilityBit(false);
    ASSERT_EQ(OpenHead(), 0);
    m_pBoard->SetCapabilityBit(true);
    std::latch oStart(2);
    // Plain arrays let each thread write its own element without a lock; the elements of a
    // std::vector<bool> may share a byte and would not allow that.
    bool bFound[2] = {false, false};
    int nResult[2] = {-1, -1};
    std::vector<std::thread> vetThreads;
    for (int i = 0; i < 2; ++i) {
        vetThreads.emplace_back([&, i] {
            oStart.arrive_and_wait();
            nResult[i] = Dev()->FindSwing(&bFound[i]);
        });
    }
    for (std::thread& t : vetThreads) {
        t.join();
    }
    // Losing the race is not an error: the second search must also report success and a found
    // motor.
    EXPECT_EQ(nResult[0], 0);
    EXPECT_EQ(nResult[1], 0);
    EXPECT_TRUE(bFound[0]);
    EXPECT_TRUE(bFound[1]);
    // One initialisation: the board was asked for its resolution once.
    EXPECT_EQ(m_pBoard->Frames(qxtest::board::kGetResolution).size(), 1u);
    QxRef<IQxSwingMotorDevice> pFirst;
    QxRef<IQxSwingMotorDevice> pSecond;
    ASSERT_TRUE(Dev()->GetSwingMotorDevice(pFirst.Out()));
    ASSERT_TRUE(Dev()->GetSwingMotorDevice(pSecond.Out()));
    EXPECT_EQ(pFirst.Get(), pSecond.Get());
}

}  // namespace
