// The algorithm parameter file: every algorithm setting of a head as text lines. Numbers are
// written and read without the process locale (always a decimal point). Lines end with LF;
// CR LF is read too. The reader matches each line by its key, so a line missing or a file
// cut short leaves the registers of the missing lines as they are.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/features/swing_motor_device.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "kernel/safe.h"
#include "head/features/xilinx_hardware_laser_algo_addresses.h"

namespace {

// Three floats in one 12-byte block, in the order Tu, Tv, Tk; the file gives each its own line.
constexpr uint32_t kRegRGBTuTv = 0x4000AC;
constexpr uint32_t kRegCalibBlock = 0x60015C;
// A mode word, 4 more bytes and five doubles: 4 + 4 + 5 * 8 = 48, so the doubles start at offset
// 8.
constexpr uint32_t kCalibBlockBytes = 48;
constexpr uint32_t kRegPlaneFlagCopy = 0x600160;
constexpr uint32_t kRegSingleCameraMode = 0x600144;
constexpr uint32_t kRegStaticMode = 0x600150;
using QxLaserAlgoRegs::kRegDescribedCount;
using QxLaserAlgoRegs::kRegDescribedValues;
// Counted without the LF but with a CR, so a CR LF line has room for 254 characters of text.
constexpr size_t kMaxLine = 255;
constexpr int32_t kPlaneFlagIndex = 37;

// printf's %f (bFixed) or %g, of a double, in the C locale.
std::string FormatReal(double d, bool bFixed)
{
    // Room for the longest fixed form of a double: a sign, 309 digits, the point and 6 decimals
    // make 317 characters.
    char sz[400];
    // For 0.5 the fixed form is "0.500000" and the general one "0.5"; 1234567 in the general form
    // becomes "1.23457e+06", as it keeps six significant digits.
    const auto r = bFixed ? std::to_chars(sz, sz + sizeof(sz), d, std::chars_format::fixed, 6)
                          : std::to_chars(sz, sz + sizeof(sz), d, std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the length comes from r.ptr; a failed conversion
    // gives an empty string.
    return std::string(sz, r.ec == std::errc() ? r.ptr : sz);
}

std::string_view SkipBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    return s;
}

// A number at the start of s (blanks skipped, a '+' taken); s moves past it.
template <typename T>
bool TakeNumber(std::string_view& s, T* pValue)
{
    s = SkipBlanks(s);
    // from_chars reads a '-' itself but refuses a leading '+' and leading blanks, so both are
    // removed first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    // Parsed into a local so that *pValue keeps its old value when no number is there or it does
    // not fit T; callers rely on this for their defaults.
    T v{};
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc()) {
        return false;
    }
    // Only the number is consumed, so repeated calls walk through a list such as "1.0 2.0 3.0".
    // For an integer T, "3.7" yields 3 and leaves ".7".
    s.remove_prefix(static_cast<size_t>(r.ptr - s.data()));
    *pValue = v;
    return true;
}

// The text after "key :" when the line begins with the key, then optional blanks and a colon.
bool AfterKey(std::string_view line, std::string_view key, std::string_view* pRest)
{
    // The colon test below is what makes this a whole-key match: "Tu : 1.5" matches the key "Tu"
    // and leaves " 1.5", while "Tuv : 1.5" begins with "Tu" but is refused.
    if (line.substr(0, key.size()) != key) {
        return false;
    }
    std::string_view s = SkipBlanks(line.substr(key.size()));
    if (s.empty() || s.front() != ':') {
        return false;
    }
    *pRest = s.substr(1);
    return true;
}

