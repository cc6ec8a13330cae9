// The host-side face of a Dalbox head's own counting: each operation is one head command
// (sent waiting, without a time-out) and answers the head's code.
//   96  the algorithm configuration, a JSON document (Json::StyledWriter text, no terminator)
//       of configList[ {id "1", name "Group", itemList[ {id "2", name "algoConfig", itemList[
//       items {id, name, value} ]} ]} ], values as decimal int32 text;
//   98  run speed (double);  100 mark size (8 bytes as given);  108 run direction (int32).
//
// Thread safety: none of its own; the counter tool calls it from host threads.
#pragma once

#include <cstdint>
#include <string>

#include "detect/detect_rebar.h"

class IQxDalboxDevice;

class CQxDetectRebarDalboxAlgo final : public IQxDetectRebarDalboxAlgo {
public:
    // Puts the head into nMode (its answer is not looked at). The device is the tool's; it
    // outlives this object.
    CQxDetectRebarDalboxAlgo(int32_t nMode, IQxDalboxDevice* pIDevice);

    void GetVersion(char*) override {}
    void* GetAlgoHandle() override { return nullptr; }

    // Items "nFrontDis" (id 1) and "nBackDis" (id 2).
    int ConfigDetectRange(int32_t nFrontDis, int32_t nBackDis) override;
    // Item "CountTimeOut" (id 6).
    int SetCountTimeOut(int32_t nTimeOut) override;
    int GetCounterResult(int32_t nRunDirection, IQxDetectRebarResult** ppIResult) override;
    int ConfigRunSpeed(double dSpeed) override;
    int ConfigMarkSize(uint64_t nMarkSize) override;

    // The text command 96 carries for these items (id, name, value).
    struct SItem {
        const char* szId;
        const char* szName;
        int32_t nValue;
    };
    static std::string ConfigText(const SItem* pItems, int nCount);

private:
    int _SendConfig(const SItem* pItems, int nCount);
    int _Send(int32_t nCommand, const void* pData, uint32_t nLength);

    IQxDalboxDevice* m_pIDevice;  // no reference
};
