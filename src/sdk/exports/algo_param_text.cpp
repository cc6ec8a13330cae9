/*
 * Turns the JSON text of a parameter request into a list of named entries, each holding its number
 * both as int32 and as float so that the register's type can choose later.
 */
#include "sdk/exports/algo_param_text.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "qxld/qxld_errors.h"

namespace {

bool ClassifyValue(const Json::Value& v, int32_t* pnValue, float* pfValue)
{
    // The float is rounded for large integers: 16777217 gives 16777216.0f, while *pnValue stays
    // exact.
    if ((v.type() == Json::intValue || v.type() == Json::uintValue) && v.isInt()) {
        *pnValue = v.asInt();
        *pfValue = static_cast<float>(*pnValue);
        return true;
    }
    if (v.type() == Json::realValue) {
        const float f = static_cast<float>(v.asDouble());
        *pfValue = f;
        // Converting NaN or an out-of-range float to int32 is undefined in C++, so these are
        // settled first. The lower bound itself is representable and takes the plain cast.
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

}  // namespace

int QxParseAlgoParamText(const char* szText, std::vector<SQxAlgoParamEntry>* pvetEntries)
{
    if (szText == nullptr || pvetEntries == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // Entries of an earlier call are dropped before parsing, so a failed parse leaves the list
    // empty.
    pvetEntries->clear();
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string strErrors;
    if (!reader->parse(szText, szText + std::strlen(szText), &root, &strErrors) || !(root.isObject() || root.isNull())) {
        return QXLD_E_INVALID_ARG;
    }
    for (const std::string& strName : root.getMemberNames()) {
        SQxAlgoParamEntry s;
        s.strName = strName;
        s.bNumber = ClassifyValue(root[strName], &s.nValue, &s.fValue);
        pvetEntries->push_back(std::move(s));
    }
    return 0;
}