// Holds the lines of a parameter file and remembers which ones a key has claimed. Call Read first,
// then Find for all fixed keys, and Others last, since Others returns what Find has not marked.
// The views Find hands out point into m_vetLines, so they are good only while this object lives
// and is not read into again.
class CQxParamLines {
public:
    // False when the file does not open. A line longer than kMaxLine ends the reading.
    bool Read(const char* szPath)
    {
        // Binary mode passes line ends through unchanged; _Add removes the CR of a CR LF pair.
        std::FILE* pFile = std::fopen(szPath, "rb");
        if (pFile == nullptr) {
            return false;
        }
        std::string strLine;
        bool bTooLong = false;
        // An overlong line is dropped together with all that follows it, but the lines before it
        // stay and Read still returns true.
        for (int c = std::fgetc(pFile); c != EOF && !bTooLong; c = std::fgetc(pFile)) {
            if (c == '\n') {
                _Add(strLine);
                strLine.clear();
            } else if (strLine.size() >= kMaxLine) {
                bTooLong = true;
            } else {
                strLine.push_back(static_cast<char>(c));
            }
        }
        // A last line without its LF still counts.
        if (!bTooLong && !strLine.empty()) {
            _Add(strLine);
        }
        std::fclose(pFile);
        m_vetUsed.assign(m_vetLines.size(), false);
        return true;
    }

    // The rest of the first line with this key; the line is marked used.
    bool Find(std::string_view key, std::string_view* pRest)
    {
        // The first line with a key wins. A repeated line stays unmarked and so turns up in
        // Others.
        for (size_t i = 0; i < m_vetLines.size(); ++i) {
            if (AfterKey(m_vetLines[i], key, pRest)) {
                m_vetUsed[i] = true;
                return true;
            }
        }
        return false;
    }

    // "name : value" lines no key took: name before the first colon (blanks cut), value text
    // after it. A later line of a name replaces an earlier one.
    std::map<std::string, std::string> Others() const
    {
        std::map<std::string, std::string> map;
        for (size_t i = 0; i < m_vetLines.size(); ++i) {
            const std::string& s = m_vetLines[i];
            const size_t nColon = s.find(':');
            if (m_vetUsed[i] || nColon == std::string::npos || nColon == 0) {
                continue;
            }
            size_t nEnd = nColon;
            while (nEnd > 0 && (s[nEnd - 1] == ' ' || s[nEnd - 1] == '\t')) {
                --nEnd;
            }
            // A name made of blanks only is dropped. "Gain  : 3" is stored as "Gain" with the
            // value "3", while " : 3", as saved for a register with an empty name, is skipped.
            if (nEnd != 0) {
                map[s.substr(0, nEnd)] = std::string(SkipBlanks(std::string_view(s).substr(nColon + 1)));
            }
        }
        return map;
    }

private:
    void _Add(std::string& str)
    {
        if (!str.empty() && str.back() == '\r') {
            str.pop_back();
        }
        m_vetLines.push_back(str);
    }

    std::vector<std::string> m_vetLines;
    // Runs parallel to m_vetLines, one flag per line; Read sizes it after the last line is added.
    std::vector<bool> m_vetUsed;
};

void PutLine(std::FILE* pFile, const std::string& str)
{
    // The file is opened in binary mode, so the line end stays a single LF on all platforms.
    std::fputs(str.c_str(), pFile);
    std::fputc('\n', pFile);
}

}  // namespace

