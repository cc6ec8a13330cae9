// Inside the configuration record: the item tables of the head's sections and the one
// writer and reader that run them.
#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "kernel/mem_file.h"
#include "profile/framed_record.h"

class IQxDetectLaser;
class IQxDeviceCalibInterface;
class IQxHardwareLaserAlgo;
class IQxHardwareStrobeLaser;
class IQxKestrinDevice;
class IQxRGBCamera;
class IQxSwingMotorDevice;
class IQxTriggerInterface;

namespace QxConfigRecord {

// What a value comes from; an item is written and applied only while its source is there.
enum class ESource : uint8_t { Device, Calib, Trigger, Tool, Algo, Swing, RGB, Strobe };

struct SQxConfigContext {
    IQxKestrinDevice* pDevice = nullptr;
    IQxDeviceCalibInterface* pCalib = nullptr;
    IQxTriggerInterface* pTrigger = nullptr;
    IQxDetectLaser* pTool = nullptr;
    // Sub-devices, held only while their section runs.
    IQxHardwareLaserAlgo* pAlgo = nullptr;
    IQxSwingMotorDevice* pSwing = nullptr;
    IQxRGBCamera* pRGB = nullptr;
    IQxHardwareStrobeLaser* pStrobe = nullptr;
    // Support flags by tag: as written (building) or as stored (applying), and the restored
    // head's own answer.
    std::map<uint32_t, bool> mapFlags;
    std::map<uint32_t, bool> mapHeadSupport;

    bool Has(ESource e) const;
};

using FnGet = bool (*)(SQxConfigContext&, CQxMemFile&);  // false: the item is left out
using FnSet = void (*)(SQxConfigContext&, const uint8_t*);
using FnSupport = bool (*)(SQxConfigContext&);

struct SQxItemDef {
    uint32_t nTag;
    ESource eWrite;          // needed to write the item
    ESource eApply;          // needed to apply it
    uint32_t nGuard;         // support-flag tag that must be true on both sides, or 0
    FnGet fnGet;             // null: a marker item of length 0
    FnSet fnSet;             // null: never applied
    FnSupport fnSupport = nullptr;  // a support flag: the restored head's answer
};

struct SQxSectionDef {
    uint32_t nStart;
    uint32_t nEnd;
    ESource eSub;              // sub-device taken while the section runs (Device: none)
    bool bReadNeedsSub;        // without the sub-device the reader reads nothing
    bool bStartTwice;
    std::span<const SQxItemDef> items;
};

// Sections 1 to 5 and 8.
const SQxSectionDef& CameraSection();
const SQxSectionDef& TriggerSection();
const SQxSectionDef& SwingSection();
const SQxSectionDef& RGBSection();
const SQxSectionDef& StrobeSection();
const SQxSectionDef& FlagSection();

// Takes and releases the section's sub-device around fn.
void WithSub(SQxConfigContext& c, ESource eSub, bool bTake);

void WriteSection(SQxConfigContext& c, const SQxSectionDef& s, CQxMemFile& w);
void ReadSection(SQxConfigContext& c, const SQxSectionDef& s, QxFramedRecord::CQxItemReader& r);

}  // namespace QxConfigRecord
