/*
 * Turns the settings of a head and its laser tool into one framed byte record and applies such a
 * record back. Serialize writes nine sections in ascending tag order, notes where each begins and
 * closes the frame with those positions as its trailer; Parse checks the frame, then leads a
 * single item reader through the sections in the same order. Six sections are driven by the tables
 * of config_sections.h, while the reserved, auto-register and custom data sections are handled
 * here. Both directions share a context of interface pointers, whose sub-devices are taken and
 * released section by section.
 */
#include "profile/config_record.h"

#include <cstring>
#include <new>

#include "detect/detect_laser.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "head/features/hardware_laser_algo.h"
#include "kernel/log.h"
#include "profile/config_sections.h"
#include "profile/framed_record.h"
#include "qxld/qxld_errors.h"

namespace QxConfigRecord {

using namespace QxFramedRecord;

// A name's position is part of the stored format because it gives the tag: LineDispatchWinSize at
// position 1 is 6004, MeanRgnETh_R at 69 is 6072. New names belong at the end, with kAutoRegCount
// raised; a reordering would make existing records set other registers.
const char* const kAutoRegNames[kAutoRegCount] = {
    "SupportSS", "LineDispatchWinSize", "LineDispatchWinMinThres", "LinePDMinGap", "LinePDRecordEdgePkgFlagIn",
    "PkInfoPnsrMinCheckLen", "PkInfoPixelBoundary", "PkInfoMaxLineWidth", "PkInfoPkWpkSameRng", "PkInfoMax3DWidth",
    "PkInfoStaureateValTh", "PkInfoGaussLineWidth", "PkInfoGaussMaxDeviation", "RgnMacroRemoveWeakEnd",
    "RgnMacroWeakEndChkLen", "RgnMacroMinEnergyK", "RgnMacroValidRgnMinLen", "CalibPtSnrTh", "CalibBetterPtValTh",
    "CalibBetterPtRunLenTh", "CalibBetterRgnPtNumTh", "CalibBetterRgnPtNumRatio", "CalibBetterIterateWinTh",
    "LrPtGenDistVrTh", "LrPtGenWeakEnhangceFlag", "LrPtGenStrongSSFlag", "LrPtGenValidSSLenTh",
    "LrPtGenSupportMultiMatch", "LrPtGenNoisyLenTh", "LrPtGenSsMaxParallaxDeviTh", "LrPtGenLargeDepthOfField",
    "LrPtGenMultiChkRunLenTh", "SmoothingWinSize", "SmoothingDigiGain", "CalibParallaxOffset", "DegenerationTh",
    "DeGenerationNoiseTh", "PlaneFlag", "MinStgTh", "LazerWMinTh", "LazerWMaxTh", "RflctPixTh", "RflctPixOutEna",
    "OverlapPixTh", "MaxPreLen", "EnhanceStep", "PkDistFCenter", "ValidPlaneMinTh", "DataYLenRatioTh",
    "YDirSmoothingTh", "selfPlaneVarTh", "PickRgnEna", "SwnPlaneDistTh", "RmvWkEndEna", "RmvWkEndTh", "FltrRgnTh",
    "RmvWkEndMinLen", "RmvWkEndMultCoe", "MLineMode", "RefMaxFps", "RefWinNum", "PickBFEna", "PickBkGrnd",
    "PickRLenTh", "LR_I_FltrRh", "PickEnergyEna", "PickEnergyType", "RgnEnergyPLen", "MeanRgnETh_L", "MeanRgnETh_R",
};

namespace {

constexpr uint32_t kAutoRegStart = 6001;
constexpr uint32_t kAutoRegCountTag = 6002;
constexpr uint32_t kAutoRegFirstTag = 6003;
constexpr uint32_t kAutoRegEnd = 7000;
constexpr uint32_t kCustomStart = 8001;
constexpr uint32_t kCustomTag = 8002;
constexpr uint32_t kCustomEnd = 9000;
constexpr uint32_t kReservedStart = 5001;
constexpr uint32_t kReservedEnd = 6000;
constexpr uint32_t kAutoRegNameSize = 64;

// Exact, case-sensitive search; -1 marks a register without a stored tag, which the writer then
// leaves out.
int FindAutoReg(const char* szName)
{
    for (uint32_t j = 0; j < kAutoRegCount; ++j) {
        if (std::strcmp(kAutoRegNames[j], szName) == 0) {
            return static_cast<int>(j);
        }
    }
    return -1;
}

void WriteAutoRegSection(SQxConfigContext& c, CQxMemFile& w)
{
    CQxRecordWriter::WriteItem(w, kAutoRegStart, nullptr, 0);
    WithSub(c, ESource::Algo, true);
    // Without the algo interface the section shrinks to its start and end items, so the reader
    // still finds its bounds.
    if (c.pAlgo != nullptr) {
        const uint32_t nCount = c.pAlgo->GetAutoRegCount();
        // Tag, length 4 and value written one by one. The value is the head's own count, which can
        // exceed the number of items that follow, since registers with unknown names are dropped.
        MemFileWrite(&w, kAutoRegCountTag);
        MemFileWrite(&w, uint32_t{4});
        MemFileWrite(&w, nCount);
        for (uint32_t i = 0; i < nCount && i < 0x10000; ++i) {
            // One byte more than the longest name, and the last byte is set to NUL after the call,
            // so that the string comparison ends inside the buffer.
            char szName[kAutoRegNameSize + 1] = {};
            uint8_t byValue[4] = {};
            c.pAlgo->GetAutoRegName(static_cast<int32_t>(i), szName);
            szName[kAutoRegNameSize] = '\0';
            c.pAlgo->GetAutoRegVal(static_cast<int32_t>(i), byValue);
            // The name, not the head's index, selects the tag: LinePDMinGap is stored as 6006
            // whatever its index i, so a head that numbers its registers differently can still
            // take the record.
            const int j = FindAutoReg(szName);
            if (j >= 0) {
                CQxRecordWriter::WriteItem(w, kAutoRegFirstTag + static_cast<uint32_t>(j), byValue, 4);
            }
        }
    }
    WithSub(c, ESource::Algo, false);
    CQxRecordWriter::WriteItem(w, kAutoRegEnd, nullptr, 0);
}

void ReadAutoRegSection(SQxConfigContext& c, CQxItemReader& r)
{
    WithSub(c, ESource::Algo, true);
    for (;;) {
        if (r.Next() != CQxItemReader::EItem::keItem || r.Tag() == kAutoRegEnd) {
            break;
        }
        // Register values are four bytes long; this also drops the empty start item 6001.
        if (r.Length() != 4) {
            continue;
        }
        const uint32_t nTag = r.Tag();
        if (nTag > kAutoRegEnd) {
            break;
        }
        // The count item 6002 lies below this range and is ignored. Tags 6003 to 6072 map back to
        // a name, and the register is set by that name.
        if (nTag >= kAutoRegFirstTag && nTag < kAutoRegFirstTag + kAutoRegCount && c.pAlgo != nullptr) {
            c.pAlgo->SetAutoRegValByName(kAutoRegNames[nTag - kAutoRegFirstTag], r.Value(), 4);
        }
    }
    WithSub(c, ESource::Algo, false);
}

// Passes over the items up to and with nEnd (or past it).
void SkipSection(CQxItemReader& r, uint32_t nEnd)
{
    while (r.Next() == CQxItemReader::EItem::keItem && r.Tag() < nEnd) {
    }
}

// Looks for the custom data up to the section's end and hands out a copy that the caller owns.
// Without an item 8002 the outputs stay untouched; with an empty one they become null and 0.
void ReadCustomDataSection(CQxItemReader& r, char** ppExtData, int32_t* pnExtLength)
{
    const uint8_t* pFound = nullptr;
    uint32_t nFound = 0;
    bool bFound = false;
    // Header and value are taken separately here because custom data can be far longer than a
    // setting, and Next ends on an item too long for a setting's value.
    while (r.NextHeader() == CQxItemReader::EItem::keItem) {
        const uint32_t nTag = r.Tag();
        const uint8_t* pValue = r.TakeValue();
        if (nTag >= kCustomEnd) {
            break;
        }
        if (nTag == kCustomTag) {
            bFound = true;
            // Still points into the record's bytes, hence the copy below. If the tag occurs twice,
            // the later item wins.
            pFound = pValue;
            nFound = r.Length();
        }
    }
    if (!bFound || ppExtData == nullptr || pnExtLength == nullptr) {
        return;
    }
    *ppExtData = nullptr;
    *pnExtLength = 0;
    if (nFound == 0) {
        return;
    }
    char* pBlock = new (std::nothrow) char[nFound];
    // The outputs are already null and 0 here, so running out of memory looks like an empty block
    // to the caller, apart from the log line.
    if (pBlock == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "configuration record: no memory for %u bytes of custom data",
                             nFound);
        return;
    }
    std::memcpy(pBlock, pFound, nFound);
    *ppExtData = pBlock;
    *pnExtLength = static_cast<int32_t>(nFound);
}

SQxConfigContext MakeContext(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool)
{
    SQxConfigContext c;
    c.pDevice = pDevice;
    // These interfaces are optional: the cast gives null for a head that does not implement one,
    // and for a null pDevice, and the items that need it are then left out.
    c.pCalib = dynamic_cast<IQxDeviceCalibInterface*>(pDevice);
    c.pTrigger = dynamic_cast<IQxTriggerInterface*>(pDevice);
    c.pTool = pTool;
    return c;
}

bool ReadOffsets(CQxMemFile& oFile)
{
    // Starts at the largest value so that a failed read which leaves it unchanged is refused by
    // the size test below.
    uint32_t nCount = 0xFFFFFFFF;
    MemFileRead(&oFile, &nCount);
    // Dividing the remaining bytes instead of multiplying the count keeps a huge count from
    // wrapping round. With 36 bytes left, 9 offsets pass and 10 do not.
    if (nCount > (oFile.GetFileSize() - oFile.GetPos()) / 4) {
        return false;
    }
    return oFile.Seek(oFile.GetPos() + 4 * nCount);
}

}  // namespace

