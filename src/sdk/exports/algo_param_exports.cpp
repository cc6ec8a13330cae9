// Algorithm-parameter exports: a head's laser-algorithm registers by name, as JSON text.
#include <json/json.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "head/features/hardware_laser_algo.h"
#include "qxld/qxld_algo_param.h"
#include "sdk/exports/algo_param_text.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

using NameMap = std::map<std::string, int32_t>;

// Names the head reports now, each to its index (a later index of the same name wins).
NameMap BuildNameMap(IQxHardwareLaserAlgo* pIAlgo)
{
    // Built anew for each export call, so the indices match what the head reports at that moment
    // and no map outlives its head's register list.
    NameMap map;
    const uint32_t nCount = pIAlgo->GetAutoRegCount();
    for (uint32_t i = 0; i < nCount; ++i) {
        char szName[kAlgoRegNameBytes] = {};  // cleared for each: a failed query names nothing
        if (pIAlgo->GetAutoRegName(static_cast<int32_t>(i), szName) == 0 && szName[0] != '\0') {
            map[szName] = static_cast<int32_t>(i);
        }
    }
    return map;
}

// Three names are answered by dedicated methods and never looked up in the map, so they work even
// if the head does not list them. The others are read by index and decoded by type. A null value
// means the name is unknown or its type is neither int nor float.
Json::Value ReadParam(IQxHardwareLaserAlgo* pIAlgo, const NameMap& map, const std::string& strName)
{
    if (strName == "SupportSSPT") {
        return Json::Value(pIAlgo->IsEnableSupportSS() ? 1 : 0);
    }
    if (strName == "DistVarTh") {
        return Json::Value(pIAlgo->GetDistVarth());
    }
    if (strName == "MultiMatch") {
        return Json::Value(pIAlgo->IsEnableMultiMatch());
    }
    auto it = map.find(strName);
    if (it == map.end()) {
        return Json::Value();
    }
    uint8_t by[4] = {};
    pIAlgo->GetAutoRegVal(it->second, by);
    const int32_t nType = pIAlgo->GetAutoRegType(it->second);
    if (nType == kAlgoRegTypeInt) {
        int32_t n = 0;
        // Copies the four bytes as they are, since the register's type, not the buffer, says
        // whether they hold an int or a float.
        std::memcpy(&n, by, 4);
        return Json::Value(n);
    }
    if (nType == kAlgoRegTypeFloat) {
        float f = 0.0f;
        std::memcpy(&f, by, 4);
        return Json::Value(static_cast<double>(f));
    }
    return Json::Value();
}

// Takes both forms of the number because only the register's type decides which one is written:
// 2.7 goes to an int register as 2 and to a float register as 2.7f.
int SetAlgoParamByName(IQxHardwareLaserAlgo* pIAlgo, const NameMap& map, const std::string& strName, int32_t nValue,
                       float fValue)
{
    if (strName == "SupportSSPT") {
        // Only the low byte counts: 1 and 257 enable, while 0 and 256 disable.
        return pIAlgo->EnableSupportSS((nValue & 0xFF) != 0);
    }
    if (strName == "DistVarTh") {
        return pIAlgo->SetDistVarth(nValue);
    }
    if (strName == "MultiMatch") {
        return pIAlgo->EnableMultiMatch(nValue);
    }
    auto it = map.find(strName);
    if (it == map.end()) {
        // A name the head does not list is passed over with 0, so it does not stop the parameters
        // after it.
        return 0;
    }
    const int32_t nType = pIAlgo->GetAutoRegType(it->second);
    uint8_t by[4] = {};
    if (nType == kAlgoRegTypeInt) {
        std::memcpy(by, &nValue, 4);
    } else if (nType == kAlgoRegTypeFloat) {
        std::memcpy(by, &fValue, 4);
    }
    return pIAlgo->SetAutoRegVal(it->second, by, 4);
}

