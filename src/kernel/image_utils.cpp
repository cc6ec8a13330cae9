/*
 * Moves pictures between surfaces and encoded files or byte buffers, and cuts rectangles out of
 * surfaces. Incoming bytes pass through DecodeChecked, which takes the size from the container
 * header, compares it with the caller's wish and the pixel cap, and only then decodes;
 * MatToSurface copies the result into a requested surface. Outgoing pictures pass through
 * ToWritable, which makes a detached copy for the codec to write to a file or encode as PNG.
 * Codecs are reached through the function table of QxImageCodecs::Get, and a null table ends the
 * operation as a failure. Out-pointers receive a surface only after its lock's scope has ended.
 */
#include "kernel/image_utils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "kernel/image_codecs.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_mat.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace QxImageUtils {
namespace {

// keNone stands for both a missing and an unknown extension. The kind also decides about alpha:
// SaveImage drops it for keBmp and keeps it for the other two.
enum class EFileKind { keNone, keBmp, kePng, keTiff };

// Judges by the text after the last dot alone, ignoring case; the file itself is never opened.
EFileKind KindOf(const char* szPath)
{
    std::string strPath(szPath);
    const size_t nDot = strPath.rfind('.');
    // A slash behind the last dot means the dot belongs to a directory: "run.png/frame" has no
    // extension of its own and gives keNone.
    if (nDot == std::string::npos || strPath.find('/', nDot) != std::string::npos) {
        return EFileKind::keNone;
    }
    std::string strExt = strPath.substr(nDot + 1);
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte can have.
    std::transform(strExt.begin(), strExt.end(), strExt.begin(), [](unsigned char c) { return std::tolower(c); });
    if (strExt == "bmp") {
        return EFileKind::keBmp;
    }
    if (strExt == "png") {
        return EFileKind::kePng;
    }
    if (strExt == "tif" || strExt == "tiff") {
        return EFileKind::keTiff;
    }
    return EFileKind::keNone;
}

// The picture as the codecs want it: grey, BGR or BGRA.
bool ToWritable(IQxSurface* pISurface, const SQxVideoResolution* pResolution, bool bKeepAlpha, cv::Mat& oOut)
{
    QxImageMat::CQxLockedSurface oSrc(pISurface);
    if (!oSrc.IsValid()) {
        return false;
    }
    const uint32_t eType = oSrc.Desc().eSurfaceFormat;
    cv::Mat oPicture;
    // A Bayer image is taken as its raw mosaic, without turning it into colour, so the codec gets
    // the sensor values themselves.
    if (QxImageMat::IsBayer(eType)) {
        oPicture = oSrc.Mat();
    } else if (!QxImageMat::ToCanonical(oSrc.Mat(), eType, oPicture)) {
        return false;
    }
    if (oPicture.channels() == 4 && !bKeepAlpha) {
        cv::Mat oBgr;
        cv::cvtColor(oPicture, oBgr, cv::COLOR_BGRA2BGR);
        oPicture = oBgr;
    }
    // A null resolution, or one with a side of zero or less, means "keep the size". An equal size
    // skips the resampling too, so the pixels stay exact.
    if (pResolution != nullptr && pResolution->nWidth > 0 && pResolution->nHeight > 0 &&
        (pResolution->nWidth != oPicture.cols || pResolution->nHeight != oPicture.rows)) {
        cv::Mat oResized;
        QxImageMat::Resize(oPicture, pResolution->nWidth, pResolution->nHeight, oResized);
        oPicture = oResized;
    }
    oOut = oPicture.clone();  // detached from the surface before it is unlocked
    return true;
}

// Copies a decoded picture into a new surface whose format follows from the channel count: 1 is
// Mono8, 3 is BGR24, 4 is BGRA32. Other channel counts, and depths other than 8 or 16 unsigned
// bits, are reported as QXLD_E_OPEN_FAILED. On failure *ppIOut is not written.
int MatToSurface(const cv::Mat& oDecoded, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    cv::Mat oPicture = oDecoded;
    // 16-bit samples are scaled by 1/256 with rounding and saturation: 32768 becomes 128, and
    // 65535 gives 255.996, which rounds to 256 and is clamped to 255. The conversion allocates new
    // pixels, so oDecoded keeps its own.
    if (oPicture.depth() == CV_16U) {
        oPicture.convertTo(oPicture, CV_8U, 1.0 / 256.0);
    }
    if (oPicture.depth() != CV_8U) {
        return QXLD_E_OPEN_FAILED;
    }
    uint32_t eType = keLdImage_Unknown;
    switch (oPicture.channels()) {
    case 1:
        eType = keLdImage_Mono8;
        break;
    case 3:
        eType = keLdImage_BGR24;
        break;
    case 4:
        eType = keLdImage_BGRA32;
        break;
    default:
        return QXLD_E_OPEN_FAILED;
    }
    QxRef<IQxSurface> out;
    const SQxSurfaceDesc sDesc{static_cast<uint32_t>(oPicture.cols), static_cast<uint32_t>(oPicture.rows), 0, eType, 0, 0};
    const int nResult = QxRequestSurface(pIPool, sDesc, out.Out());
    if (nResult != QXLD_OK) {
        // The size and format come from the decoded file, not from the caller, so a refused
        // description is reported as a picture that cannot be opened. Other codes, such as a lack
        // of memory, pass through.
        return nResult == QXLD_E_INVALID_ARG ? QXLD_E_OPEN_FAILED : nResult;
    }
    {
        // The inner scope ends the lock before the surface is handed out.
        QxImageMat::CQxLockedSurface oDst(out.Get());
        if (!oDst.IsValid()) {
            return QXLD_E_NO_MEMORY;
        }
        // Size and type equal those of the destination, so copyTo fills the surface's memory; with
        // a mismatch it would allocate a new matrix and leave the surface unwritten.
        oPicture.copyTo(oDst.Mat());
    }
    *ppIOut = out.Detach();
    return QXLD_OK;
}

// Decoding allocates what the header announces: a few compressed bytes can claim a picture
// of gigabytes. The size is therefore read from the header and checked first.
using QxImageCodecs::kMaxDecodedPixels;

// These readers work byte by byte, so neither alignment nor the host's byte order matters. The
// caller must have checked that 2 or 4 bytes are there. Be32 of 00 00 02 80 and Le32 of 80 02 00
// 00 both give 640.
uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | (uint32_t{p[1]} << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// What a header peek found.
enum class EPeek {
    keNotMine,  // another container
    keBad,      // this container, but a header a decoder could read another way: refused
    keOk,
};

// A PNG begins with the 8-byte signature, then a chunk's 4-byte length and 4-byte type. IHDR must
// be the first chunk, which puts its type at offset 12, the width at 16 and the height at 20.
EPeek PeekPng(const uint8_t* p, size_t n, uint64_t* pnW, uint64_t* pnH)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n < 8 || std::memcmp(p, kSignature, 8) != 0) {
        return EPeek::keNotMine;
    }
    // 24 bytes reach just to the end of the height field, so the two reads below stay inside the
    // data.
    if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        return EPeek::keBad;
    }
    *pnW = Be32(p + 16);
    *pnH = Be32(p + 20);
    return EPeek::keOk;
}

