/*
 * Reads four fixed product registers through a reference-counted command executor. The factory
 * refuses a null executor, so the getters use the pointer unchecked.
 */
#include "head/features/kestrin_product_interface.h"

#include <new>

#include "head/features/feature_registers.h"
#include "kernel/safe.h"

namespace Reg = QxFeatureReg;

CQxKestrinProductInterface::CQxKestrinProductInterface(CQxXilinxEyeCmdExecuter* pIExecuter) : m_pIExecuter(pIExecuter)
{
    SafeAddRef(m_pIExecuter);
}

CQxKestrinProductInterface::~CQxKestrinProductInterface() { SafeRelease(&m_pIExecuter); }

// The bytes are copied as received; a null buffer returns QXLD_E_NULL_INPUT before the head is
// accessed.
int CQxKestrinProductInterface::GetProductTag(void* p) { return Reg::GetBytes(m_pIExecuter, 0x70006C, p, 6); }
int CQxKestrinProductInterface::GetProductWord(void* p) { return Reg::GetBytes(m_pIExecuter, 0x700070, p, 4); }
int CQxKestrinProductInterface::GetProductLong(void* p) { return Reg::GetBytes(m_pIExecuter, 0x700080, p, 8); }
// Unlike the raw copies above, this value is decoded from four little-endian bytes.
int CQxKestrinProductInterface::GetProductCap(uint32_t* pn) { return Reg::Get<uint32_t>(m_pIExecuter, 0x700074, pn); }

bool QxCreateKestrinProductInterface(CQxXilinxEyeCmdExecuter* pIExecuter, IQxKestrinProductInterface** ppIProduct)
{
    if (ppIProduct == nullptr) {
        return false;
    }
    *ppIProduct = nullptr;
    if (pIExecuter == nullptr) {
        return false;
    }
    *ppIProduct = new (std::nothrow) CQxKestrinProductInterface(pIExecuter);
    // With the nothrow new, exhausted memory gives null and false instead of an exception.
    return *ppIProduct != nullptr;
}
