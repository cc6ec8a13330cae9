// The box's identity and diagnostic operations as a fake box answers them: each call is
// recorded in the library's op log (SetDebugCode, SetLogType, SetDeviceGap, SetDeviceID as
// text; RenameDeviceName as the 64 name bytes in hex) and answers 0.
#pragma once

#include <cstdio>
#include <string>

#include "fake_op_log.h"

template <typename TBase>
class TQxFakeDalboxIdentity : public TBase {
public:
    using TBase::TBase;

    int SetDebugCode(double dCode) override
    {
        char sz[64];
        std::snprintf(sz, sizeof(sz), "%.6g", dCode);
        QxFakeRecordOp("SetDebugCode", sz);
        return 0;
    }
    int SetLogType(uint32_t nType) override
    {
        QxFakeRecordOp("SetLogType", std::to_string(nType));
        return 0;
    }
    int SetDeviceGap(uint16_t nGap) override
    {
        QxFakeRecordOp("SetDeviceGap", std::to_string(nGap));
        return 0;
    }
    int RenameDeviceName(const char* szName64) override
    {
        std::string strHex;
        for (int i = 0; i < 64 && szName64 != nullptr; ++i) {
            char sz[3];
            std::snprintf(sz, sizeof(sz), "%02x", static_cast<unsigned char>(szName64[i]));
            strHex += sz;
        }
        QxFakeRecordOp("RenameDeviceName", strHex);
        return 0;
    }
    // The 16 ID bytes in hex.
    int SetDeviceID(const void* pID) override
    {
        std::string strHex;
        for (int i = 0; i < 16 && pID != nullptr; ++i) {
            char sz[3];
            std::snprintf(sz, sizeof(sz), "%02x", static_cast<const unsigned char*>(pID)[i]);
            strHex += sz;
        }
        QxFakeRecordOp("SetDeviceID", strHex);
        return 0;
    }
};