// Finds the mode number saved as "IsUseCalibParam". The device's debug interface is asked first
// and its answer is final when it reports no error. Otherwise the choice depends on the swing
// motor: enabled, the static mode register counts; not enabled, the single-camera one. The result
// is 0 when neither kind of calibration is in use.
int32_t CQxXilinxHardwareLaserAlgo::_CalibParamMode()
{
    int32_t nMode = 0;
    bool bSwingEnabled = false;
    {
        // m_pIDevice is not reference-counted, so it is used under this lock. The swing motor's
        // answer leaves the block in bSwingEnabled, and the lock is released before the registers
        // are read.
        std::lock_guard<std::mutex> guard(m_oDeviceLock);
        QxRef<IQxDeviceDebugInterface> debug;
        auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice);
        if (pIKestrin != nullptr && pIKestrin->GetDeviceDebugInterface(debug.Out()) && debug) {
            int32_t nError = 0;
            const int32_t nValue = debug->IsUseCalibParam(&nError);
            if (nError == 0) {
                return nValue;
            }
        }
        QxRef<IQxSwingMotorDevice> swing;
        if (m_pIDevice != nullptr && m_pIDevice->GetSwingMotorDevice(swing.Out()) && swing) {
            bSwingEnabled = swing->IsEnableSwingMotor();
        }
    }
    if (bSwingEnabled) {
        if (IsSupportStaticCalibParam() && IsUseStaticCalibParam()) {
            int32_t nError = 0;
            const int32_t nValue = _GetValue(kRegStaticMode, &nError);
            if (nError == 0) {
                nMode = nValue;
            }
        }
    } else if (IsUseSingleCameraCalibParam()) {
        // Single-camera calibration is in use, so 1 stands when the mode register cannot be read.
        nMode = 1;
        int32_t nError = 0;
        const int32_t nValue = _GetValue(kRegSingleCameraMode, &nError);
        if (nError == 0) {
            nMode = nValue;
        }
    }
    return nMode;
}

// Writes the fixed registers, the Tu/Tv/Tk block, the calibration and single-eye settings, then
// the registers the head describes. A null path or a file that does not open ends the call without
// a report.
void CQxXilinxHardwareLaserAlgo::SaveAlgoParamFile(const char* szPath)
{
    if (szPath == nullptr) {
        return;
    }
    std::FILE* pFile = std::fopen(szPath, "wb");
    if (pFile == nullptr) {
        return;
    }
    for (int32_t i = 0; i < kAlgoFixedRegCount; ++i) {
        int32_t nError = 0;
        const int32_t nValue = _GetValue(FixedAddress(i), &nError);
        // A register that cannot be read gets no line, so loading the file later leaves that
        // register alone.
        if (nError == 0) {
            PutLine(pFile, FileKey(i) + " : " + std::to_string(nValue));
        }
    }
    uint8_t byTuTv[12];
    if (m_pIExecuter->ReadReg(kRegRGBTuTv, byTuTv, sizeof(byTuTv)) == 0) {
        const char* szKeys[3] = {"Tu", "Tv", "Tk"};
        for (uint32_t k = 0; k < 3; ++k) {
            PutLine(pFile, std::string(szKeys[k]) + " : " + FormatReal(QxRegValue::Get<float>(byTuTv + 4 * k), true));
        }
    }
    const int32_t nMode = _CalibParamMode();
    uint8_t byPlane[40] = {};
    if (GetSingleCameraRefPlaneCalibParam(byPlane) != 0) {
        // The CalibParam line is written even after a failed read; clearing again keeps a partly
        // filled buffer out of it.
        std::memset(byPlane, 0, sizeof(byPlane));
    }
    const bool bSingleEye = IsEnableCompute3DSingleEye();
    uint8_t bySingleEye[16] = {};
    if (GetCompute3DSEParam(bySingleEye) != 0) {
        std::memset(bySingleEye, 0, sizeof(bySingleEye));
    }
    // No blank before the colon here, unlike the register lines; AfterKey accepts both forms.
    PutLine(pFile, "IsUseCalibParam: " + std::to_string(nMode));
    std::string str = "CalibParam:";
    for (uint32_t k = 0; k < 5; ++k) {
        str += " " + FormatReal(QxRegValue::Get<double>(byPlane + 8 * k), true);
    }
    PutLine(pFile, str);
    PutLine(pFile, std::string("IsUseSingleEye: ") + (bSingleEye ? "1" : "0"));
    str = "SingleEyeParam:";
    for (uint32_t k = 0; k < 4; ++k) {
        str += " " + FormatReal(QxRegValue::Get<float>(bySingleEye + 4 * k), true);
    }
    PutLine(pFile, str);

    uint8_t byCount[4];
    // This read only tests whether the head has the count register. GetAutoRegCount below hides a
    // failed read, and byCount itself is not used.
    if (m_pIExecuter->ReadReg(kRegDescribedCount, byCount, sizeof(byCount)) == 0) {
        const uint32_t nCount = GetAutoRegCount() - kAlgoFixedRegCount;  // bounded
        for (uint32_t j = 0; j < nCount; ++j) {
            std::string strLine;
            char szName[kAlgoRegNameBytes] = {};
            if (_QueryName(j, szName) == 0) {
                // Without a name the line holds the value alone; having no colon, it is passed
                // over when the file is read.
                strLine = std::string(szName) + " : ";
            }
            const int32_t nType = _QueryType(j, nullptr);
            uint8_t byValue[4] = {};
            if (m_pIExecuter->ReadReg(kRegDescribedValues + 4 * j, byValue, sizeof(byValue)) == 0) {
                if (nType == kAlgoRegTypeInt) {
                    // Signed on purpose of the format: the bytes FF FF FF FF are saved as -1,
                    // which the integer reader takes back.
                    strLine += std::to_string(static_cast<int32_t>(QxWire::GetU32LE(byValue)));
                } else if (nType == kAlgoRegTypeFloat) {
                    strLine += FormatReal(QxRegValue::Get<float>(byValue), false);
                }
            }
            PutLine(pFile, strLine);
        }
    }
    std::fclose(pFile);
}

