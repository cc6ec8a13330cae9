/*
 * Keeps a per-thread stack of marks, linked through the objects themselves. Construction pushes a
 * mark and destruction puts its outer one back, while the queries walk from the innermost outward.
 * Marks must therefore end in reverse order, on the thread that made them.
 */
#include "sdk/delivery_mark.h"

namespace {

thread_local const CQxDeliveryMark* t_pMark = nullptr;

}  // namespace

CQxDeliveryMark::CQxDeliveryMark(const void* hDevice, int eDetectType)
    : m_hDevice(hDevice), m_eDetectType(eDetectType), m_pOuter(t_pMark)
{
    t_pMark = this;
}

CQxDeliveryMark::~CQxDeliveryMark() { t_pMark = m_pOuter; }

bool CQxDeliveryMark::ForTool(const void* hDevice, int eDetectType)
{
    for (const CQxDeliveryMark* p = t_pMark; p != nullptr; p = p->m_pOuter) {
        if (p->m_hDevice == hDevice && p->m_eDetectType == eDetectType) {
            return true;
        }
    }
    return false;
}

bool CQxDeliveryMark::ForDevice(const void* hDevice)
{
    for (const CQxDeliveryMark* p = t_pMark; p != nullptr; p = p->m_pOuter) {
        if (p->m_hDevice == hDevice) {
            return true;
        }
    }
    return false;
}

bool CQxDeliveryMark::Any() { return t_pMark != nullptr; }
