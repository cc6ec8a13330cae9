/*
 * Turns the slot detector's settings into head commands: a JSON text for the distance range, one
 * byte for the switch, and a file's whole content for an upload. Each call checks for a bound
 * device and its own input before it sends, so a refused request leaves the head and the kept
 * settings untouched.
 */
#include "detect/detect_workpiece_slot.h"

#include <cstdio>
#include <fstream>
#include <limits>

namespace {
constexpr size_t kSlotTextCapacity = 512;
}  // namespace

int QxFormatSlotDistanceText(int32_t nMin, int32_t nMax, char* szOut, size_t nCapacity)
{
    return std::snprintf(szOut, nCapacity,
                         "{\"configList\":[{\"id\":\"0\",\"itemList\":[{\"id\":\"0\",\"isOpen\":1,\"itemList\":["
                         "{\"id\":\"0300\",\"name\":\"Max Distance\",\"value\":\"%d\"},{\"id\":\"1\",\"name\":"
                         "\"Min Distance\",\"value\":\"%d\"}],\"name\":\"Detect Distance\",\"value\":\"0\"}],"
                         "\"name\":\"Detect Distance\",\"value\":\"0\"}]}",
                         nMax, nMin);
}

int CQxDetectWorkpieceSlot::AttachDevice(IQxDevice* pIDevice)
{
    const int nResult = _Bind(pIDevice);
    if (nResult == 0) {
        _Send(80, nullptr, 0);
    }
    return nResult;
}

int CQxDetectWorkpieceSlot::ConfigDetectDistance(int32_t nMin, int32_t nMax)
{
    if (!_IsBound() || _IsStoredPair(nMin, nMax) || nMin >= nMax) {
        return QXLD_E_FAILED;
    }
    char szText[kSlotTextCapacity] = {};
    const int nText = QxFormatSlotDistanceText(nMin, nMax, szText, sizeof(szText));
    // snprintf answers the length the whole text needs, so 512 or more means it was cut; a cut
    // text is not sent.
    if (nText < 0 || static_cast<size_t>(nText) >= sizeof(szText)) {
        return QXLD_E_FAILED;
    }
    return _StoreIfAccepted(_Send(76, szText, static_cast<uint32_t>(nText) + 1), nMin, nMax);
}

void CQxDetectWorkpieceSlot::EnableSlotOption(bool bEnable)
{
    const uint8_t byOption = bEnable ? 1 : 0;
    // Without a device the kept switch stays as it was, so a call made before AttachDevice has no
    // effect and must be repeated afterwards.
    if (byOption == m_bySlotOption || !_IsBound()) {
        return;
    }
    m_bySlotOption = byOption;
    _Send(78, &byOption, 1, false);
}

void CQxDetectWorkpieceSlot::_Upload(const char* szPath, int32_t nCommand)
{
    if (!_IsBound() || szPath == nullptr) {
        return;
    }
    std::ifstream oFile(szPath, std::ios::binary);
    if (!oFile) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDetectWorkpieceSlot: cannot open %s", szPath);
        return;
    }
    oFile.seekg(0, std::ios::end);
    const std::streamoff nSize = oFile.tellg();
    // A failed tellg gives -1 and ends here too. The upper bound is there because the length goes
    // to the head as a 32-bit number.
    if (nSize <= 0 || nSize > std::numeric_limits<uint32_t>::max()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDetectWorkpieceSlot: %s is empty or too large; not sent",
                             szPath);
        return;
    }
    std::vector<char> vecBytes(static_cast<size_t>(nSize));
    oFile.seekg(0, std::ios::beg);
    if (!oFile.read(vecBytes.data(), nSize)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDetectWorkpieceSlot: cannot read %s", szPath);
        return;
    }
    _Send(nCommand, vecBytes.data(), static_cast<uint32_t>(vecBytes.size()));
}