// Applies the file section by section, and a failure in one section does not stop the next.
// Nothing is undone when a later write fails. The order matters at the end: the head-described
// registers are matched against the lines that the earlier Find calls left over.
void CQxXilinxHardwareLaserAlgo::LoadAlgoParamFile(const char* szPath)
{
    CQxParamLines oLines;
    if (szPath == nullptr || !oLines.Read(szPath)) {
        return;
    }
    std::string_view rest;
    for (int32_t i = 0; i < kAlgoFixedRegCount; ++i) {
        int32_t nValue = 0;
        // Key and number must both be there; a line whose value does not parse leaves its register
        // untouched.
        if (oLines.Find(FileKey(i), &rest) && TakeNumber(rest, &nValue)) {
            uint8_t by[4];
            QxWire::PutU32LE(by, static_cast<uint32_t>(nValue));
            // Goes through _WriteAuto because that method takes the lock needed for the shared
            // switch register.
            _WriteAuto(FixedAddress(i), by, 4);
            // This flag lives in two registers, and both must get the same value.
            if (i == kPlaneFlagIndex) {
                m_pIExecuter->WriteReg(kRegPlaneFlagCopy, by, 4);
            }
        }
    }
    // Tu, Tv, Tk: the lines found replace their value in the head's block; none found, no write.
    {
        const char* szKeys[3] = {"Tu", "Tv", "Tk"};
        float fValues[3] = {};
        bool bFound[3] = {};
        for (uint32_t k = 0; k < 3; ++k) {
            bFound[k] = oLines.Find(szKeys[k], &rest) && TakeNumber(rest, &fValues[k]);
        }
        if (bFound[0] || bFound[1] || bFound[2]) {
            uint8_t byBlock[12] = {};
            // With all three values at hand the block is built without a read. Otherwise the
            // head's block is fetched first: with only Tv in the file, bytes 4 to 7 change and the
            // other eight go back as they were read. If that read fails, nothing is written.
            if ((bFound[0] && bFound[1] && bFound[2]) ||
                m_pIExecuter->ReadReg(kRegRGBTuTv, byBlock, sizeof(byBlock)) == 0) {
                for (uint32_t k = 0; k < 3; ++k) {
                    if (bFound[k]) {
                        QxRegValue::Put<float>(byBlock + 4 * k, fValues[k]);
                    }
                }
                m_pIExecuter->WriteReg(kRegRGBTuTv, byBlock, sizeof(byBlock));
            }
        }
    }
    // Calibration block: mode, 4 bytes kept, five doubles.
    {
        int32_t nMode = 0;
        const bool bMode = oLines.Find("IsUseCalibParam", &rest) && TakeNumber(rest, &nMode);
        double dParams[5] = {};
        const bool bParams = oLines.Find("CalibParam", &rest);
        // Stops at the first value that does not parse and leaves the rest at 0: "CalibParam: 1 2"
        // gives 1, 2, 0, 0, 0.
        for (uint32_t k = 0; bParams && k < 5 && TakeNumber(rest, &dParams[k]); ++k) {
        }
        if (bMode || bParams) {
            uint8_t byBlock[kCalibBlockBytes] = {};
            if ((bMode && bParams) || m_pIExecuter->ReadReg(kRegCalibBlock, byBlock, sizeof(byBlock)) == 0) {
                if (bMode) {
                    QxWire::PutU32LE(byBlock, static_cast<uint32_t>(nMode));
                }
                if (bParams) {
                    for (uint32_t k = 0; k < 5; ++k) {
                        // The five doubles land at offsets 8, 16, 24, 32 and 40.
                        QxRegValue::Put<double>(byBlock + 8 + 8 * k, dParams[k]);
                    }
                }
                m_pIExecuter->WriteReg(kRegCalibBlock, byBlock, sizeof(byBlock));
            }
        }
    }
    if (oLines.Find("IsUseSingleEye", &rest)) {
        int32_t nOn = 0;
        TakeNumber(rest, &nOn);  // a value that does not parse switches it off
        EnableCompute3DSingleEye(nOn != 0);
    }
    if (oLines.Find("SingleEyeParam", &rest)) {
        float fParams[4] = {};
        // A short list is filled up with zeros, as for CalibParam; without the line the head's
        // values stay.
        for (uint32_t k = 0; k < 4 && TakeNumber(rest, &fParams[k]); ++k) {
        }
        uint8_t byBlock[16];
        for (uint32_t k = 0; k < 4; ++k) {
            QxRegValue::Put<float>(byBlock + 4 * k, fParams[k]);
        }
        SetCompute3DSEParam(byBlock);
    }

    // Must follow the last Find, or the lines of the fixed keys would appear here as register
    // names.
    const std::map<std::string, std::string> mapOthers = oLines.Others();
    uint8_t byCount[4];
    if (mapOthers.empty() || m_pIExecuter->ReadReg(kRegDescribedCount, byCount, sizeof(byCount)) != 0) {
        return;
    }
    const uint32_t nCount = GetAutoRegCount() - kAlgoFixedRegCount;
    // Walks the head's registers rather than the file's lines. A register is therefore found by
    // name even if its position differs from that at saving, and names the head does not describe
    // are ignored.
    for (uint32_t j = 0; j < nCount; ++j) {
        char szName[kAlgoRegNameBytes] = {};
        if (_QueryName(j, szName) != 0) {
            continue;
        }
        auto it = mapOthers.find(szName);
        if (it == mapOthers.end()) {
            continue;
        }
        int32_t nError = 0;
        const int32_t nType = _QueryType(j, &nError);
        // The file does not record types, so without the head's answer the text cannot be turned
        // into the right 4 bytes.
        if (nError != 0) {
            continue;
        }
        uint8_t byValue[4] = {};
        std::string_view text = it->second;
        if (nType == kAlgoRegTypeInt) {
            int32_t n = 0;
            TakeNumber(text, &n);
            QxWire::PutU32LE(byValue, static_cast<uint32_t>(n));
        } else if (nType == kAlgoRegTypeFloat) {
            float f = 0.0f;
            TakeNumber(text, &f);
            QxRegValue::Put<float>(byValue, f);
        }
        // Written directly: these addresses start at 0x800000 and cannot be the switch register
        // that _WriteAuto locks for.
        m_pIExecuter->WriteReg(kRegDescribedValues + 4 * j, byValue, sizeof(byValue));
    }
}