const SFrame kGetFrame{"QxLd_GetAlgoParam"};
const SFrame kSetFrame{"QxLd_SetAlgoParam"};

}  // namespace

extern "C" {

QXLD_API int QxLd_GetAlgoParam(QxLdDeviceHandle hDevice, const char* szRequest, char* szAnswer, unsigned int* pnSize)
{
    return Guarded(kGetFrame.szExport, QXLD_E_FAILED, [&]() -> int {
        int nResult = CheckSdkAndHandle(kGetFrame, hDevice);
        std::vector<SQxAlgoParamEntry> vetRequest;
        // The order matters: the SDK and handle code wins over a null pnSize, and the text is
        // parsed last. With nResult still 0, the failure can only be the null pnSize.
        if (nResult != 0 || pnSize == nullptr || (nResult = QxParseAlgoParamText(szRequest, &vetRequest)) != 0) {
            return nResult != 0 ? nResult : QXLD_E_INVALID_ARG;
        }
        FeatureRef<IQxHardwareLaserAlgo> algo;
        if (GetHardwareLaserAlgoFromHandle(hDevice, &algo) != 0 || !algo) {
            // Reading reports every failed lookup as not supported, whereas QxLd_SetAlgoParam
            // passes the lookup's own code on.
            return QXLD_E_NOT_SUPPORTED;
        }
        const NameMap map = BuildNameMap(algo.Get());
        Json::Value answer;
        for (const SQxAlgoParamEntry& s : vetRequest) {
            Json::Value v = ReadParam(algo.Get(), map, s.strName);
            // Unreadable names are left out of the answer. If none is readable, the answer stays a
            // JSON null and its text is the four characters "null".
            if (!v.isNull()) {
                answer[s.strName] = v;
            }
        }
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "   ";
        const std::string strText = Json::writeString(writer, answer);
        // A null buffer counts as capacity 0, so the call always ends as too small and tells the
        // host the size to allocate.
        const unsigned nCapacity = szAnswer == nullptr ? 0 : *pnSize;
        // The terminator is counted here but not in the size reported on success: a text of 40
        // characters needs 41 bytes, a short buffer sets *pnSize to 41, and a good call sets it to
        // 40.
        if (strText.size() + 1 > nCapacity) {
            *pnSize = static_cast<unsigned>(strText.size() + 1);
            return QXLD_E_BUFFER_TOO_SMALL;
        }
        std::memcpy(szAnswer, strText.c_str(), strText.size() + 1);
        *pnSize = static_cast<unsigned>(strText.size());
        return 0;
    });
}

QXLD_API int QxLd_SetAlgoParam(QxLdDeviceHandle hDevice, const char* szParameters)
{
    return Guarded(kSetFrame.szExport, QXLD_E_FAILED, [&]() -> int {
        int nResult = CheckSdkAndHandle(kSetFrame, hDevice);
        std::vector<SQxAlgoParamEntry> vetParams;
        if (nResult != 0 || (nResult = QxParseAlgoParamText(szParameters, &vetParams)) != 0) {
            return nResult;
        }
        FeatureRef<IQxHardwareLaserAlgo> algo;
        nResult = GetHardwareLaserAlgoFromHandle(hDevice, &algo);
        if (nResult != 0 || !algo) {
            return nResult != 0 ? nResult : QXLD_E_NOT_SUPPORTED;
        }
        const NameMap map = BuildNameMap(algo.Get());
        for (const SQxAlgoParamEntry& s : vetParams) {
            // Strings, booleans, nested values and integers outside int32 are skipped without an
            // error.
            if (!s.bNumber) {
                continue;
            }
            nResult = SetAlgoParamByName(algo.Get(), map, s.strName, s.nValue, s.fValue);
            // Stops at the first failure. Parameters are written in name order, and those already
            // written stay changed.
            if (nResult != 0) {
                return nResult;
            }
        }
        return 0;
    });
}

}  // extern "C"
