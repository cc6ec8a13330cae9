// Head register settings: the generic register helpers, the bodies of the plain register
// table (xilinx_trellon_device_registers.inc) and the few register settings that need more.
// No lock is taken: the executor puts the commands on the one connection one at a time.
#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"

namespace {

// Value rules of the value-shaped getters.
template <typename T>
T ValueNonZero(const uint8_t* p)
{
    return QxWire::GetU32LE(p) != 0;
}
template <typename T>
T ValueLowByte(const uint8_t* p)
{
    return p[0] != 0;
}
template <typename T>
T ValueInt(const uint8_t* p)
{
    return static_cast<T>(QxWire::GetU32LE(p));
}
template <typename T>
T ValueLow16(const uint8_t* p)
{
    return static_cast<T>(QxWire::GetU32LE(p) & 0xFFFF);
}
template <typename T>
T ValueDouble(const uint8_t* p)
{
    return QxRegValue::Get<double>(p);
}

// Elements of T in a register of nWidth bytes.
template <typename T>
constexpr uint32_t Count(uint32_t nWidth)
{
    return nWidth / QxRegValue::Size<T>();
}

}  // namespace

int CQxXilinxTrellonDevice::_RegWrite(uint32_t nAddress, const void* pData, uint32_t nLength)
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return m_pICmdExecuter->WriteReg(nAddress, pData, nLength);
}

int CQxXilinxTrellonDevice::_RegRead(uint32_t nAddress, void* pBuffer, uint32_t nLength)
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return m_pICmdExecuter->ReadReg(nAddress, pBuffer, nLength);
}

// ---- The table --------------------------------------------------------------------------

