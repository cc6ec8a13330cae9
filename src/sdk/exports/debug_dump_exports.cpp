// The device debug dump: everything support needs to reproduce a Kestrin head's calibration
// state, written into "<directory>/<serial>" with progress and abort. Every read from the
// head is checked: a map that could not be read leaves no file (a file of zeros would be
// taken for calibration when the dump is loaded into a head again), the dump goes on and
// answers the first failure.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/emulation_files.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/rgb_camera.h"
#include "kernel/files_utils.h"
#include "qxld/qxld_debug_dump.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/debug_dump.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace qxdump {

namespace {

// Reads the steady clock, which never runs backwards, so the unsigned differences
// ReportDumpProgress takes cannot go negative while this clock is in use.
uint64_t SteadyNow()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Null means SteadyNow. It is atomic because Now may read it on a dumping thread while another
// thread sets it.
std::atomic<FnClock> g_fnClock{nullptr};

// Formats through std::to_chars into a stack buffer. The 64 bytes cover both uses here: an int32
// divided by 1024 takes at most 15 characters in fixed form ("-2097152.000000"), and six
// significant digits with sign and exponent take fewer. A larger precision or a wider type needs
// this bound worked out again.
template <typename T>
void AppendNumber(std::string& str, T value, std::chars_format eFormat, int nPrecision)
{
    char sz[64];
    const auto r = std::to_chars(sz, sz + sizeof(sz), value, eFormat, nPrecision);
    str.append(sz, r.ptr);
}

void AppendMapValue(std::string& str, int32_t nValue)
{
    // The stored -1 is a marker and not a coordinate. Divided like the others it would print as
    // "-0.000977" and could no longer be told from a real value.
    if (nValue == -1) {
        str += "-1";
    } else {
        // Stored values are in 1/1024 units, so 1536 prints as "1.500000" and 3 as "0.002930".
        AppendNumber(str, static_cast<float>(nValue) / 1024.0f, std::chars_format::fixed, 6);
    }
}

}  // namespace

void SetClock(FnClock fnClock)
{
    g_fnClock = fnClock;
}

uint64_t Now()
{
    // Loaded once into a local, so the null test and the call see the same pointer even if
    // SetClock runs in between.
    const FnClock fn = g_fnClock.load();
    return fn != nullptr ? fn() : SteadyNow();
}

bool ReportDumpProgress(IQxDebugInfoProgress* pIProgress, uint32_t nDone, uint32_t nTotal, double dIntervalMs,
                        uint64_t* pnLastNs, bool bForce)
{
    if (pIProgress == nullptr) {
        return true;
    }
    // The clock is read once, so the time tested and the time stored are the same. The time
    // IsContinue and OnProgress take therefore counts towards the next interval.
    const uint64_t nNow = Now();
    const double dElapsedMs = static_cast<double>(nNow - *pnLastNs) / 1e6;
    // With an interval of 100 ms, 40 ms elapsed returns here without asking the host, while
    // exactly 100 ms goes on to report. An interval of 0 reports on every call. A stop by the host
    // is therefore noticed only at the next due report.
    if (dIntervalMs > dElapsedMs && !bForce) {
        return true;
    }
    // Asked even when bForce is set. On a stop neither OnProgress is called nor *pnLastNs moved.
    if (!pIProgress->IsContinue()) {
        return false;
    }
    pIProgress->OnProgress(nDone, nTotal);
    *pnLastNs = nNow;
    return true;
}

// Example: (1536, -1) gives "1.500000, -1" and a newline.
std::string ForwardMapLine(int32_t nX, int32_t nY)
{
    std::string str;
    AppendMapValue(str, nX);
    str += ", ";
    AppendMapValue(str, nY);
    str += '\n';
    return str;
}

std::string FittingMapLine(const float* pfRow)
{
    std::string str;
    for (int i = 0; i < 16; ++i) {
        // The general format drops trailing zeros and turns to an exponent for large or tiny
        // values: 0.5 gives "0.5" and 1234567 gives "1.23457e+06".
        AppendNumber(str, pfRow[i], std::chars_format::general, 6);
        str += ' ';
    }
    str += '\n';
    return str;
}

}  // namespace qxdump

