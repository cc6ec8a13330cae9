// Simulated Kestrin heads opened through the exports in a running SDK, with the parameter
// configuration object made on them as the exports make it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/safe.h"
#include "profile/parameter_config.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/export_frame.h"
#include "sdk_fixture.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_swing_board.h"

namespace qxtest {

// Compares with a checked-in file; QXLD_WRITE_GOLDEN=1 writes it instead.
inline void ExpectGolden(const std::string& strName, const std::vector<uint8_t>& vet)
{
    const std::string strPath = std::string(QXLD_GOLDEN_DIR) + "/" + strName;
    // The presence of the variable decides, not its value, so setting it to 0 also rewrites the
    // files.
    if (std::getenv("QXLD_WRITE_GOLDEN") != nullptr) {
        std::ofstream(strPath, std::ios::binary).write(reinterpret_cast<const char*>(vet.data()),
                                                       static_cast<std::streamsize>(vet.size()));
        // Nothing is compared in this mode, so a passing run says nothing about the data.
        return;
    }
    std::ifstream f(strPath, std::ios::binary);
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_TRUE(f.good()) << strPath;
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> vetGolden((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(vet.size(), vetGolden.size()) << strName;
    // std::mismatch with three iterators does not know where the golden data ends. The size check
    // above keeps it within bounds.
    const auto it = std::mismatch(vet.begin(), vet.end(), vetGolden.begin());
    EXPECT_TRUE(it.first == vet.end()) << strName << " differs at byte " << (it.first - vet.begin());
}

// Tests set the prepare hooks if they need them, then call StartHeads, which brings up the heads
// and the SDK. After that Sim, Handle and Store work on a head by its index.
class ConfigStoreTest : public RunningSdkTest {
protected:
    // What a simulated head carries besides the laser algorithm and the strobe outputs
    // every head has.
    enum EKit : uint32_t { keSwing = 1, keRGB = 2, keStrobe = 4 };
    static constexpr uint32_t kEverything = keSwing | keRGB | keStrobe;

    // The swing board and camera are built on *pSim and stay null when the kit lacks them. Members
    // are destroyed in reverse order, so pSim outlasts both.
    struct SHead {
        std::unique_ptr<CQxSimHead> pSim;
        std::unique_ptr<CQxSimSwingBoard> pSwing;
        std::unique_ptr<CQxSimColorCamera> pColor;
        void* hHandle = nullptr;
        std::string strName;
    };

    // Starts one simulated head per kit word, then the SDK, and opens each.
    void StartHeads(const std::vector<uint32_t>& vetCapability)
    {
        const std::string strBase = UniqueLoopback();
        const std::string strPrefix = strBase.substr(0, strBase.rfind('.') + 1);
        const unsigned nLast = static_cast<unsigned>(std::stoul(strBase.substr(strBase.rfind('.') + 1)));
        std::string strList = "[Global]\nDeviceCount=" + std::to_string(vetCapability.size()) + "\n";
        for (size_t i = 0; i < vetCapability.size(); ++i) {
            SQxSimHeadConfig cfg;
            // Gives the heads consecutive last octets from nLast on, wrapping within 1 to 254.
            // With nLast = 253 three heads get 253, 254 and then 1 + (252 + 2) % 254 = 1.
            cfg.strAddress = strPrefix + std::to_string(1 + (nLast - 1 + i) % 254);
            cfg.strName = "Head " + std::to_string(i);
            SHead sHead;
            sHead.pSim = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            ASSERT_TRUE(sHead.pSim->Start(&strError)) << strError;
            if ((vetCapability[i] & keSwing) != 0) {
                sHead.pSwing = std::make_unique<CQxSimSwingBoard>(*sHead.pSim);
                if (m_fnPrepareSwing) {
                    m_fnPrepareSwing(*sHead.pSwing);
                }
            }
            if ((vetCapability[i] & keRGB) != 0) {
                sHead.pColor = std::make_unique<CQxSimColorCamera>(*sHead.pSim, SQxSimColorCameraConfig{});
            }
            // Runs after the swing board and camera are attached but before the strobe flag is
            // set, so a kit with keStrobe overrides what the hook put in that register.
            if (m_fnPrepare) {
                m_fnPrepare(*sHead.pSim);
            }
            if ((vetCapability[i] & keStrobe) != 0) {
                sHead.pSim->Registers().Poke(0x521008, 0, {1, 0, 0, 0});  // strobe supported
            }
            sHead.strName = cfg.strName;
            strList += "Device" + std::to_string(i) + "=" + cfg.strAddress + "\n";
            m_vetHeads.push_back(std::move(sHead));
        }
        m_oDir.WriteFile("DeviceList.ini", strList);
        // The base SetUp starts the SDK, so it comes after the heads are running and the list that
        // names them is written.
        RunningSdkTest::SetUp();
        // Set once the SDK start has been run. If a head fails to start, the function returns
        // earlier and TearDown skips the SDK shutdown.
        m_bSdk = true;
        for (SHead& s : m_vetHeads) {
            // With several heads in the list, the name picks out the right one, so handle i
            // belongs to simulated head i.
            s.hHandle = qxcapi::OpenSearched(0x10, s.strName.c_str(), nullptr);
            ASSERT_NE(s.hHandle, nullptr) << s.strName;
        }
    }
    // Deliberately does not call the base: the SDK must wait until StartHeads has created the
    // heads.
    void SetUp() override {}
    void TearDown() override
    {
        if (m_bSdk) {
            // The SDK goes down first, while the simulated heads can still answer it.
            RunningSdkTest::TearDown();
        }
        for (SHead& s : m_vetHeads) {
            // The attached parts refer to the head, so they go before it stops.
            s.pColor.reset();
            s.pSwing.reset();
            s.pSim->Stop();
        }
    }

    CQxSimHead& Sim(size_t i = 0) { return *m_vetHeads[i].pSim; }
    void* Handle(size_t i = 0) { return m_vetHeads[i].hHandle; }

    // The configuration object of head i as the exports make it (with its laser tool).
    std::unique_ptr<CQxParameterConfig> Store(size_t i = 0)
    {
        QxRef<IQxDevice> device;
        EXPECT_TRUE(qxexp::ConvertDetectDevice<IQxDevice>(Handle(i), device.Out()));
        QxRef<IQxDetectLaser> tool;
        qxexp::QueryDetectTool<IQxDetectLaser>(Handle(i), 0, tool.Out());
        auto p = std::make_unique<CQxParameterConfig>();
        // A failed Init is recorded as a test failure, but the object is returned all the same.
        EXPECT_EQ(p->Init(device.Get(), tool.Get()), 0);
        return p;
    }

    // Runs on each simulated head (and swing board) before the host opens it.
    std::function<void(CQxSimHead&)> m_fnPrepare;
    // Called just for heads whose kit has keSwing; like m_fnPrepare, it must be set before
    // StartHeads.
    std::function<void(CQxSimSwingBoard&)> m_fnPrepareSwing;
    std::vector<SHead> m_vetHeads;
    bool m_bSdk = false;
};

}  // namespace qxtest