// The field at offset 14 holds the size of the info header and tells the two layouts apart. The
// minimum of 26 bytes covers the longer one, whose height ends at offset 26.
EPeek PeekBmp(const uint8_t* p, size_t n, uint64_t* pnW, uint64_t* pnH)
{
    if (n < 2 || p[0] != 'B' || p[1] != 'M') {
        return EPeek::keNotMine;
    }
    if (n < 26) {
        return EPeek::keBad;
    }
    if (Le32(p + 14) == 12) {  // the old core header: 16-bit sizes
        *pnW = Le16(p + 18);
        *pnH = Le16(p + 20);
        return EPeek::keOk;
    }
    // Signed: a negative height is a top-down picture.
    const int64_t nW = static_cast<int32_t>(Le32(p + 18));
    // Held in 64 bits so that the negation below cannot overflow: a stored -480 becomes 480, and
    // even -2147483648 has a positive counterpart.
    const int64_t nH = static_cast<int32_t>(Le32(p + 22));
    *pnW = static_cast<uint64_t>(nW < 0 ? -nW : nW);
    *pnH = static_cast<uint64_t>(nH < 0 ? -nH : nH);
    return EPeek::keOk;
}

// The decoder scans for the next marker and skips anything else, "FF 00" included; a header
// it could read past where this walk reads (stray bytes, unknown markers) is refused, so the
// frame header found here is the one the decoder uses.
EPeek PeekJpeg(const uint8_t* p, size_t n, uint64_t* pnW, uint64_t* pnH)
{
    if (n < 2 || p[0] != 0xFF || p[1] != 0xD8) {
        return EPeek::keNotMine;
    }
    size_t nPos = 2;
    // Each round starts on the FF that introduces a marker and ends just behind that marker's
    // segment.
    while (nPos < n) {
        if (p[nPos] != 0xFF) {
            return EPeek::keBad;
        }
        // Afterwards nPos stands on the marker code itself; the offsets below count from there.
        while (nPos < n && p[nPos] == 0xFF) {  // fill bytes
            ++nPos;
        }
        if (nPos >= n) {
            return EPeek::keBad;
        }
        const uint8_t nMarker = p[nPos];
        if (nMarker == 0x01 || (nMarker >= 0xD0 && nMarker <= 0xD7)) {
            ++nPos;  // markers without a segment
            continue;
        }
        if (nMarker < 0xC0 || nMarker == 0xD8 || nMarker == 0xD9 || nMarker == 0xDA || nPos + 3 > n) {
            return EPeek::keBad;  // stray marker, image data or the end before any frame header
        }
        // The length counts its own two bytes but not the marker code.
        const size_t nSegment = Be16(p + nPos + 1);
        // C0 to CF are frame headers except for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic coding conditions), which have segments to be skipped like others.
        const bool bFrame = nMarker >= 0xC0 && nMarker <= 0xCF && nMarker != 0xC4 && nMarker != 0xC8 && nMarker != 0xCC;
        if (bFrame) {
            // From the marker code, the length is at +1, the sample precision at +3, the height at
            // +4 and the width at +6. That needs 8 bytes of data and a length of at least 2 + 1 +
            // 2 + 2 = 7.
            if (nSegment < 7 || nPos + 8 > n) {
                return EPeek::keBad;
            }
            *pnH = Be16(p + nPos + 4);
            *pnW = Be16(p + nPos + 6);
            return EPeek::keOk;
        }
        // A length below 2 would not even cover its own field, and the next step would land inside
        // it.
        if (nSegment < 2) {
            return EPeek::keBad;
        }
        // With the marker code at 3 and a length of 16, the next position is 3 + 1 + 16 = 20,
        // where the next FF must be. A segment reaching past the data ends the loop and gives
        // keBad.
        nPos += 1 + nSegment;
    }
    return EPeek::keBad;
}

