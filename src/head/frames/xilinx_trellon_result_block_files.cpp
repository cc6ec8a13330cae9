// Debug files of one laser frame: raw sections, colour region and points as text, images as
// BMP and raw bytes, hex test vectors and the parameter list, written three at a time.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "head/frames/xilinx_trellon_result_block.h"
#include "head/wire_bytes.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_utils.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

namespace {

using QxWire::GetU16LE;
using QxWire::GetU32LE;
using Clock = std::chrono::steady_clock;

// Byte counter shared by the writer threads. nDone is atomic, so adding needs no lock; reporting
// takes mtx, which also keeps two threads from running the callback at once.
struct Progress {
    IQxProgressCallBack* pICallBack;
    uint32_t nTotal;
    double dInterval;
    std::atomic<uint32_t> nDone{0};
    std::mutex mtx;  // guards the last report time and serialises the callback
    // Starts at construction, so an unforced report waits a full interval before the first
    // callback too.
    Clock::time_point tpLast = Clock::now();

    void Add(uint32_t n, bool bForce = false)
    {
        nDone.fetch_add(n);
        Report(bForce);
    }
    bool Report(bool bForce)
    {
        if (pICallBack == nullptr) {
            return true;
        }
        std::lock_guard<std::mutex> lock(mtx);
        const double dElapsed = std::chrono::duration<double, std::milli>(Clock::now() - tpLast).count();
        // Too early: the bytes stay in nDone and show up in a later report. With dInterval 200 and
        // 150 ms since the last callback it stops here; at 200 ms it goes on.
        if (dElapsed < dInterval && !bForce) {
            return true;
        }
        // A disabled callback gets no progress, and tpLast stays as it was, so the next call asks
        // again.
        if (!pICallBack->IsEnable()) {
            return false;
        }
        pICallBack->OnProgress(nDone.load(), nTotal);
        tpLast = Clock::now();
        return true;
    }
};

std::string FileName(const std::string& strFolder, const std::string& strName, const char* szSuffix)
{
    return strFolder + "/" + strName + szSuffix;
}

// Copies the bit pattern and does not convert the value: 1.0f gives 0x3f800000.
uint32_t FloatBits(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

// A file that cannot be opened is skipped silently and the caller carries on. With n of 0 an empty
// file is still created and p is not read.
void WriteBytes(const std::string& strPath, const uint8_t* p, size_t n)
{
    FILE* fp = std::fopen(strPath.c_str(), "wb");
    if (fp == nullptr) {
        return;
    }
    if (n != 0) {
        std::fwrite(p, 1, n, fp);
    }
    std::fclose(fp);
}

// BMP of the image in 3-byte colour, then its pixel bytes as the block holds them.
void WriteSideImage(IQxSurface* pI, const std::string& strBmp, const char* szDataPath, Progress& prog)
{
    if (pI == nullptr) {
        return;
    }
    IQxSurface* pIConverted = nullptr;
    SQxSurfaceDesc d{};
    // When the conversion fails, only an image that is already BGR24 is saved; another format
    // yields no BMP, though its raw bytes are still handled below.
    if (QxImageConvertUtils::ConvertImage(keLdImage_BGR24, nullptr, pI, &pIConverted)) {
        QxImageUtils::SaveImage(strBmp.c_str(), pIConverted);
        pIConverted->Release();
    } else if (pI->GetDesc(&d) && d.eSurfaceFormat == keLdImage_BGR24) {
        QxImageUtils::SaveImage(strBmp.c_str(), pI);  // already in that format
    }
    SQxSurfaceLock l{};
    if (pI->Lock(&l)) {
        // The colour image passes null here and gets no raw file, yet its bytes still count as
        // progress.
        if (szDataPath != nullptr) {
            WriteBytes(szDataPath, l.pData, l.nDataSize);
        }
        prog.Add(l.nDataSize);
        pI->Unlock();
    }
}

// Writes one byte per column as two hex digits, row after row, so the image is taken as one byte
// per pixel.
void WriteHexDump(IQxSurface* pI, const std::string& strPath, Progress& prog)
{
    SQxSurfaceLock l{};
    if (!pI->Lock(&l)) {
        return;
    }
    FILE* fp = std::fopen(strPath.c_str(), "w");
    if (fp != nullptr) {
        for (uint32_t r = 0; r < l.nFrameHeight; ++r) {
            for (uint32_t c = 0; c < l.nFrameWidth; ++c) {
                // No line break follows the last byte: a 2 x 2 image gives four values and three
                // line breaks.
                const bool bLast = r + 1 == l.nFrameHeight && c + 1 == l.nFrameWidth;
                std::fprintf(fp, bLast ? "%02x" : "%02x\n", l.pData[size_t(r) * l.nPitch + c]);
            }
            prog.Add(l.nFrameWidth);
        }
        std::fclose(fp);
    }
    pI->Unlock();
}

void WriteColorDump(IQxSurface* pI, const std::string& strPath, Progress& prog)
{
    // Holds one reference on either path, a converted image or an added reference on pI, so the
    // single Release at the end fits both.
    IQxSurface* pIRgb = nullptr;
    if (!QxImageConvertUtils::ConvertImage(keLdImage_RGB24, nullptr, pI, &pIRgb)) {
        // Already three bytes in RGB order: dump it as it is.
        pI->AddRef();
        pIRgb = pI;
    }
    SQxSurfaceLock l{};
    if (pIRgb->Lock(&l)) {
        // The loop reads three bytes per column, so an image with another channel count opens no
        // file.
        FILE* fp = l.nChannels == 3 ? std::fopen(strPath.c_str(), "w") : nullptr;
        if (fp != nullptr) {
            for (uint32_t r = 0; r < l.nFrameHeight; ++r) {
                const uint8_t* row = l.pData + size_t(r) * l.nPitch;
                for (uint32_t c = 0; c < l.nFrameWidth; ++c) {
                    std::fprintf(fp, "%02x_%02x_%02x\n", row[3 * c], row[3 * c + 1], row[3 * c + 2]);
                }
                prog.Add(l.nFrameWidth * 3);
            }
            std::fclose(fp);
        }
        pIRgb->Unlock();
    }
    pIRgb->Release();
}

}  // namespace

// Runs in three stages: the frame's raw sections and points on the calling thread, then the three
// images in parallel, then the hex dumps in parallel followed by the parameter list. Each stage
// joins its threads before the next starts, and the call returns when everything is written.
void CQxXilinxTrellonResultBlock::SaveToFolder(const char* szPath, double dInterval, IQxProgressCallBack* pICallBack)
{
    if (szPath == nullptr) {
        return;
    }
    Progress prog;
    prog.pICallBack = pICallBack;
    prog.nTotal = GetDataSize();
    prog.dInterval = dInterval;
    const std::filesystem::path path(szPath);
    // szPath names a file, not a folder: "run/frame7.dat" gives folder "run" and name "frame7",
    // hence "run/frame7_L.bmp". Without a folder part the files go to the current directory.
    const std::string strFolder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    const std::string strName = path.stem().string();
    const uint8_t* pTable = m_sFrame.pOffsetTable;
    const uint8_t* pTail = m_sFrame.pTail;
    const uint64_t nTailBytes = m_sFrame.nTailBytes;

    if (pTable != nullptr && pTail != nullptr) {
        FILE* fp = std::fopen(FileName(strFolder, strName, "_compute3D_colorROI.txt").c_str(), "w");
        if (fp != nullptr) {
            // Raw side-image sections: width x height x bytes per pixel from their own headers,
            // bounded by the frame.
            const struct {
                uint32_t nOffset;
                uint32_t nHeaderPos;
                const char* szSuffix;
            } raws[2] = {{GetU32LE(pTable), m_sFrame.nLeftHeaderPos, "_LeftOrg.dat"},
                         {GetU32LE(pTable + 4), m_sFrame.nRightHeaderPos, "_RightOrg.dat"}};
            for (const auto& r : raws) {
                // Offset 0 means no section. The 32 header bytes must lie inside the frame before
                // they are read, and an offset beyond the tail bytes would make the subtraction
                // below wrap around.
                if (r.nOffset == 0 || uint64_t(r.nHeaderPos) + 32 > nTailBytes || r.nOffset > nTailBytes) {
                    continue;
                }
                const uint8_t* h = pTail + r.nHeaderPos;
                // Multiplied in 64 bits, then cut to what the frame holds: 640 x 480 x 1 is 307200
                // bytes, but with 300000 tail bytes and offset 1000 only 299000 are written.
                const uint64_t nBytes = uint64_t(GetU16LE(h + 8)) * GetU16LE(h + 10) * m_sFrame.nPixelBytes;
                WriteBytes(FileName(strFolder, strName, r.szSuffix), pTail + r.nOffset,
                           static_cast<size_t>(std::min<uint64_t>(nBytes, nTailBytes - r.nOffset)));
            }
            // The fields read below reach up to byte 29 of the tail, which the 32-byte check
            // covers.
            if (GetU32LE(pTable + 8) != 0 && nTailBytes >= 32) {
                std::fprintf(fp, "minU=%u\ncolorW=%u\nminV=%u\ncolorH=%u\n", GetU16LE(pTail + 16), GetU16LE(pTail + 18),
                             GetU16LE(pTail + 20), GetU16LE(pTail + 22));
                const uint32_t nPointCount = GetU16LE(pTail + 28);
                std::fprintf(fp, "Frm_ID=%u\nPointCount=%u\n", GetU16LE(pTail + 24), nPointCount);
                prog.Add(24);
                SQxSurfaceDesc d{};
                if (m_pIColor != nullptr && m_pIColor->GetDesc(&d)) {
                    std::fprintf(fp, "ClrX=%u\nClrY=%u\nClrW=%u\nClrH=%u\n", d.nOriX, d.nOriY, d.nFrameWidth,
                                 d.nFrameHeight);
                    prog.Add(16);
                }
                SQxMemBlockInfo sRaw{};
                if (m_pIPointData != nullptr && m_pIPointData->Lock(&sRaw) && sRaw.pData != nullptr) {
                    FILE* fpPts = std::fopen(FileName(strFolder, strName, "_compute3D_pt3d_user_rgb.txt").c_str(), "w");
                    if (fpPts != nullptr) {
                        const size_t nBytes = std::min<size_t>(sRaw.nLength, m_nPointDataBytes);
                        // Three layouts are told apart: 16-byte records of three floats and a
                        // colour word, 8-byte profile points of two floats, and compressed points
                        // that must be decoded first.
                        const bool bRecords = !m_bProfile && m_eCompressType == 0;
                        std::vector<float> vetDecoded;
                        uint32_t nLines = 0;
                        if (bRecords) {
                            // The header's count is capped by the whole records present: 100
                            // announced points in 1000 bytes give 62 lines.
                            nLines = static_cast<uint32_t>(std::min<size_t>(nPointCount, nBytes / 16));
                        } else if (m_bProfile) {
                            nLines = static_cast<uint32_t>(std::min<size_t>(m_nPointCount, nBytes / 8));
                        } else {
                            // Three floats per point, sized by the same count that is handed to
                            // the decoder as its limit; the returned number then bounds the loop.
                            vetDecoded.resize(size_t(m_nPointCount) * 3);
                            nLines = QxDecodeCompressedPoints(sRaw.pData, nBytes, m_nPointCount, vetDecoded.data());
                        }
                        for (uint32_t i = 0; i < nLines; ++i) {
                            float f[3] = {0.0f, 0.0f, 0.0f};
                            uint32_t nColor = 0;
                            if (bRecords) {
                                std::memcpy(f, sRaw.pData + 16 * size_t(i), 12);
                                nColor = GetU32LE(sRaw.pData + 16 * size_t(i) + 12);
                            } else if (m_bProfile) {
                                // A profile point has no first coordinate, so its two floats fill
                                // f[1] and f[2] while f[0] stays 0.
                                std::memcpy(&f[1], sRaw.pData + 8 * size_t(i), 8);
                            } else {
                                std::memcpy(f, &vetDecoded[3 * size_t(i)], 12);
                            }
                            // Drops the top two bits and prints the rest as two 15-bit halves, low
                            // half first: 0x80010005 becomes 0x00010005 and prints 0005_0002.
                            // Profile and compressed points print zeros here.
                            const uint32_t nLow = nColor & 0x3FFFFFFFu;
                            std::fprintf(fpPts, "%f_%f_%f_%04x_%04x_(%08x_%08x_%08x)\n", f[0], f[1], f[2],
                                         nLow & 0x7FFFu, nLow >> 15, FloatBits(f[0]), FloatBits(f[1]), FloatBits(f[2]));
                            prog.Add(16);
                        }
                        std::fclose(fpPts);
                    }
                }
                if (m_pIPointData != nullptr) {
                    m_pIPointData->Unlock();
                }
            }
            std::fclose(fp);
        }
    }

    {
        const std::string strLeftData = FileName(strFolder, strName, "_LeftImageData.dat");
        const std::string strRightData = FileName(strFolder, strName, "_RightImageData.dat");
        // Each thread writes its own files and they share only prog. The lambdas capture locals by
        // reference, so the joins must come before this scope ends. The callback may run on any of
        // these threads.
        std::thread tColor([&] { WriteSideImage(m_pIColor, FileName(strFolder, strName, "_C.bmp"), nullptr, prog); });
        std::thread tLeft(
            [&] { WriteSideImage(m_pILeft, FileName(strFolder, strName, "_L.bmp"), strLeftData.c_str(), prog); });
        std::thread tRight(
            [&] { WriteSideImage(m_pIRight, FileName(strFolder, strName, "_R.bmp"), strRightData.c_str(), prog); });
        tColor.join();
        tLeft.join();
        tRight.join();
    }

    // The test vectors need both side images; the colour image is optional.
    if (m_pILeft != nullptr && m_pIRight != nullptr) {
        std::thread tLeft([&] { WriteHexDump(m_pILeft, FileName(strFolder, strName, "_L_verilog.txt"), prog); });
        std::thread tRight([&] { WriteHexDump(m_pIRight, FileName(strFolder, strName, "_R_verilog.txt"), prog); });
        std::thread tColor([&] {
            if (m_pIColor != nullptr) {
                WriteColorDump(m_pIColor, FileName(strFolder, strName, "_C_verilog.txt"), prog);
            }
        });
        tLeft.join();
        tRight.join();
        tColor.join();

        FILE* fp = std::fopen(FileName(strFolder, strName, "_para_verilog.txt").c_str(), "w");
        if (fp != nullptr) {
            uint32_t nLX = 0;
            uint32_t nLY = 0;
            uint32_t nRX = 0;
            uint32_t nRY = 0;
            m_pILeft->GetOffset(&nLX, &nLY);
            m_pIRight->GetOffset(&nRX, &nRY);
            SQxSurfaceDesc dL{};
            m_pILeft->GetDesc(&dL);
            std::fprintf(fp, "%u\n%u\n%u\n%u\n%u\n%u\n", nLX, nRX, nLY, nRY, dL.nFrameWidth, dL.nFrameHeight);
            if (m_spParam != nullptr) {
                const SQxPointConvertParam& p = *m_spParam;
                const double* q = p.dQMatrix;
                // The reciprocal is taken in double and then narrowed to float; q[14] of 0.5
                // prints as 40000000.
                std::fprintf(fp, "%08x\n%08x\n%08x\n%08x\n", FloatBits(float(q[3])), FloatBits(float(q[7])),
                             FloatBits(float(q[11])), FloatBits(float(1.0 / q[14])));
                std::fprintf(fp, "%d\n%d\n%d\n", p.nConvertParamInts[0], p.nConvertParamInts[1], p.nConvertParamInts[2]);
                for (const SQxLdROIRect& rc : p.sCalibROI) {
                    // Written as left, top, width, height: edges 10 and 110 give a width of 100.
                    std::fprintf(fp, "%d\n%d\n%d\n%d\n", rc.nLeft, rc.nTop, rc.nRight - rc.nLeft, rc.nBottom - rc.nTop);
                }
                std::fprintf(fp, "%d\n", p.nRightImageOffset);
            }
            std::fprintf(fp, "%u\n%u\n", nRY, m_nRawTimeStamp);
            SQxSurfaceDesc dC{};
            if (m_pIColor != nullptr && m_pIColor->GetDesc(&dC)) {
                std::fprintf(fp, "%" PRIu64 "\n%u\n%u\n%u\n%u\n%u\n%u\n", m_pIColor->GetTimeStamp(), m_nRawEncoder,
                             m_pIColor->GetEncoderCount(), dC.nOriX, dC.nOriY, dC.nFrameWidth, dC.nFrameHeight);
            } else {
                // Prints seven lines like the branch above, with the raw encoder second in both,
                // so the lines after it keep their place without a colour image.
                std::fprintf(fp, "0\n%u\n0\n0\n0\n0\n0\n", m_nRawEncoder);
            }
            std::fprintf(fp, "%u\n", m_nRawFrameIndex);
            std::fclose(fp);
            prog.Add(116);
        }
    }
    // The amounts added along the way are partly fixed, such as 16 per point line in every layout,
    // and need not sum to nTotal. All threads are joined by now, so setting the total makes the
    // forced last report show completion.
    prog.nDone.store(prog.nTotal);
    prog.Report(true);
}
