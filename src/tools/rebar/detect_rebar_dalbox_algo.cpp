/*
 * Turns counting settings into commands for a Dalbox head and fetches its count. Range and timeout
 * go out as JSON text, while speed, mark size and run direction go as bare binary values; both
 * ways end in _Send, which answers QXLD_E_NOT_SUPPORTED without a device. GetCounterResult sends
 * the direction, reads the record and wraps it in a result object for the caller.
 */
#include "tools/rebar/detect_rebar_dalbox_algo.h"

#include <json/json.h>

#include <new>
#include <string>

#include "detect/rebar_result.h"
#include "detect/result_codes.h"
#include "head/chain/dalbox_device.h"
#include "kernel/log.h"
#include "kernel/mem_file.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr int32_t kCmdConfig = 96;
constexpr int32_t kCmdRunSpeed = 98;
constexpr int32_t kCmdMarkSize = 100;
constexpr int32_t kCmdRunDirection = 108;

// One value little-endian into a small block.
template <typename T>
struct SValueBlock {
    // The block is as long as the type, so T decides what the head receives: int32_t 1 gives 1, 0,
    // 0, 0, while a double or uint64_t gives eight bytes.
    explicit SValueBlock(T value)
    {
        CQxMemFile oFile(by, sizeof(by));
        oFile.Open(CQxMemFile::keModeWrite);
        MemFileWrite(&oFile, value);
    }
    uint8_t by[sizeof(T)] = {};
};

// The head's count record; its image reference ends with it, whatever the read or the copy did.
struct SRebarCountRecord : SQxDalboxRebarResult {
    SRebarCountRecord() = default;
    // A copy would hold the same pISurface and release it a second time.
    SRebarCountRecord(const SRebarCountRecord&) = delete;
    SRebarCountRecord& operator=(const SRebarCountRecord&) = delete;
    ~SRebarCountRecord() { SafeRelease(&pISurface); }
};

}  // namespace

CQxDetectRebarDalboxAlgo::CQxDetectRebarDalboxAlgo(int32_t nMode, IQxDalboxDevice* pIDevice) : m_pIDevice(pIDevice)
{
    if (m_pIDevice != nullptr) {
        m_pIDevice->SwitchDetectMode(nMode, nullptr, 0);
    }
}

std::string CQxDetectRebarDalboxAlgo::ConfigText(const SItem* pItems, int nCount)
{
    Json::Value itemList(Json::arrayValue);
    for (int i = 0; i < nCount; ++i) {
        Json::Value item;
        // Numbers are sent as text: a front distance of 500 becomes id "1", name "nFrontDis",
        // value "500".
        item["id"] = pItems[i].szId;
        item["name"] = pItems[i].szName;
        item["value"] = std::to_string(pItems[i].nValue);
        itemList.append(item);
    }
    // The items sit two lists deep: configList holds one config, whose itemList holds one group,
    // whose own itemList holds the items.
    Json::Value group;
    group["id"] = "2";
    group["name"] = "algoConfig";
    group["itemList"] = itemList;
    Json::Value groupList(Json::arrayValue);
    groupList.append(group);
    Json::Value config;
    config["id"] = "1";
    config["name"] = "Group";
    config["itemList"] = groupList;
    Json::Value configList(Json::arrayValue);
    configList.append(config);
    Json::Value root;
    root["configList"] = configList;
    Json::StyledWriter writer;
    return writer.write(root);
}

int CQxDetectRebarDalboxAlgo::_Send(int32_t nCommand, const void* pData, uint32_t nLength)
{
    return m_pIDevice != nullptr ? m_pIDevice->SendCommand(nCommand, pData, nLength, true, -1)
                                 : QXLD_E_NOT_SUPPORTED;
}

int CQxDetectRebarDalboxAlgo::_SendConfig(const SItem* pItems, int nCount)
{
    const std::string strText = ConfigText(pItems, nCount);
    // The length is that of the text without a terminating zero.
    return _Send(kCmdConfig, strText.data(), static_cast<uint32_t>(strText.size()));
}

int CQxDetectRebarDalboxAlgo::ConfigDetectRange(int32_t nFrontDis, int32_t nBackDis)
{
    const SItem arrItems[] = {{"1", "nFrontDis", nFrontDis}, {"2", "nBackDis", nBackDis}};
    return _SendConfig(arrItems, 2);
}

int CQxDetectRebarDalboxAlgo::SetCountTimeOut(int32_t nTimeOut)
{
    // Id 6 goes alone; ids 1 and 2 belong to the range and travel in their own text.
    const SItem sItem{"6", "CountTimeOut", nTimeOut};
    return _SendConfig(&sItem, 1);
}

int CQxDetectRebarDalboxAlgo::ConfigRunSpeed(double dSpeed)
{
    const SValueBlock<double> block(dSpeed);
    return _Send(kCmdRunSpeed, block.by, sizeof(block.by));
}

int CQxDetectRebarDalboxAlgo::ConfigMarkSize(uint64_t nMarkSize)
{
    const SValueBlock<uint64_t> block(nMarkSize);
    return _Send(kCmdMarkSize, block.by, sizeof(block.by));
}

int CQxDetectRebarDalboxAlgo::GetCounterResult(int32_t nRunDirection, IQxDetectRebarResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIResult = nullptr;
    // *ppIResult is already null here, so the failures from here on leave the caller with null and
    // a code.
    if (m_pIDevice == nullptr || !m_pIDevice->IsCapturing()) {
        return kQxNotCapturing;
    }
    const SValueBlock<int32_t> block(nRunDirection);
    // The direction goes out before the count is read; a refusal ends the call without reading.
    int nResult = _Send(kCmdRunDirection, block.by, sizeof(block.by));
    if (nResult != 0) {
        return nResult;
    }
    SRebarCountRecord sResult;
    nResult = m_pIDevice->ReadCounterResult(&sResult);
    if (nResult != 0) {
        // A failed read is no empty count: the host gets the head's code and no result.
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "ReadCounterResult %d", nResult);
        return nResult;
    }
    // The pointer is assigned once the object is complete, so when memory runs out *ppIResult is
    // still null and sResult drops its image reference on return.
    try {
        *ppIResult = new CQxDetectRebarResult(sResult);
    } catch (const std::bad_alloc&) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "counter result: no memory for %zu records",
                             sResult.vetRebar.size());
        return QXLD_E_NO_MEMORY;
    }
    return 0;
}