// Width and height must each be one entry of one SHORT or LONG value. A second entry, or one
// of another type or count, is refused: the decoder may read it where this check would not.
// The decoder allocates by tile and by sample too: tiles larger than the image (past the
// 16-pixel step tiles are cut in) and more than 4 samples a pixel are refused, so a file of a
// hundred bytes cannot make it allocate a gigabyte.
EPeek PeekTiff(const uint8_t* p, size_t n, uint64_t* pnW, uint64_t* pnH)
{
    if (n < 4) {
        return EPeek::keNotMine;
    }
    // "II" announces little-endian and "MM" big-endian fields; the number 42 that follows is
    // stored in the same order.
    const bool bLittle = p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0;
    const bool bBig = p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42;
    if (!bLittle && !bBig) {
        return EPeek::keNotMine;
    }
    if (n < 8) {
        return EPeek::keBad;
    }
    auto u16 = [bLittle](const uint8_t* q) { return bLittle ? Le16(q) : Be16(q); };
    auto u32 = [bLittle](const uint8_t* q) { return bLittle ? Le32(q) : Be32(q); };
    // Kept in 64 bits so that the sums in the range checks cannot wrap, even for an offset close
    // to 2^32.
    const uint64_t nIfd = u32(p + 4);
    if (nIfd + 2 > n) {
        return EPeek::keBad;
    }
    const uint64_t nCount = u16(p + nIfd);
    // The directory is a 2-byte count followed by 12-byte entries. Checking the whole table once
    // lets the loop read each entry without further tests.
    if (nIfd + 2 + 12 * nCount > n) {
        return EPeek::keBad;
    }
    constexpr uint32_t kTags[] = {256, 257, 322, 323, 277};  // width, height, tile width, tile length, samples
    uint64_t arrValue[5] = {};
    bool arrSeen[5] = {};
    for (uint64_t i = 0; i < nCount; ++i) {
        const uint8_t* e = p + nIfd + 2 + 12 * i;
        const uint32_t nTag = u16(e);
        // k is the tag's place in kTags and in both arrays; 5 means the tag plays no part in the
        // check.
        size_t k = 0;
        while (k < 5 && kTags[k] != nTag) {
            ++k;
        }
        if (k == 5) {
            continue;
        }
        const uint32_t nType = u16(e + 2);
        // Types 3 and 4 are SHORT and LONG. With a count of 1 either fits into the entry's last
        // four bytes, so no offset has to be followed.
        if (arrSeen[k] || u32(e + 4) != 1 || (nType != 3 && nType != 4)) {
            return EPeek::keBad;
        }
        // A SHORT fills the first two of the four value bytes. Reading a big-endian 640 as 32 bits
        // would give 640 * 65536 = 41943040.
        arrValue[k] = nType == 3 ? u16(e + 8) : u32(e + 8);
        arrSeen[k] = true;
    }
    if (!arrSeen[0] || !arrSeen[1]) {
        return EPeek::keBad;
    }
    *pnW = arrValue[0];
    *pnH = arrValue[1];
    // For an image 100 pixels wide the limit is 112: a tile width of 112 passes, 128 is refused.
    auto roundUp16 = [](uint64_t v) { return (v + 15) / 16 * 16; };
    // Tile and sample tags are optional; only those found are tested, and the log shows 1 sample
    // where the tag is absent.
    if ((arrSeen[2] && arrValue[2] > roundUp16(*pnW)) || (arrSeen[3] && arrValue[3] > roundUp16(*pnH)) ||
        (arrSeen[4] && arrValue[4] > 4)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "TIFF of %llux%llu pixels with tiles of %llux%llu and %llu samples a pixel refused",
                             static_cast<unsigned long long>(*pnW), static_cast<unsigned long long>(*pnH),
                             static_cast<unsigned long long>(arrValue[2]), static_cast<unsigned long long>(arrValue[3]),
                             static_cast<unsigned long long>(arrSeen[4] ? arrValue[4] : 1));
        return EPeek::keBad;
    }
    return EPeek::keOk;
}