namespace {

namespace fs = std::filesystem;

// The paths of the dump are kept within the buffers heads' tools have always used.
constexpr size_t kPathCapacity = 256;
// The most one map may take in host memory: far beyond the maps of any real sensor, so that
// a head announcing a huge one is refused before anything is allocated.
constexpr uint64_t kMaxMapBytes = uint64_t{1} << 30;
// The longest file name a dump writes, at 28 characters. The export tests the path length with
// this name alone, so a longer file name added to the dump must replace it here.
constexpr const char* kLongestName = "ForwardCModeMapDataRight.txt";

// Adds up the bytes the dump will count in _Progress, so each term has to match what a step of
// CQxDebugDump reports. For 640 x 480 with no optional part it is 128 + 16 * 307200 = 4915328; a
// colour camera adds 1228800, C mode 2457600 and the fitting maps 138368.
uint32_t QueryTotal(IQxKestrinDevice* pHead)
{
    SQxVideoResolution sRes{};
    pHead->GetOriResolution(&sRes);
    const uint32_t w = static_cast<uint32_t>(sRes.nWidth);
    const uint32_t h = static_cast<uint32_t>(sRes.nHeight);
    // The Q matrix: 16 doubles of 8 bytes, the same 128 that _QMatrix reports.
    uint32_t nTotal = 128;
    QxRef<IQxRGBCamera> rgb;
    if (pHead->GetRGBCamera(rgb.Out()) && rgb) {
        // The centre map, two uint16 per pixel, which is dumped only for a head with a colour
        // camera.
        nTotal += 4 * w * h;
    }
    // The left and right forward maps at full grid, 8 bytes per pixel each. A map scale above 1
    // makes the real maps smaller than this.
    nTotal += 16 * w * h;
    QxRef<IQxDeviceCalibDataOpera> calib;
    if (pHead->GetDeviceCalibDataOpera(calib.Out()) && calib) {
        auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pHead);
        if (pICalib != nullptr && pICalib->IsSupportCMode()) {
            // Two C-mode maps of half the width, with 8 bytes per element: 2 * (w / 2) * h * 8.
            nTotal += 8 * w * h;
        }
        // What the three pairs of fitting maps count: 128 bytes per row of a pair (the head's
        // tools announced half of the normal and C-mode rows, so done ran past the total).
        if (calib->IsSupportSparseMapData()) {
            // The interpolated pair has h / 4 + 1 rows, the normal and the C-mode pair h rows
            // each. For h = 480 that is 128 * 121 + 256 * 480 = 138368.
            nTotal += 128 * (h / 4 + 1) + 256 * h;
        }
    }
    return nTotal;
}

// A serial that names one directory inside the host's: not empty and not ".", no
// separators, no "..", nothing below a space.
bool IsPlainName(const char* szSerial)
{
    const std::string str(szSerial);
    // ".." is refused anywhere in the name, so "a..b" fails as well, while a single dot inside a
    // name such as "A.1" passes.
    if (str.empty() || str == "." || str.find("..") != std::string::npos) {
        return false;
    }
    return std::none_of(str.begin(), str.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test.
        // The cast lets them through.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || u < 0x20 || u == 0x7F;
    });
}

// One dump, run on the caller's thread.
class CQxDebugDump {
public:
    // nStartNs becomes the time of the last report, so the first interval runs from the start of
    // the export call. pHead is kept as a plain pointer, and the caller must hold its reference
    // for as long as this object lives.
    CQxDebugDump(QxLdDeviceHandle hDevice, IQxKestrinDevice* pHead, double dIntervalMs,
                 IQxDebugInfoProgress* pIProgress, uint32_t nTotal, uint64_t nStartNs)
        : m_hDevice(hDevice), m_pHead(pHead), m_dIntervalMs(dIntervalMs), m_pIProgress(pIProgress), m_nTotal(nTotal),
          m_nLastNs(nStartNs)
    {
    }

