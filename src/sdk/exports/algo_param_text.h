// The JSON text of the algorithm-parameter exports: an object whose members name registers;
// the values matter when setting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SQxAlgoParamEntry {
    std::string strName;
    // A number: integer members give n and (float)n; reals give (float)v and that truncated
    // (saturated to int32, 0 for NaN). Integers outside int32 and other values are no number.
    bool bNumber = false;
    int32_t nValue = 0;
    float fValue = 0.0f;
};

// 0 with the members of an object in name order (none for null); -59998 for a null text, text
// that is not JSON or another root.
int QxParseAlgoParamText(const char* szText, std::vector<SQxAlgoParamEntry>* pvetEntries);