// Width and height as the container's header gives them, before anything is decoded.
EPeek PeekImageSize(const void* pData, size_t nLength, uint64_t* pnW, uint64_t* pnH)
{
    const auto* p = static_cast<const uint8_t*>(pData);
    // The first container that recognises its signature decides, also with keBad, so a broken
    // header is not tried as another format. The sizes may be used only after keOk: PeekTiff can
    // fill them and still return keBad.
    for (auto fnPeek : {&PeekPng, &PeekJpeg, &PeekBmp, &PeekTiff}) {
        const EPeek e = fnPeek(p, nLength, pnW, pnH);
        if (e != EPeek::keNotMine) {
            return e;
        }
    }
    return EPeek::keNotMine;
}

// Checks the header, then decodes. The header check must see the sizes the decoder will see;
// the decoder holds the same cap itself (set as its module loads) for what the check misses.
int DecodeChecked(const char* szWhat, const void* pData, size_t nLength, const SQxLd2DPoint& sSize,
                  IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    uint64_t nWidth = 0;
    uint64_t nHeight = 0;
    const EPeek ePeek = PeekImageSize(pData, nLength, &nWidth, &nHeight);
    if (ePeek != EPeek::keOk) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, ePeek == EPeek::keBad
                                                           ? "%s: %zu bytes with a malformed image header refused"
                                                           : "%s: %zu bytes are no PNG, JPEG, BMP or TIFF image",
                             szWhat, nLength);
        return QXLD_E_OPEN_FAILED;
    }
    // A size of (0, 0) accepts any picture. Otherwise both sides must match, so (640, 0) does not
    // mean "640 wide, any height" but refuses every picture.
    if ((sSize.nX != 0 || sSize.nY != 0) &&
        (static_cast<int64_t>(nWidth) != sSize.nX || static_cast<int64_t>(nHeight) != sSize.nY)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: image is %llux%llu, expected %dx%d", szWhat,
                             static_cast<unsigned long long>(nWidth), static_cast<unsigned long long>(nHeight),
                             sSize.nX, sSize.nY);
        return QXLD_E_OPEN_FAILED;
    }
    // Each side fits in 32 bits, so the 64-bit product cannot overflow and slip under the cap.
    if (nWidth == 0 || nHeight == 0 || nWidth * nHeight > kMaxDecodedPixels) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: image of %llux%llu pixels refused", szWhat,
                             static_cast<unsigned long long>(nWidth), static_cast<unsigned long long>(nHeight));
        return QXLD_E_OPEN_FAILED;
    }
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    if (pCodecs == nullptr) {
        return QXLD_E_OPEN_FAILED;
    }
    try {
        cv::Mat oDecoded;
        char szError[256] = {};
        const int nCode = pCodecs->pfnDecode(pData, nLength, &oDecoded, szError, sizeof(szError));
        // This code comes with a text in szError; the other failures below carry none and get a
        // general message.
        if (nCode == QX_CODEC_FAILED) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %s", szWhat, szError);
            return QXLD_E_OPEN_FAILED;
        }
        if (nCode != QX_CODEC_OK || oDecoded.empty()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %zu bytes are not an image", szWhat, nLength);
            return QXLD_E_OPEN_FAILED;
        }
        // Ties the decoded picture to the size that was checked: a header of 640x480 that decodes
        // as 480x640 is refused.
        if (static_cast<uint64_t>(oDecoded.cols) != nWidth || static_cast<uint64_t>(oDecoded.rows) != nHeight) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: decoded %dx%d where the header said %llux%llu", szWhat,
                                 oDecoded.cols, oDecoded.rows, static_cast<unsigned long long>(nWidth),
                                 static_cast<unsigned long long>(nHeight));
            return QXLD_E_OPEN_FAILED;
        }
        // Kept inside the try block because the depth conversion and the copy can throw
        // cv::Exception as well.
        return MatToSurface(oDecoded, pIPool, ppIOut);
    } catch (const cv::Exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %s", szWhat, e.what());
        return QXLD_E_OPEN_FAILED;
    }
}

}  // namespace

