// Algorithm-parameter exports: a head's laser-algorithm registers by name, as JSON text.
#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include "head/features/hardware_laser_algo.h"
#include "qxld/qxld_algo_param.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

using NameMap = std::map<std::string, int32_t>;

// Names the head reports now, each to its index (a later index of the same name wins).
NameMap BuildNameMap(IQxHardwareLaserAlgo* pIAlgo)
{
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

// 0 with the root of an object or null; -59998 for a null text, text that is not JSON or
// another root.
int ParseParams(const char* szText, Json::Value* pRoot)
{
    if (szText == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string strErrors;
    if (!reader->parse(szText, szText + std::strlen(szText), pRoot, &strErrors) ||
        !(pRoot->isObject() || pRoot->isNull())) {
        return QXLD_E_INVALID_ARG;
    }
    return 0;
}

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

int SetAlgoParamByName(IQxHardwareLaserAlgo* pIAlgo, const NameMap& map, const std::string& strName, int32_t nValue,
                       float fValue)
{
    if (strName == "SupportSSPT") {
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

// Integer members give n and (float)n; reals give (float)v and that truncated. False for
// every other value, integers outside int32 included.
bool ClassifyValue(const Json::Value& v, int32_t* pnValue, float* pfValue)
{
    if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt()) {
        *pnValue = v.asInt();
        *pfValue = static_cast<float>(*pnValue);
        return true;
    }
    if (v.type() == Json::realValue) {
        const float f = static_cast<float>(v.asDouble());
        *pfValue = f;
        if (std::isnan(f)) {
            *pnValue = 0;
        } else if (f >= 2147483648.0f) {
            *pnValue = std::numeric_limits<int32_t>::max();
        } else if (f < -2147483648.0f) {
            *pnValue = std::numeric_limits<int32_t>::min();
        } else {
            *pnValue = static_cast<int32_t>(f);
        }
        return true;
    }
    return false;
}

const SFrame kGetFrame{"QxLd_GetAlgoParam"};
const SFrame kSetFrame{"QxLd_SetAlgoParam"};

}  // namespace

extern "C" {

QXLD_API int QxLd_GetAlgoParam(QxLdDeviceHandle hDevice, const char* szRequest, char* szAnswer, unsigned int* pnSize)
{
    return Guarded(kGetFrame.szExport, QXLD_E_FAILED, [&]() -> int {
        int nResult = CheckSdkAndHandle(kGetFrame, hDevice);
        Json::Value request;
        if (nResult != 0 || pnSize == nullptr || (nResult = ParseParams(szRequest, &request)) != 0) {
            return nResult != 0 ? nResult : QXLD_E_INVALID_ARG;
        }
        QxRef<IQxHardwareLaserAlgo> algo;
        if (GetHardwareLaserAlgoFromHandle(hDevice, algo.Out()) != 0 || !algo) {
            return QXLD_E_NOT_SUPPORTED;
        }
        const NameMap map = BuildNameMap(algo.Get());
        Json::Value answer;
        for (const std::string& strName : request.getMemberNames()) {
            Json::Value v = ReadParam(algo.Get(), map, strName);
            if (!v.isNull()) {
                answer[strName] = v;
            }
        }
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "   ";
        const std::string strText = Json::writeString(writer, answer);
        const unsigned nCapacity = szAnswer == nullptr ? 0 : *pnSize;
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
        Json::Value params;
        if (nResult != 0 || (nResult = ParseParams(szParameters, &params)) != 0) {
            return nResult;
        }
        QxRef<IQxHardwareLaserAlgo> algo;
        nResult = GetHardwareLaserAlgoFromHandle(hDevice, algo.Out());
        if (nResult != 0 || !algo) {
            return nResult != 0 ? nResult : QXLD_E_NOT_SUPPORTED;
        }
        const NameMap map = BuildNameMap(algo.Get());
        for (const std::string& strName : params.getMemberNames()) {
            int32_t nValue = 0;
            float fValue = 0.0f;
            if (!ClassifyValue(params[strName], &nValue, &fValue)) {
                continue;
            }
            nResult = SetAlgoParamByName(algo.Get(), map, strName, nValue, fValue);
            if (nResult != 0) {
                return nResult;
            }
        }
        return 0;
    });
}

}  // extern "C"