int Serialize(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const char* pExtData, int32_t nExtLength,
              std::vector<uint8_t>& vetOut)
{
    vetOut.clear();
    // The sign is tested before the cast, as a negative length would turn into a huge unsigned
    // one. A null block with length 0 is accepted.
    if (nExtLength < 0 || (nExtLength > 0 && pExtData == nullptr) ||
        static_cast<uint32_t>(nExtLength) > kMaxStoredLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "configuration record: custom data of %d bytes refused", nExtLength);
        return QXLD_E_INVALID_ARG;
    }
    SQxConfigContext c = MakeContext(pDevice, pTool);
    CQxRecordWriter oWriter(kMarker, kVersion, kMaxStoredLength);
    CQxMemFile& w = oWriter.Body();
    // Filled through k in writing order: five head sections, then reserved, auto-register, flag
    // and custom data, nine in all. A further section needs a larger kSectionCount, or k runs past
    // the array.
    uint32_t nOffsets[kSectionCount] = {};
    const SQxSectionDef* pHeadSections[] = {&CameraSection(), &TriggerSection(), &SwingSection(), &RGBSection(),
                                            &StrobeSection()};
    uint32_t k = 0;
    for (const SQxSectionDef* pSection : pHeadSections) {
        nOffsets[k++] = w.GetPos();
        if (pDevice != nullptr) {
            WriteSection(c, *pSection, w);
        } else {
            // Without a device the section is an empty start and end pair, which keeps the section
            // count and the offsets valid.
            CQxRecordWriter::WriteItem(w, pSection->nStart, nullptr, 0);
            CQxRecordWriter::WriteItem(w, pSection->nEnd, nullptr, 0);
        }
    }
    nOffsets[k++] = w.GetPos();
    CQxRecordWriter::WriteItem(w, kReservedStart, nullptr, 0);
    CQxRecordWriter::WriteItem(w, kReservedEnd, nullptr, 0);
    nOffsets[k++] = w.GetPos();
    WriteAutoRegSection(c, w);
    nOffsets[k++] = w.GetPos();
    if (pDevice != nullptr) {
        WriteSection(c, FlagSection(), w);
    } else {
        CQxRecordWriter::WriteItem(w, FlagSection().nStart, nullptr, 0);
        CQxRecordWriter::WriteItem(w, FlagSection().nEnd, nullptr, 0);
    }
    nOffsets[k++] = w.GetPos();
    CQxRecordWriter::WriteItem(w, kCustomStart, nullptr, 0);
    CQxRecordWriter::WriteItem(w, kCustomTag, pExtData, static_cast<uint32_t>(nExtLength));
    CQxRecordWriter::WriteItem(w, kCustomEnd, nullptr, 0);
    // The trailer goes in once the body is complete, because the offsets are known only then: the
    // count and nine offsets, 40 bytes.
    const bool bOk = oWriter.End([&nOffsets](CQxMemFile& f) {
        bool b = MemFileWrite(&f, kSectionCount);
        for (uint32_t n : nOffsets) {
            b = b && MemFileWrite(&f, n);
        }
        return b;
    });
    if (!bOk) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "configuration record: %d bytes of custom data do not fit the record's room", nExtLength);
        return QXLD_E_INVALID_ARG;
    }
    vetOut = oWriter.Bytes();
    return 0;
}