// The file type is settled before the surface is locked or converted, so an unknown extension
// costs no work. A surface that cannot be locked or converted gives QXLD_E_INVALID_ARG; codec
// trouble gives QXLD_E_FAILED.
int SaveImage(const char* szPath, IQxSurface* pISurface, const SQxVideoResolution* pResolution)
{
    if (szPath == nullptr || pISurface == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    const EFileKind eKind = KindOf(szPath);
    if (eKind == EFileKind::keNone) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveImage %s: unknown file type", szPath);
        return QXLD_E_NOT_SUPPORTED;
    }
    try {
        cv::Mat oPicture;
        if (!ToWritable(pISurface, pResolution, eKind != EFileKind::keBmp, oPicture)) {
            return QXLD_E_INVALID_ARG;
        }
        const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
        if (pCodecs == nullptr) {
            return QXLD_E_FAILED;
        }
        char szError[256] = {};
        const int nCode = pCodecs->pfnWrite(szPath, &oPicture, szError, sizeof(szError));
        if (nCode == QX_CODEC_FAILED) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveImage %s: %s", szPath, szError);
            return QXLD_E_FAILED;
        }
        if (nCode != QX_CODEC_OK) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveImage %s: cannot write", szPath);
            return QXLD_E_FAILED;
        }
    } catch (const cv::Exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveImage %s: %s", szPath, e.what());
        return QXLD_E_FAILED;
    }
    return QXLD_OK;
}

// Wraps the record in a surface and uses the overload above, at the picture's own size. The
// reference releases that surface on return.
int SaveImage(const char* szPath, const SQxLdImageData* pImage)
{
    if (szPath == nullptr || pImage == nullptr || pImage->pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    QxRef<IQxSurface> surface;
    if (!QxCreateCustomSurface(*pImage, nullptr, surface.Out())) {
        return QXLD_E_INVALID_ARG;
    }
    return SaveImage(szPath, surface.Get(), nullptr);
}

int LoadImage(const char* szPath, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    if (szPath == nullptr || ppIOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    // Read whole and judged by its header like any other untrusted picture.
    std::ifstream in(szPath, std::ios::binary | std::ios::ate);
    // Opened at its end, the stream's position is the file size. A failed open gives -1 and is
    // caught by the same test as an empty file.
    const std::streamoff nSize = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (nSize <= 0 || nSize > 0x7FFFFFFF) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "LoadImage %s: missing, empty or too large", szPath);
        return QXLD_E_OPEN_FAILED;
    }
    std::vector<uint8_t> vetBytes(static_cast<size_t>(nSize));
    // The stream still stands at the end after the size query; without going back, the read would
    // get no bytes.
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(vetBytes.data()), nSize)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "LoadImage %s: cannot read", szPath);
        return QXLD_E_OPEN_FAILED;
    }
    const std::string strWhat = std::string("LoadImage ") + szPath;
    return DecodeChecked(strWhat.c_str(), vetBytes.data(), vetBytes.size(), SQxLd2DPoint{0, 0}, pIPool, ppIOut);
}