    // The files, in order, into the existing directory; the host's stop ends the run.
    void Run(const fs::path& pathDir)
    {
        // The order of the steps matters. _AlgoFile fetches m_algo for _SwingPlaneTable, and
        // _ColourCamera fills the resolution and m_calib that the map steps and _Other use. A stop
        // by the host is no failure: it leaves m_nResult as it is.
        m_pathDir = pathDir;
        if (!_QMatrix()) {
            return;
        }
        _AlgoFile();
        _ColourCamera();
        // Evaluated left to right, so a stop in one group of maps skips the groups after it and
        // the two files below.
        if (!_ForwardMaps() || !_CModeData() || !_FittingMaps()) {
            return;
        }
        _SwingPlaneTable();
        _Other();
    }
    void FinalReport()
    {
        // Reports the total as done whatever m_nDone reached, for example when scaled forward maps
        // counted less than QueryTotal announced. The host is asked IsContinue once more, even
        // after a stop, and gets no report if it still answers false.
        qxdump::ReportDumpProgress(m_pIProgress, m_nTotal, m_nTotal, m_dIntervalMs, &m_nLastNs, true);
    }
    int Result() const { return m_nResult; }

private:
    // Keeps the first failure and logs every one.
    void _Fail(int nCode, const char* szWhat)
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: %s failed (%d)", szWhat, nCode);
        // A zero code is turned into QXLD_E_FAILED, since a stored 0 would read as success and let
        // a later failure take the place of the first.
        if (m_nResult == 0) {
            m_nResult = nCode != 0 ? nCode : QXLD_E_FAILED;
        }
    }
    std::string _Path(const char* szName) const { return (m_pathDir / szName).string(); }
    bool _Progress(uint64_t nBytes)
    {
        // Bytes are counted on every call, also when the interval holds the report back, so the
        // next report shows the full sum.
        m_nDone += static_cast<uint32_t>(nBytes);
        return qxdump::ReportDumpProgress(m_pIProgress, m_nDone, m_nTotal, m_dIntervalMs, &m_nLastNs, false);
    }
    // Writes nRows rows of text, reporting nRowBytes after each; false when the host stopped.
    // A file that cannot be written is a failure, and the dump goes on.
    template <typename FnRow>
    bool _WriteRows(const char* szName, uint32_t nRows, uint64_t nRowBytes, FnRow&& fnRow)
    {
        std::ofstream oFile(_Path(szName), std::ios::binary | std::ios::trunc);
        if (!oFile) {
            _Fail(QXLD_E_FAILED, szName);
            // The rows that will not be written are counted in one go, so progress stays in step
            // with the announced total.
            return _Progress(nRows * nRowBytes);
        }
        std::string strRow;
        for (uint32_t r = 0; r < nRows; ++r) {
            // Cleared and not rebuilt, so the string's memory is reused from row to row.
            strRow.clear();
            fnRow(r, strRow);
            oFile.write(strRow.data(), static_cast<std::streamsize>(strRow.size()));
            if (!_Progress(nRowBytes)) {
                // The file keeps the rows written so far, and the stream's destructor closes it.
                return false;
            }
        }
        // Closed before the test because buffered data may reach the disk only now. A write error
        // in an earlier row has left the stream in a failed state, so this one test covers all
        // rows.
        oFile.close();
        if (!oFile) {
            _Fail(QXLD_E_FAILED, szName);
        }
        return true;
    }
    // A kernel saver's answer.
    void _Saved(bool bSaved, const char* szName)
    {
        if (!bSaved) {
            _Fail(QXLD_E_FAILED, szName);
        }
    }
    // 0 when a map of nBytes may be read into host memory; else the code, logged.
    int _MapFits(uint64_t nBytes, const char* szName)
    {
        // The limit also keeps the callers' casts of the size to uint32_t and int32_t lossless. A
        // map of 16384 x 8192 pairs of 8 bytes is exactly 2^30 bytes and still passes.
        if (nBytes <= kMaxMapBytes) {
            return 0;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: %s of %llu bytes is beyond any sensor",
                             szName, static_cast<unsigned long long>(nBytes));
        return QXLD_E_REG_LENGTH;
    }

    bool _QMatrix()
    {
        double dQ[16] = {};
        const int nRead = m_pHead->GetImageCalibMatrix(dQ);
        if (nRead != 0) {
            _Fail(nRead, "reading the Q matrix");
        } else {
            _Saved(QxMatrixUtils::SaveQMatrix(_Path("ForeQMatrix.xml").c_str(), dQ), "ForeQMatrix.xml");
        }
        // Counted whether or not the read succeeded; the answer is false only when the host stops.
        return _Progress(128);
    }

    void _AlgoFile()
    {
        // A head without the laser algorithm is not a failure. m_algo stays empty, and
        // _SwingPlaneTable then skips its file.
        if (!m_pHead->GetHardwareLaserAlgo(m_algo.Out()) || !m_algo) {
            m_algo.Reset();
            return;
        }
        const std::string strPath = _Path("AlgoParamFile.txt");
        m_algo->SaveAlgoParamFile(strPath.c_str());
        // The saver's own answer is not used here; the file's presence decides, and IsFileExist
        // answers 0 for a file that is there.
        _Saved(QxFilesUtils::IsFileExist(strPath.c_str()) == 0, "AlgoParamFile.txt");
    }

    void _ColourCamera()
    {
        // The resolution and m_calib are fetched before the colour camera is looked for, because
        // the later steps need them on heads without one too.
        m_pHead->GetOriResolution(&m_sRes);
        // A negative size would turn into a huge unsigned one, so it is taken as 0 and gives empty
        // maps.
        m_nW = static_cast<uint32_t>(std::max(m_sRes.nWidth, 0));
        m_nH = static_cast<uint32_t>(std::max(m_sRes.nHeight, 0));
        if (!m_pHead->GetDeviceCalibDataOpera(m_calib.Out()) || !m_calib) {
            m_calib.Reset();
        }
        QxRef<IQxRGBCamera> rgb;
        if (!m_pHead->GetRGBCamera(rgb.Out()) || !rgb) {
            return;
        }
        _CentreMap();
        uint8_t byCam[16] = {};
        uint8_t byRT[48] = {};
        const int nCam = m_calib ? m_calib->GetRGBCalibCamInfo(byCam) : QXLD_E_NOT_SUPPORTED;
        // m_calib is used without a test because nCam can be 0 only when it was there to answer.
        // The matrix is not read once the first read has failed.
        const int nRT = nCam == 0 ? m_calib->GetRGBCalibRTMatrixData(byRT) : 0;
        if (nCam != 0 || nRT != 0) {
            _Fail(nCam != 0 ? nCam : nRT, "reading the colour calibration");
        } else {
            float fCam[4];
            float fRT[12];
            // The head delivers raw bytes: 16 are four floats and 48 are twelve. Copying them
            // avoids reading floats through a byte pointer.
            std::memcpy(fCam, byCam, sizeof(fCam));
            std::memcpy(fRT, byRT, sizeof(fRT));
            _Saved(QxDebugUtils::SaveRGBCalibParam(_Path("RGBCalibParam.txt").c_str(), fCam, fRT),
                   "RGBCalibParam.txt");
        }
        float fBase = 0;
        float fMiddle[2] = {};
        float fMaximum[2] = {};
        int32_t nDivisor = 0;
        // Comes from the camera object and not from m_calib, so this file can be written even when
        // the calibration above failed.
        const int nASync = rgb->GetRGBASyncParamData(&fBase, fMiddle, fMaximum, &nDivisor);
        if (nASync != 0) {
            _Fail(nASync, "reading the colour camera's asynchronous parameters");
        } else {
            _Saved(QxDebugUtils::SaveRGBASyncParam(_Path("RGBASyncParam.txt").c_str(), fBase, fMiddle, fMaximum,
                                                   nDivisor),
                   "RGBASyncParam.txt");
        }
    }

    // A stop ends the centre map only.
    void _CentreMap()
    {
        // Four bytes per pixel, computed in 64 bits so that a large resolution cannot wrap before
        // _MapFits sees it.
        const uint64_t nBytes = uint64_t{4} * m_nW * m_nH;
        std::vector<uint8_t> vet;
        int nRead = !m_calib ? QXLD_E_NOT_SUPPORTED : _MapFits(nBytes, "the centre map");
        if (nRead == 0) {
            // Memory is taken only after the size has passed _MapFits.
            vet.resize(static_cast<size_t>(nBytes));
            nRead = m_calib->ReadCenterMapData(vet.data(), static_cast<uint32_t>(nBytes));
        }
        if (nRead != 0) {
            _Fail(nRead, "reading the centre map");
            // The unread map is still counted, as its bytes are part of the announced total.
            _Progress(nBytes);
            return;
        }
        // The row callback captures vet by reference, which is fine because _WriteRows finishes
        // before it returns. Its answer is dropped, so the host is asked again at the next due
        // report.
        _WriteRows("ForwardMapDataCenter.txt", m_nH, uint64_t{4} * m_nW, [&](uint32_t r, std::string& str) {
            for (uint32_t c = 0; c < m_nW; ++c) {
                uint16_t n[2];
                // For a width of 640, row 2, column 3 starts at byte (2 * 640 + 3) * 4 = 5132. The
                // row is widened first so that the product is formed in 64 bits.
                std::memcpy(n, vet.data() + (uint64_t{r} * m_nW + c) * 4, 4);
                str += std::to_string(n[0]);
                str += ", ";
                str += std::to_string(n[1]);
                str += '\n';
            }
        });
    }

    // A map of int32 (x, y) pairs as forward-map text; false when the host stopped.
    bool _MapText(const char* szName, const std::vector<uint8_t>& vet, uint32_t nColumns, uint32_t nRows)
    {
        // vet must hold 8 * nColumns * nRows bytes, which _Map provides. Each row reports its
        // binary size in the map, not the length of its text.
        return _WriteRows(szName, nRows, uint64_t{8} * nColumns, [&](uint32_t r, std::string& str) {
            for (uint32_t c = 0; c < nColumns; ++c) {
                int32_t n[2];
                std::memcpy(n, vet.data() + (uint64_t{r} * nColumns + c) * 8, 8);
                str += qxdump::ForwardMapLine(n[0], n[1]);
            }
        });
    }

    // Reads one map with fnRead(buffer, bytes) and writes it; a failed read writes nothing.
    template <typename FnRead>
    bool _Map(const char* szName, uint32_t nColumns, uint32_t nRows, FnRead&& fnRead)
    {
        const uint64_t nBytes = uint64_t{8} * nColumns * nRows;
        std::vector<uint8_t> vet;
        // Starts as the size check's code, so a map that is too large takes the same path as a
        // failed read: it is logged, counted and not written.
        int nRead = _MapFits(nBytes, szName);
        if (nRead == 0) {
            vet.resize(static_cast<size_t>(nBytes));
            nRead = fnRead(vet.data(), static_cast<uint32_t>(nBytes));
        }
        if (nRead != 0) {
            _Fail(nRead, szName);
            // Counts the whole map at once and lets the dump go on to the next one unless the host
            // stops.
            return _Progress(nBytes);
        }
        return _MapText(szName, vet, nColumns, nRows);
    }

    bool _ForwardMaps()
    {
        int32_t nScaleX = 1;
        int32_t nScaleY = 1;
        // The answer is not looked at; the starting values of 1 stand if the head leaves them
        // alone.
        m_pHead->GetMapScale(&nScaleX, &nScaleY);
        // A head answering no usable scale gets the full grid rather than a division by zero.
        const uint32_t nColumns = m_nW / static_cast<uint32_t>(std::max(nScaleX, 1));
        // Integer division: 480 rows at a scale of 4 give 120, and a remainder is dropped.
        const uint32_t nRows = m_nH / static_cast<uint32_t>(std::max(nScaleY, 1));
        for (bool bLeft : {true, false}) {
            const char* szName = bLeft ? "ForwardMapDataLeft.txt" : "ForwardMapDataRight.txt";
            if (!_Map(szName, nColumns, nRows, [&](void* p, uint32_t n) {
                    // Without calibration data each side fails with this code, so both maps are
                    // logged and counted and neither file is written.
                    return m_calib ? m_calib->QueryMapData(bLeft, p, n) : QXLD_E_NOT_SUPPORTED;
                })) {
                return false;
            }
        }
        return true;
    }

    bool _CModeData()
    {
        auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(m_pHead);
        // A head without C mode is no failure: its files are simply left out, just as QueryTotal
        // leaves out their bytes.
        if (pICalib == nullptr || !pICalib->IsSupportCMode()) {
            return true;
        }
        uint8_t byQ[128] = {};
        const int nRead = pICalib->GetCModeQMatrix(byQ);
        if (nRead != 0) {
            _Fail(nRead, "reading the C-mode Q matrix");
        } else {
            double dQ[16];
            // The 128 bytes are 16 doubles in the layout SaveQMatrix takes.
            std::memcpy(dQ, byQ, sizeof(dQ));
            _Saved(QxMatrixUtils::SaveQMatrix(_Path("ForeCModeQMatrix.xml").c_str(), dQ), "ForeCModeQMatrix.xml");
        }
        for (bool bLeft : {true, false}) {
            const char* szName = bLeft ? "ForwardCModeMapDataLeft.txt" : "ForwardCModeMapDataRight.txt";
            // C-mode maps have half the columns at full height. At 640 x 480 each map is 320 * 480
            // * 8 = 1228800 bytes.
            if (!_Map(szName, m_nW / 2, m_nH, [&](void* p, uint32_t n) {
                    return m_calib ? m_calib->ReadCModeMapData(bLeft, p, n) : QXLD_E_NOT_SUPPORTED;
                })) {
                return false;
            }
        }
        return true;
    }

    // One pair of fitting maps: both read, then both written row by row.
    template <typename FnRead>
    bool _FittingPair(const char* szLeft, const char* szRight, uint32_t nRows, FnRead&& fnRead)
    {
        // Bytes of one side: 16 floats per row. Both sides together give the 128 per row that is
        // reported.
        const uint64_t nBytes = uint64_t{64} * nRows;
        std::vector<float> vetLeft;
        std::vector<float> vetRight;
        int nRead = _MapFits(nBytes, szLeft);
        if (nRead == 0) {
            vetLeft.resize(static_cast<size_t>(nRows) * 16);
            vetRight.resize(vetLeft.size());
            nRead = fnRead(true, vetLeft.data(), static_cast<int32_t>(nBytes));
        }
        if (nRead == 0) {
            // The right side is read only after the left succeeded, and no file is opened until
            // both are in memory, so a failed read leaves neither file of the pair.
            nRead = fnRead(false, vetRight.data(), static_cast<int32_t>(nBytes));
        }
        if (nRead != 0) {
            // The log names the left file for a failure on either side.
            _Fail(nRead, szLeft);
            return _Progress(2 * nBytes);
        }
        std::ofstream oRight(_Path(szRight), std::ios::binary | std::ios::trunc);
        // The right row is written from inside the left file's row callback. The two files thus
        // advance together, and one report of 128 bytes covers both rows.
        bool bGoOn = _WriteRows(szLeft, nRows, 128, [&](uint32_t r, std::string& str) {
            str = qxdump::FittingMapLine(vetLeft.data() + uint64_t{r} * 16);
            const std::string strRight = qxdump::FittingMapLine(vetRight.data() + uint64_t{r} * 16);
            oRight.write(strRight.data(), static_cast<std::streamsize>(strRight.size()));
        });
        oRight.close();
        // Tested after the close, so that failures to open, write or flush the right file all show
        // up here.
        if (!oRight) {
            _Fail(QXLD_E_FAILED, szRight);
        }
        return bGoOn;
    }

    bool _FittingMaps()
    {
        if (!m_calib || !m_calib->IsSupportSparseMapData()) {
            return true;
        }
        IQxDeviceCalibDataOpera* p = m_calib.Get();
        // The pairs are joined with &&, so a stop during one keeps the following pairs from being
        // read at all. The first has h / 4 + 1 rows, 121 for a height of 480.
        return _FittingPair("fittingMapL_Intp.txt", "fittingMapR_Intp.txt", m_nH / 4 + 1,
                            [&](bool bLeft, void* pBuffer, int32_t n) { return p->ReadFittingMapIntp(bLeft, pBuffer, n); }) &&
               _FittingPair("fittingMapL.txt", "fittingMapR.txt", m_nH,
                            [&](bool bLeft, void* pBuffer, int32_t n) {
                                return p->ReadSparseMapData(false, bLeft, pBuffer, n);
                            }) &&
               _FittingPair("fittingCModeMapL.txt", "fittingCModeMapR.txt", m_nH,
                            [&](bool bLeft, void* pBuffer, int32_t n) {
                                return p->ReadSparseMapData(true, bLeft, pBuffer, n);
                            });
    }

    void _SwingPlaneTable()
    {
        if (!m_algo || !m_algo->IsSupportStaticCalibParam()) {
            return;
        }
        uint32_t nCount = 0;
        int32_t nError = 0;
        float fAngleStep = 0;
        const SQxPanelCalibData* pPanel = m_algo->GetSwingPanelCalibData(&nCount, &nError, &fAngleStep);
        // The error is looked at before the pointer and the count, which are used only when it is
        // 0.
        if (nError != 0) {
            _Fail(nError, "reading the swing plane table");
            return;
        }
        // A null table becomes an empty vector whatever the count says, since adding a count to a
        // null pointer is undefined.
        const std::vector<SQxPanelCalibData> vet(pPanel, pPanel + (pPanel != nullptr ? nCount : 0));
        _Saved(QxDebugUtils::SaveStaticPanelParam(_Path("AlgoSwingPlaneTable.txt").c_str(), fAngleStep, vet),
               "AlgoSwingPlaneTable.txt");
    }

    // The laser tool's settings on this handle; without a tool the defaults stay.
    void _Other()
    {
        // Filled by position, so the order must match the fields of OtherParam.
        OtherParam s{0, 1, 0.0, 0.0, 0, 0.0, 0, 0.0};
        const QxLdDeviceHandle hDevice = m_hDevice;
        // The answers of these calls are not checked. A setting that cannot be read is no failure
        // of the dump.
        QxLd_GetLaserObjRunDirection(hDevice, &s.nObjRunDirection);
        QxLd_GetPointCloudProcMode(hDevice, &s.nPointCloudProcMode);
        QxLd_GetLaserObjRunSpeedValue(hDevice, &s.dObjRunSpeed);
        QxLd_GetLaserLineFixedStep(hDevice, &s.dFixedStep);
        QxLd_GetLaserEncoderParamType(hDevice, &s.nEncoderParamType);
        QxLd_GetLaserRollerRadius(hDevice, &s.dRollerRadius);
        QxLd_GetLaserEncoderResolution(hDevice, &s.nEncoderResolution);
        QxLd_GetLaserEncoderDistancePerPulse(hDevice, &s.dEncoderDistancePerPulse);
        _Saved(QxDebugUtils::SaveOtherParam(_Path("Other.txt").c_str(), &m_sRes, &s), "Other.txt");
    }

    const QxLdDeviceHandle m_hDevice;
    IQxKestrinDevice* const m_pHead;
    fs::path m_pathDir;
    const double m_dIntervalMs;
    IQxDebugInfoProgress* const m_pIProgress;
    const uint32_t m_nTotal;
    // Time of the last report, moved on by ReportDumpProgress.
    uint64_t m_nLastNs;
    uint32_t m_nDone = 0;
    int m_nResult = 0;
    // Set by _ColourCamera; m_nW and m_nH are the same size with negatives taken as 0.
    SQxVideoResolution m_sRes{};
    uint32_t m_nW = 0;
    uint32_t m_nH = 0;
    QxRef<IQxHardwareLaserAlgo> m_algo;
    QxRef<IQxDeviceCalibDataOpera> m_calib;
};

}  // namespace