int CheckFrame(const uint8_t* pData, uint32_t nLength, uint32_t* pnRecordLength)
{
    SQxRecordFrame sFrame;
    const int nCheck = Check(pData, nLength, kMarker, kVersion, ReadOffsets, "configuration record", &sFrame);
    if (nCheck == 0 && pnRecordLength != nullptr) {
        // The trailer's count was checked against the bytes by ReadOffsets.
        const uint32_t nTrailer = sFrame.nBodyStart + sFrame.nBodySize;
        *pnRecordLength = nTrailer + 4 + 4 * GetU32(pData + nTrailer) + kMarkerSize;
    }
    return nCheck;
}

int Parse(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const uint8_t* pData, uint32_t nLength, char** ppExtData,
          int32_t* pnExtLength)
{
    SQxRecordFrame sFrame;
    const int nCheck = Check(pData, nLength, kMarker, kVersion, ReadOffsets, "configuration record", &sFrame);
    if (nCheck != 0) {
        return nCheck;
    }
    SQxConfigContext c = MakeContext(pDevice, pTool);
    // One reader serves all sections, so they must be read in the order they were written: a
    // section reader passes over lower tags and stops at a tag at or past its end. Items left
    // behind by a section that was given up early are skipped that way by the next one.
    CQxItemReader r(pData + sFrame.nBodyStart, sFrame.nBodySize);
    for (const SQxSectionDef* pSection :
         {&CameraSection(), &TriggerSection(), &SwingSection(), &RGBSection(), &StrobeSection()}) {
        ReadSection(c, *pSection, r);
    }
    SkipSection(r, kReservedEnd);
    ReadAutoRegSection(c, r);
    ReadSection(c, FlagSection(), r);
    ReadCustomDataSection(r, ppExtData, pnExtLength);
    return 0;
}

}  // namespace QxConfigRecord