// rcClip counts from the image's own first pixel, not from the sensor, with right and bottom
// exclusive. The part inside the image is copied to a new surface of the same kind; false means a
// missing surface or an empty intersection.
bool ClipImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, const SQxLdROIRect& rcClip, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr) {
        return false;
    }
    *ppIOut = nullptr;
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return false;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    const int64_t nImageW = sDesc.nFrameWidth;
    const int64_t nImageH = sDesc.nFrameHeight;
    // Clamping cuts off what lies outside: columns 600 to 700 of a 640-pixel image become 600 to
    // 640, and a rectangle wholly outside collapses to zero width or height.
    int64_t nLeft = std::clamp<int64_t>(rcClip.nLeft, 0, nImageW);
    int64_t nRight = std::clamp<int64_t>(rcClip.nRight, 0, nImageW);
    const int64_t nTop = std::clamp<int64_t>(rcClip.nTop, 0, nImageH);
    const int64_t nBottom = std::clamp<int64_t>(rcClip.nBottom, 0, nImageH);
    uint32_t eType = sDesc.eSurfaceFormat;
    // Two neighbouring YUYV pixels share their colour samples, so the cut is widened to whole
    // pairs: columns 3 to 7 become 2 to 8.
    if (eType == keLdImage_YUV422) {
        nLeft &= ~int64_t{1};
        nRight = std::min(nImageW, (nRight + 1) & ~int64_t{1});
    }
    // Catches inverted rectangles too, since clamping keeps left and right in their given order.
    if (nLeft >= nRight || nTop >= nBottom) {
        return false;
    }
    // A cut at an odd column or row begins on another colour of the mosaic: RGGB cut one column in
    // starts with G and becomes GRBG.
    eType = QxImageMat::ShiftBayer(eType, (nLeft & 1) != 0, (nTop & 1) != 0);

    QxRef<IQxSurface> out;
    // The origin moves along with the cut: column 20 of an image at origin 100 gives origin 120,
    // so the piece keeps its place on the sensor.
    const SQxSurfaceDesc sOutDesc{static_cast<uint32_t>(nRight - nLeft), static_cast<uint32_t>(nBottom - nTop), 0,
                                  eType, sDesc.nOriX + static_cast<uint32_t>(nLeft),
                                  sDesc.nOriY + static_cast<uint32_t>(nTop)};
    // Every pixel is copied over: no need to clear the surface first.
    if (QxRequestSurfaceToOverwrite(pIPool, sOutDesc, out.Out()) != QXLD_OK) {
        return false;
    }
    {
        QxImageMat::CQxLockedSurface oDst(out.Get());
        if (!oDst.IsValid()) {
            return false;
        }
        const cv::Rect rc(static_cast<int>(nLeft), static_cast<int>(nTop), static_cast<int>(nRight - nLeft),
                          static_cast<int>(nBottom - nTop));
        // The rectangle is only a view into the source's pixels, so oSrc has to stay locked during
        // the copy.
        oSrc.Mat()(rc).copyTo(oDst.Mat());
    }
    QxCopySurfaceStamps(pISrc, out.Get());
    *ppIOut = out.Detach();
    return true;
}

// The bool form of DecodeChecked for bytes in memory: its error codes all become false, with
// *ppIOut left null. sSize is the expected size, (0, 0) for any.
bool CompressData2Surface(const void* pData, uint32_t nLength, const SQxLd2DPoint& sSize, IQxSurfacePool* pIPool,
                          IQxSurface** ppIOut)
{
    if (ppIOut == nullptr) {
        return false;
    }
    *ppIOut = nullptr;
    if (pData == nullptr || nLength == 0 || nLength > 0x7FFFFFFF) {
        return false;
    }
    return DecodeChecked("CompressData2Surface", pData, nLength, sSize, pIPool, ppIOut) == QXLD_OK;
}

// Encodes the surface as PNG at its own size and with its alpha channel, if it has one.
bool CompressSurface2Data(IQxSurface* pISurface, std::vector<uint8_t>* pvetOut)
{
    if (pISurface == nullptr || pvetOut == nullptr) {
        return false;
    }
    try {
        const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
        cv::Mat oPicture;
        // The table is tested first, so without codecs the surface is neither locked nor copied.
        if (pCodecs == nullptr || !ToWritable(pISurface, nullptr, true, oPicture)) {
            return false;
        }
        char szError[256] = {};
        const int nCode = pCodecs->pfnEncodePng(&oPicture, pvetOut, szError, sizeof(szError));
        if (nCode == QX_CODEC_FAILED) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CompressSurface2Data: %s", szError);
        }
        return nCode == QX_CODEC_OK;
    } catch (const cv::Exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CompressSurface2Data: %s", e.what());
        return false;
    }
}

}  // namespace QxImageUtils
