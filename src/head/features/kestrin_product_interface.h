// The product-information registers of a Kestrin head (0x70006C tag, 0x700070 word,
// 0x700080 long value, 0x700074 capability bits). One register read per operation; the
// caller's buffer changes only on success.
#pragma once

#include <cstdint>

#include "head/features/hardware_status_info.h"

class CQxXilinxEyeCmdExecuter;

class CQxKestrinProductInterface : public IQxKestrinProductInterface {
public:
    // The executor gets one reference.
    explicit CQxKestrinProductInterface(CQxXilinxEyeCmdExecuter* pIExecuter);

    int GetProductTag(void* pBuffer6) override;
    int GetProductWord(void* pBuffer4) override;
    int GetProductLong(void* pBuffer8) override;
    int GetProductCap(uint32_t* pnCap) override;

protected:
    ~CQxKestrinProductInterface() override;

private:
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
};

// False and null without executor or out-pointer.
bool QxCreateKestrinProductInterface(CQxXilinxEyeCmdExecuter* pIExecuter, IQxKestrinProductInterface** ppIProduct);