// Setter: the argument in a local of the register's width, written once.
#define QX_REG_SET(Name, Type, Address, Width)                    \
    int CQxXilinxTrellonDevice::Name(Type v)                      \
    {                                                             \
        static_assert(QxRegValue::Size<Type>() == (Width), #Name); \
        uint8_t byValue[Width];                                   \
        QxRegValue::Put<Type>(byValue, v);                        \
        return _RegWrite(Address, byValue, Width);                \
    }
// Setter of caller bytes of a fixed width.
#define QX_REG_SET_BYTES(Name, PtrType, Address, Width) \
    int CQxXilinxTrellonDevice::Name(PtrType p)         \
    {                                                   \
        if (p == nullptr) {                             \
            return QXLD_E_NULL_INPUT;                   \
        }                                               \
        return _RegWrite(Address, p, Width);            \
    }
#define QX_REG_TRIGGER(Name, Address) \
    int CQxXilinxTrellonDevice::Name() { return _RegWrite(Address, nullptr, 0); }
// Buffer shape: the caller's value is what it was unless the read succeeds. The current
// value goes into the local first, so a reply without data leaves it as it was.
#define QX_REG_GET_BUFFER(Name, Type, Address, Width)                                            \
    int CQxXilinxTrellonDevice::Name(Type* p)                                                    \
    {                                                                                            \
        return SQxBufferShape<Type>::Run(p, Address, Width,                                      \
                                         [this](uint32_t a, void* b, uint32_t n) { return _RegRead(a, b, n); }); \
    }
// Copy shape: a zeroed local, stored on success.
#define QX_REG_GET_COPY(Name, Type, Address, Width)              \
    int CQxXilinxTrellonDevice::Name(Type* p)                    \
    {                                                            \
        if (p == nullptr) {                                      \
            return QXLD_E_NULL_INPUT;                            \
        }                                                        \
        uint8_t byValue[Width] = {};                             \
        const int nResult = _RegRead(Address, byValue, Width);   \
        if (nResult == 0) {                                      \
            *p = QxRegValue::Get<Type>(byValue);                 \
        }                                                        \
        return nResult;                                          \
    }
// Value shape: the value of a zeroed local as the rule reads it; the code to pnError.
#define QX_REG_VALUE(Name, Type, Address, Width, Rule)          \
    Type CQxXilinxTrellonDevice::Name(int32_t* pnError)         \
    {                                                           \
        uint8_t byValue[Width] = {};                            \
        const int nResult = _RegRead(Address, byValue, Width);  \
        if (pnError != nullptr) {                               \
            *pnError = nResult;                                 \
        }                                                       \
        return Value##Rule<Type>(byValue);                      \
    }
#define QX_CAP_BIT(Name, Bit)

namespace {

// The buffer-shape body, shared by the typed rows.
template <typename T>
struct SQxBufferShape {
    template <typename Fn>
    static int Run(T* p, uint32_t nAddress, uint32_t nWidth, Fn&& fnRead)
    {
        if (p == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        std::vector<uint8_t> vetValue(nWidth, 0);
        for (uint32_t i = 0; i < Count<T>(nWidth); ++i) {
            QxRegValue::Put<T>(vetValue.data() + i * QxRegValue::Size<T>(), p[i]);
        }
        const int nResult = fnRead(nAddress, vetValue.data(), nWidth);
        if (nResult == 0) {
            for (uint32_t i = 0; i < Count<T>(nWidth); ++i) {
                p[i] = QxRegValue::Get<T>(vetValue.data() + i * QxRegValue::Size<T>());
            }
        }
        return nResult;
    }
};

template <>
struct SQxBufferShape<void> {
    template <typename Fn>
    static int Run(void* p, uint32_t nAddress, uint32_t nWidth, Fn&& fnRead)
    {
        if (p == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return fnRead(nAddress, p, nWidth);  // raw bytes: the caller's buffer itself
    }
};

}  // namespace

// clang-format off
#include "head/xilinx_trellon_device_registers.inc"
#include "head/xilinx_trellon_device_trigger_regs.inc"
// clang-format on

#undef QX_REG_SET
#undef QX_REG_SET_BYTES
#undef QX_REG_TRIGGER
#undef QX_REG_GET_BUFFER
#undef QX_REG_GET_COPY
#undef QX_REG_VALUE
#undef QX_CAP_BIT

// ---- Register settings with more than one plain access ------------------------------------

uint32_t CQxXilinxTrellonDevice::GetCapability()
{
    uint8_t byValue[4] = {};
    return _RegRead(0x100034, byValue, 4) == 0 ? QxWire::GetU32LE(byValue) : 0;
}

int CQxXilinxTrellonDevice::SetRGBDPostFrameNum(int32_t nCount)
{
    uint8_t byValue[4] = {};
    QxRegValue::Put<int32_t>(byValue, nCount);
    _RegWrite(0x100114, byValue, 4);  // its answer does not decide the result
    return _RegWrite(0x100100, byValue, 4);
}

int CQxXilinxTrellonDevice::WriteReg700044(const char* szText)
{
    if (szText == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _RegWrite(0x700044, szText, static_cast<uint32_t>(std::strlen(szText)) + 1);
}

int CQxXilinxTrellonDevice::WriteReg740010(const void* pData, uint32_t nLength)
{
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _RegWrite(0x740010, pData, nLength);
}

int CQxXilinxTrellonDevice::WriteReg740018(const void* pData, uint32_t nLength)
{
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _RegWrite(0x740018, pData, nLength);
}

int CQxXilinxTrellonDevice::WriteDebugRegister(uint32_t nIndex, uint32_t nValue)
{
    uint8_t byValue[8] = {};
    QxWire::PutU32LE(byValue, nIndex);
    QxWire::PutU32LE(byValue + 4, nValue);
    return _RegWrite(0x120004, byValue, sizeof(byValue));
}

int CQxXilinxTrellonDevice::IsRgbImageRotate180(bool* pbRotate)
{
    if (pbRotate == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byValue[4] = {};
    const int nResult = _RegRead(0x40015C, byValue, 4);
    *pbRotate = nResult == 0 && byValue[0] != 0;
    return nResult;
}

int CQxXilinxTrellonDevice::IsSupportTrigDelay(bool* pbSupport)
{
    if (pbSupport == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *pbSupport = m_bSupportTrigDelay;
    return 0;
}
