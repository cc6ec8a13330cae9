// The multi-head laser tool over simulated heads: the SDK running, the heads registered with
// its device center, the tool made through the application's creator, a sink that records
// every fused frame, and frames whose time stamps and encoder counts follow a script.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <dlfcn.h>

#include "capture/product_data_reader.h"
#include "detect/eye_device_sink.h"
#include "fakes/fake_entries.h"
#include "head/mul_dev_product_record.h"
#include "head/wire_bytes.h"
#include "kernel/verify_utils.h"
#include "fusion/detect_multi_dev_laser.h"
#include "fusion/multi_source_fixture.h"
#include "fusion/trellon_multi_device_detect_laser.h"
#include "qxld/qxld_points.h"
#include "sdk/application.h"
#include "sdk/detect_creation.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"

namespace multi_dev_laser_fixture {

// One frame as the sink saw it.
struct SFrame {
    double dTotal = 0.0;
    double dStep = 0.0;
    uint64_t nTimeStamp = 0;
    IQxDevice* pIFirstDevice = nullptr;
    std::vector<SQxLd3DPosition> vetPoints;
};

class RecordingSink final : public IQxEyeDeviceSink {
public:
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        SFrame f;
        if (auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
            pILaser->GetStep(&f.dTotal, &f.dStep);
            f.nTimeStamp = pILaser->GetTimeStamp();
            if (m_bPoints) {
                int32_t n = 0;
                const auto* p = static_cast<const SQxLd3DPosition*>(pILaser->Get3DResult(0, &n));
                if (p != nullptr) {
                    f.vetPoints.assign(p, p + n);
                }
            }
        }
        if (auto* pMul = dynamic_cast<CQxTrellonDetectMulDevLaserResult*>(pIResult); pMul && !pMul->Pairs().empty()) {
            f.pIFirstDevice = pMul->Pairs().front().pIDevice;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetFrames.push_back(std::move(f));
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}

    std::vector<SFrame> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames.size();
    }
    bool m_bPoints = false;

private:
    std::mutex m_oLock;
    std::vector<SFrame> m_vetFrames;
};

// Time stamp (microseconds) and encoder count of each frame index of one head; indexes not
// listed get time stamp index * 1000 and count index.
struct SMotion {
    std::map<uint32_t, uint32_t> mapTimeStamp;
    std::map<uint32_t, uint16_t> mapEncoder;
};

// The scripted heads' time stamps count 10 ns ticks (hardware version 1); the host reports
// microseconds.
constexpr uint32_t kTicksPerMicrosecond = 100;

class MultiDevLaserTest : public multi_source_fixture::MultiSourceTest {
protected:
    void SetUp() override
    {
        MultiSourceTest::SetUp();
        ASSERT_EQ(SDKInit(0), 0);
    }
    void TearDown() override
    {
        if (m_tool) {
            m_tool->StartAutoDetect(false);
            m_tool->ClearResultSink();
        }
        m_tool.Reset();
        SDKDestroy();
        MultiSourceTest::TearDown();
        m_boxes.clear();
        if (m_pLibrary != nullptr) {
            dlclose(m_pLibrary);
        }
    }

    // A fake Dalbox box with a group record of that index.
    IQxDevice* AddBox(int32_t nGroupIndex)
    {
        if (m_pLibrary == nullptr) {
            const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libQxDalboxDevice.so";
            m_pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
            EXPECT_NE(m_pLibrary, nullptr) << dlerror();
        }
        auto fnCreate = reinterpret_cast<decltype(&QxCreateDalboxDevice)>(dlsym(m_pLibrary, "QxCreateDalboxDevice"));
        SQxLdEyeDeviceInfoEx sInfo{};
        sInfo.sBase.nDeviceType = QXLD_DEVICE_DALBOX;
        QxRef<IQxDevice> box;
        EXPECT_TRUE(fnCreate(&sInfo, nullptr, nullptr, box.Out()));
        SQxMulDevProductData s;
        s.nGroupIndex = nGroupIndex;
        const std::vector<uint8_t> vet = QxMulDevProduct::Encode(s);
        EXPECT_EQ(box->WriteExtendData(kQxMulDevProductExtendOffset, vet.data(), static_cast<uint32_t>(vet.size())), 0);
        m_boxes.push_back(std::move(box));
        return m_boxes.back().Get();
    }

    // A hook of the fake box library.
    template <typename Fn>
    Fn BoxEntry(const char* szName)
    {
        return m_pLibrary != nullptr ? reinterpret_cast<Fn>(dlsym(m_pLibrary, szName)) : nullptr;
    }