extern "C" {

// Answers 0 for a bad handle, for a device that is not a Kestrin head, and when Guarded catches a
// failure.
QXLD_API uint32_t QxLd_QueryDeviceDebugDataTotleSize(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_QueryDeviceDebugDataTotleSize", 0u, [&]() -> uint32_t {
        QxRef<IQxKestrinDevice> head;
        if (CheckSdkAndHandle(SFrame{"QxLd_QueryDeviceDebugDataTotleSize"}, hDevice) != 0 ||
            !ConvertDetectDevice<IQxKestrinDevice>(hDevice, head.Out())) {
            return 0;
        }
        return QueryTotal(head.Get());
    });
}

QXLD_API int QxLd_SaveDeviceDebugInfo(QxLdDeviceHandle hDevice, const char* szDirectory, double dIntervalMs,
                                      IQxDebugInfoProgress* pIProgress)
{
    // Taken before any checks, so the time they need counts towards the first report interval.
    const uint64_t nStartNs = qxdump::Now();
    return Guarded("QxLd_SaveDeviceDebugInfo", QXLD_E_FAILED, [&]() -> int {
        const SFrame frame = Checked("QxLd_SaveDeviceDebugInfo", QXLD_E_NOT_SUPPORTED);
        int nResult = CheckSdkAndHandle(frame, hDevice);
        QxRef<IQxKestrinDevice> head;
        if (nResult == 0 && !ConvertDetectDevice<IQxKestrinDevice>(hDevice, head.Out())) {
            nResult = frame.nMissCode;
        }
        if (nResult != 0) {
            // Even a refused dump ends with the final report, as hosts have always seen it.
            uint64_t nLastNs = nStartNs;
            // Forced, so it goes out whatever the interval is. The total is 0 because there is no
            // head to ask for one.
            qxdump::ReportDumpProgress(pIProgress, 0, 0, dIntervalMs, &nLastNs, true);
            return nResult;
        }
        if (szDirectory == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: null directory");
            return QXLD_E_INVALID_ARG;
        }
        // 0 means the directory exists. The host's own directory is never created here, only the
        // serial's directory inside it.
        const int nExists = QxFilesUtils::DoesDirExist(szDirectory, 0);
        if (nExists != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo DoesDirExist %d", nExists);
            return nExists;
        }
        const SQxLdEyeDeviceInfoEx* pInfo = head->GetDeviceInfo();
        // sizeof does not evaluate pInfo, so this holds even when it is null. The extra zero byte
        // ends a serial that fills its whole field, and without device info the name stays empty
        // and is refused below.
        char szSerial[sizeof(pInfo->sBase.szSN) + 1] = {};
        if (pInfo != nullptr) {
            std::memcpy(szSerial, pInfo->sBase.szSN, sizeof(pInfo->sBase.szSN));
        }
        if (!IsPlainName(szSerial)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: the serial \"%s\" is no plain name",
                                 szSerial);
            return QXLD_E_INVALID_ARG;
        }
        const fs::path pathDump = fs::path(szDirectory) / szSerial;
        // With the separator and the 28 characters of the longest name, the dump directory itself
        // may have at most 226 characters.
        if ((pathDump / kLongestName).native().size() >= kPathCapacity) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: the path %s is too long",
                                 pathDump.c_str());
            return QXLD_E_INVALID_ARG;
        }
        // Built before the directory is created, so that the final report carries the real total
        // even when CreateDir fails.
        CQxDebugDump oDump(hDevice, head.Get(), dIntervalMs, pIProgress, QueryTotal(head.Get()), nStartNs);
        // An existing directory is reused, and the text maps written by _WriteRows replace their
        // older files.
        if (QxFilesUtils::DoesDirExist(pathDump.c_str(), 0) != 0) {
            nResult = QxFilesUtils::CreateDir(pathDump.c_str());
            if (nResult != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_SaveDeviceDebugInfo: CreateDir %s %d",
                                     pathDump.c_str(), nResult);
            }
        }
        if (nResult == 0) {
            oDump.Run(pathDump);
            nResult = oDump.Result();
        }
        oDump.FinalReport();
        return nResult;
    });
}

}  // extern "C"
