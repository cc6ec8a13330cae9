// An opened head device against a simulated head with the calibration ROI capability and
// small calibration maps (map scale 4), plus look-ups in the head's logs.
#pragma once

#include <cstring>
#include <ostream>
#include <vector>

#include "device_fixture.h"
#include "head/features/rgb_camera_defaults.h"
#include "head/wire_bytes.h"

namespace qxtest {

// The colour camera as the device sees it: switches and resolution, nothing else.
class FakeRGBCamera : public CQxRGBCameraDefaults {
public:
    bool IsEnableRGB(int32_t* pnError = nullptr) override
    {
        if (pnError != nullptr) {
            *pnError = 0;
        }
        return m_bEnable;
    }
    bool IsEnableSyncRGBD(int32_t* pnError = nullptr) override
    {
        if (pnError != nullptr) {
            *pnError = 0;
        }
        return m_bSync;
    }
    void GetRGBResolution(SQxVideoResolution* pResolution) override { *pResolution = m_sResolution; }

    bool m_bEnable = true;
    bool m_bSync = true;
    SQxVideoResolution m_sResolution{320, 240};
};

class CalibDeviceTest : public DeviceTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        c.nRegCapability = 0x100;
        c.nMapScale = 4;
    }

    CQxXilinxTrellonDevice* OpenDevice(uint32_t nLinkSpeed = 0)
    {
        MakeDevice(nLinkSpeed);
        // Calibration heads here have no side camera (colour 2D output refuses side-capture heads).
        m_pHead->Registers().Remove(0x40030C);
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }

    // Every write of one register since the last clear (refused ones too).
    std::vector<SQxSimRegWrite> WritesTo(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (auto& w : m_pHead->Registers().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }

    // Requests of a data-area command whose first word (area) is nArea.
    size_t AreaRequests(uint32_t nCommand, uint32_t nArea)
    {
        size_t n = 0;
        for (auto& r : Seen(nCommand)) {
            n += r.vetPayload.size() >= 4 && QxWire::GetU32LE(r.vetPayload.data()) == nArea;
        }
        return n;
    }

    static std::vector<uint8_t> RectBytes(std::initializer_list<SQxLdROIRect> lst)
    {
        std::vector<uint8_t> vet;
        for (const SQxLdROIRect& s : lst) {
            for (int32_t n : {s.nLeft, s.nRight, s.nTop, s.nBottom}) {
                uint8_t by[4];
                QxWire::PutU32LE(by, static_cast<uint32_t>(n));
                vet.insert(vet.end(), by, by + 4);
            }
        }
        return vet;
    }

    static std::vector<uint8_t> WordBytes(std::initializer_list<int32_t> lst) { return QxWire::WordsLE(lst); }
};

inline bool SameRect(const SQxLdROIRect& a, const SQxLdROIRect& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

}  // namespace qxtest

inline std::ostream& operator<<(std::ostream& o, const SQxLdROIRect& s)
{
    return o << "{" << s.nLeft << ", " << s.nRight << ", " << s.nTop << ", " << s.nBottom << "}";
}