    // The head's frame-rate range register answers {lo, hi}.
    void SetRateRange(size_t k, uint32_t nLow, uint32_t nHigh)
    {
        std::vector<uint8_t> vet(8);
        QxWire::PutU32LE(vet.data(), nLow);
        QxWire::PutU32LE(vet.data() + 4, nHigh);
        m_heads[k].pHead->Registers().Poke(0x70000C, 0, vet);
    }

    // A head of the group whose frames follow its own motion script.
    IQxDevice* AddMovingHead(multi_source_fixture::SHeadPlan sPlan)
    {
        sPlan.nHardwareVersion = 1;
        auto spMotion = std::make_shared<SMotion>();
        m_vetMotion.push_back(spMotion);
        m_fnShape = [spMotion](uint32_t nIndex, SQxSimLaserFrame& f) {
            auto it = spMotion->mapTimeStamp.find(nIndex);
            f.nTimeStamp = (it != spMotion->mapTimeStamp.end() ? it->second : nIndex * 1000u) * kTicksPerMicrosecond;
            auto e = spMotion->mapEncoder.find(nIndex);
            const uint16_t nCount = e != spMotion->mapEncoder.end() ? e->second : static_cast<uint16_t>(nIndex);
            f.nFlagWord = (f.nFlagWord & 0xFFFF0000u) | nCount;
        };
        return AddHead(sPlan);
    }

    // Master (order 0) and n - 1 slaves (orders 1...), each with its motion.
    void AddGroup(size_t n)
    {
        for (size_t k = 0; k < n; ++k) {
            multi_source_fixture::SHeadPlan p;
            p.nGroupIndex = static_cast<int32_t>(k);
            p.nOrder = static_cast<int32_t>(k);
            AddMovingHead(p);
        }
    }

    std::vector<void*> Handles(const std::vector<IQxDevice*>& vetDevices)
    {
        QxRef<CQxSDKDeviceCenter> center;
        EXPECT_TRUE(GetApplication()->QueryDeviceCenter(center.Out()));
        std::vector<void*> vet;
        for (IQxDevice* p : vetDevices) {
            vet.push_back(center->AddDevice(p));
        }
        return vet;
    }

    // The tool over the devices (all heads by default) through the application's creator.
    int MakeTool(std::vector<IQxDevice*> vetDevices = {})
    {
        if (vetDevices.empty()) {
            vetDevices = Devices();
        }
        const std::vector<void*> vetHandles = Handles(vetDevices);
        QxRef<IQxDetect> detect;
        const int nRet =
            CreateMultiDeviceDetect(vetHandles.data(), static_cast<int>(vetHandles.size()), detect.Out());
        if (nRet == 0) {
            auto* p = dynamic_cast<IQxDetectMultiDevLaser*>(detect.Get());
            EXPECT_NE(p, nullptr);
            if (p != nullptr) {
                p->AddRef();
                m_tool = QxRef<IQxDetectMultiDevLaser>(p);
            }
        }
        return nRet;
    }

    // Starts a scan into a new sink.
    QxRef<RecordingSink> Start(bool bPoints = false)
    {
        QxRef<RecordingSink> sink(new RecordingSink());
        sink->m_bPoints = bPoints;
        m_tool->SetResultSink(sink.Get());
        EXPECT_EQ(m_tool->StartAutoDetect(true), 0);
        return sink;
    }

    // Pushes the frames on every head (k: one head only) and waits until the sink has n.
    bool PushAndWait(RecordingSink* pSink, const std::vector<uint32_t>& vetIndexes, size_t n, int k = -1)
    {
        for (size_t h = 0; h < m_heads.size(); ++h) {
            if (k < 0 || static_cast<size_t>(k) == h) {
                Push(h, vetIndexes);
            }
        }
        return qxtest::WaitUntil([&] { return pSink->Count() >= n; }, std::chrono::seconds(10));
    }

    CQxMultiEyeSourceData* Source() { return static_cast<CQxTrellonMultiDeviceDetectLaser*>(m_tool.Get())->DataSource(); }

    std::vector<std::shared_ptr<SMotion>> m_vetMotion;
    QxRef<IQxDetectMultiDevLaser> m_tool;
    void* m_pLibrary = nullptr;
    std::vector<QxRef<IQxDevice>> m_boxes;
};

}  // namespace multi_dev_laser_fixture
