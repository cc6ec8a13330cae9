// Inputs the kernel reads from files and from heads: sizes that do not fit, and compressed
// pictures whose header claims more than the bytes could ever be worth.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "kernel/files_utils.h"
#include "kernel/image_codecs.h"
#include "kernel/image_utils.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"
#include "image_test_util.h"
#include "support/test_env.h"

namespace {

using Bytes = std::vector<uint8_t>;

class UntrustedFile : public qxtest::WorkDirTest {
protected:
    // A sparse file of the size: no bytes are written.
    static bool MakeSparse(const char* szPath, off_t nSize)
    {
        const int nFd = open(szPath, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
        const bool bOk = nFd >= 0 && ftruncate(nFd, nSize) == 0;
        if (nFd >= 0) {
            close(nFd);
        }
        return bOk;
    }
};

// Callers ask for the size and then read that much: a size cut to fit an int would make
// them take a cut file for the whole one.
TEST_F(UntrustedFile, SizeQueryOfAFileAboveTwoGiBFails)
{
    ASSERT_TRUE(MakeSparse("edge.bin", 0x7FFFFFFF));
    int nSize = 0;
    EXPECT_EQ(QxFilesUtils::ReadFile("edge.bin", nullptr, &nSize), 0);
    EXPECT_EQ(nSize, 0x7FFFFFFF);

    ASSERT_TRUE(MakeSparse("big.bin", off_t{0x80000000}));
    nSize = 123;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(QxFilesUtils::ReadFile("big.bin", nullptr, &nSize), -1);
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(nSize, 123) << "no size is handed out";
    EXPECT_NE(strLog.find("2147483648 bytes"), std::string::npos) << strLog;
    EXPECT_EQ(QxFilesUtils::GetFileSize("big.bin"), 0x80000000u);
}

// --- compressed pictures -------------------------------------------------------------

void PutBe16(Bytes& v, uint32_t n) { v.insert(v.end(), {uint8_t(n >> 8), uint8_t(n)}); }
void PutBe32(Bytes& v, uint32_t n)
{
    PutBe16(v, n >> 16);
    PutBe16(v, n & 0xFFFF);
}
void PutLe16(Bytes& v, uint32_t n) { v.insert(v.end(), {uint8_t(n), uint8_t(n >> 8)}); }
void PutLe32(Bytes& v, uint32_t n)
{
    PutLe16(v, n & 0xFFFF);
    PutLe16(v, n >> 16);
}

uint32_t Crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

void PutChunk(Bytes& v, const char* szType, const Bytes& data)
{
    PutBe32(v, static_cast<uint32_t>(data.size()));
    const size_t nStart = v.size();
    v.insert(v.end(), szType, szType + 4);
    v.insert(v.end(), data.begin(), data.end());
    PutBe32(v, Crc32(v.data() + nStart, v.size() - nStart));
}

// LSB-first bit writer of a deflate stream.
class Bits {
public:
    void Put(uint32_t nValue, int nCount)
    {
        for (int i = 0; i < nCount; ++i) {
            _Bit((nValue >> i) & 1u);
        }
    }
    // Huffman codes go out most significant bit first.
    void Code(uint32_t nCode, int nCount)
    {
        for (int i = nCount - 1; i >= 0; --i) {
            _Bit((nCode >> i) & 1u);
        }
    }
    Bytes Take() { return m_v; }

private:
    void _Bit(uint32_t b)
    {
        if (m_nBit == 0) {
            m_v.push_back(0);
        }
        m_v.back() = static_cast<uint8_t>(m_v.back() | (b << m_nBit));
        m_nBit = (m_nBit + 1) % 8;
    }
    Bytes m_v;
    int m_nBit = 0;
};

// A zlib stream of nCount zero bytes: one literal, then copies of 258 bytes at distance 1.
Bytes ZlibZeros(uint64_t nCount)
{
    Bits b;
    b.Put(1, 1);  // last block
    b.Put(1, 2);  // fixed codes
    uint64_t nLeft = nCount;
    b.Code(0x30, 8);  // literal 0
    --nLeft;
    for (; nLeft >= 258; nLeft -= 258) {
        b.Code(0xC5, 8);  // length 258
        b.Code(0, 5);     // distance 1
    }
    for (; nLeft > 0; --nLeft) {
        b.Code(0x30, 8);
    }
    b.Code(0, 7);  // end of block
    Bytes v = {0x78, 0x01};
    const Bytes deflate = b.Take();
    v.insert(v.end(), deflate.begin(), deflate.end());
    PutBe32(v, static_cast<uint32_t>(((nCount % 65521u) << 16) | 1u));  // Adler-32 of zeros
    return v;
}

// A valid black 1-bit PNG of any size, a few hundred kilobytes at most.
Bytes BlackPng(uint32_t nWidth, uint32_t nHeight)
{
    Bytes v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBe32(ihdr, nWidth);
    PutBe32(ihdr, nHeight);
    ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // 1 bit, grey
    PutChunk(v, "IHDR", ihdr);
    PutChunk(v, "IDAT", ZlibZeros(uint64_t{nHeight} * (1 + (nWidth + 7) / 8)));
    PutChunk(v, "IEND", {});
    return v;
}

// Headers only, each claiming nWidth x nHeight.
Bytes PngHeader(uint32_t w, uint32_t h)
{
    Bytes v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    PutBe32(ihdr, w);
    PutBe32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(v, "IHDR", ihdr);
    return v;
}
Bytes BmpHeader(uint32_t w, uint32_t h)
{
    Bytes v = {'B', 'M'};
    PutLe32(v, 0);
    PutLe32(v, 0);
    PutLe32(v, 54);
    PutLe32(v, 40);
    PutLe32(v, w);
    PutLe32(v, static_cast<uint32_t>(-static_cast<int32_t>(h)));  // top-down
    PutLe16(v, 1);
    PutLe16(v, 24);
    v.resize(54, 0);
    return v;
}
Bytes JpegHeader(uint32_t w, uint32_t h)
{
    Bytes v = {0xFF, 0xD8, 0xFF, 0xE0};
    PutBe16(v, 16);
    v.insert(v.end(), {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    v.insert(v.end(), {0xFF, 0xFF, 0xC0});  // a fill byte before the frame header
    PutBe16(v, 11);
    v.push_back(8);
    PutBe16(v, h);
    PutBe16(v, w);
    v.insert(v.end(), {1, 1, 0x11, 0});
    return v;
}
Bytes TiffHeader(uint32_t w, uint32_t h, bool bBig)
{
    auto u16 = [bBig](Bytes& v, uint32_t n) { bBig ? PutBe16(v, n) : PutLe16(v, n); };
    auto u32 = [bBig](Bytes& v, uint32_t n) { bBig ? PutBe32(v, n) : PutLe32(v, n); };
    Bytes v = bBig ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    u32(v, 8);
    u16(v, 3);
    const std::tuple<uint32_t, uint32_t, uint32_t> entries[] = {{254u, 4u, 0u}, {256u, 4u, w}, {257u, 3u, h}};
    for (const auto& [nTag, nType, nValue] : entries) {
        u16(v, nTag);
        u16(v, nType);
        u32(v, 1);
        if (nType == 3) {
            u16(v, nValue);
            u16(v, 0);
        } else {
            u32(v, nValue);
        }
    }
    u32(v, 0);
    return v;
}

// A 5 x 3 grey baseline JPEG as a common encoder writes it.
const uint8_t kSmallJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10,
    0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x03,
    0x00, 0x05, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
    0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03,
    0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00,
    0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32,
    0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2,
    0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9,
    0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6,
    0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xda,
    0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3f, 0x00, 0xbb, 0xe0, 0xd4, 0x5f, 0xec, 0x91, 0xc0, 0xed,
    0x5f, 0xff, 0xd9,
};

bool Decode(const Bytes& v, SQxLd2DPoint sSize, QxRef<IQxSurface>& out, std::string* pstrLog = nullptr)
{
    ::testing::internal::CaptureStderr();
    const bool b = QxImageUtils::CompressData2Surface(v.data(), static_cast<uint32_t>(v.size()), sSize, nullptr,
                                                      out.Out());
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    if (pstrLog != nullptr) {
        *pstrLog = strLog;
    }
    return b;
}

// A picture is judged by the size its header claims, before a byte of it is decoded.
TEST(UntrustedImage, HeadersClaimingHugePicturesAreRefusedBeforeDecoding)
{
    struct Case {
        const char* szName;
        Bytes v;
    };
    const Case cases[] = {
        {"png", PngHeader(20000, 30000)},        {"bmp", BmpHeader(20000, 30000)},
        {"jpeg", JpegHeader(20000, 30000)},      {"tiff little-endian", TiffHeader(20000, 30000, false)},
        {"tiff big-endian", TiffHeader(20000, 30000, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        QxRef<IQxSurface> out;
        std::string strLog;
        EXPECT_FALSE(Decode(c.v, SQxLd2DPoint{0, 0}, out, &strLog));
        EXPECT_FALSE(out);
        EXPECT_NE(strLog.find("image of 20000x30000 pixels refused"), std::string::npos) << strLog;
        EXPECT_FALSE(Decode(c.v, SQxLd2DPoint{1280, 1024}, out, &strLog));
        EXPECT_NE(strLog.find("image is 20000x30000, expected 1280x1024"), std::string::npos) << strLog;
    }
}

// A real, well-formed picture of 144 million pixels in about 110 KB: decoding it would take
// hundreds of megabytes for a picture no head sends.
TEST(UntrustedImage, DecompressionBombIsRefused)
{
    const Bytes bomb = BlackPng(12000, 12000);
    EXPECT_LT(bomb.size(), 200u * 1024u);
    QxRef<IQxSurface> out;
    EXPECT_FALSE(Decode(bomb, SQxLd2DPoint{0, 0}, out));
    EXPECT_FALSE(out);
    // The same encoding at a sane size decodes.
    ASSERT_TRUE(Decode(BlackPng(640, 480), SQxLd2DPoint{640, 480}, out));
    const SQxSurfaceDesc desc = qxtest::DescOf(out.Get());
    EXPECT_EQ(desc.nFrameWidth, 640u);
    EXPECT_EQ(desc.nFrameHeight, 480u);
}

TEST(UntrustedImage, RealJpegAndOtherContainers)
{
    const Bytes jpeg(std::begin(kSmallJpeg), std::end(kSmallJpeg));
    QxRef<IQxSurface> out;
    ASSERT_TRUE(Decode(jpeg, SQxLd2DPoint{5, 3}, out));
    EXPECT_EQ(qxtest::DescOf(out.Get()).nFrameWidth, 5u);
    EXPECT_FALSE(Decode(jpeg, SQxLd2DPoint{3, 5}, out));
    // Cut inside the segments before the frame header.
    EXPECT_FALSE(Decode(Bytes(jpeg.begin(), jpeg.begin() + 40), SQxLd2DPoint{0, 0}, out));
    // A container whose size cannot be read first is not decoded.
    const std::string strPgm = "P5\n5 3\n255\n" + std::string(15, '\x40');
    EXPECT_FALSE(Decode(Bytes(strPgm.begin(), strPgm.end()), SQxLd2DPoint{0, 0}, out));
}

// A little-endian TIFF of 10 x 10 grey pixels whose IFD holds the given width/height entries
// {tag, type, count, value} before the strip entries (a given samples entry replaces the 1).
Bytes TiffWithEntries(std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>> vetSize)
{
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>> vetAll = std::move(vetSize);
    const bool bSamples = std::any_of(vetAll.begin(), vetAll.end(), [](const auto& e) { return std::get<0>(e) == 277; });
    const uint32_t nIfd = 8;
    const uint32_t nEntries = static_cast<uint32_t>(vetAll.size()) + (bSamples ? 6 : 7);
    const uint32_t nPixels = nIfd + 2 + 12 * nEntries + 4;
    vetAll.insert(vetAll.end(), {{258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, nPixels}});
    if (!bSamples) {
        vetAll.push_back({277, 3, 1, 1});
    }
    vetAll.insert(vetAll.end(), {{278, 3, 1, 10}, {279, 4, 1, 100}});
    Bytes v = {'I', 'I', 42, 0};
    PutLe32(v, nIfd);
    PutLe16(v, nEntries);
    for (const auto& [nTag, nType, nCount, nValue] : vetAll) {
        PutLe16(v, nTag);
        PutLe16(v, nType);
        PutLe32(v, nCount);
        PutLe32(v, nValue);  // a SHORT sits in the low half, little-endian
    }
    PutLe32(v, 0);
    v.insert(v.end(), 100, 0x40);
    return v;
}

// Small files whose header says one size to the check and another to the decoder: each would
// make the decoder allocate a picture of 2^30 pixels. They are refused before decoding.
TEST(UntrustedImage, HeadersReadTwoWaysAreRefused)
{
    constexpr uint32_t kHuge = 32768;
    struct Case {
        const char* szName;
        Bytes v;
    };
    // JPEG: "FF 00" is no marker. A walk taking it for one skips a 2^15-square frame header
    // that the decoder, scanning for the next marker, finds first.
    Bytes jpegStray = {0xFF, 0xD8, 0xFF, 0x00, 0x00, 0x0F, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x80, 0x00,
                       0x80, 0x00, 0x01, 0x01, 0x11, 0x00};
    jpegStray.insert(jpegStray.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x0A, 0x00, 0x0A, 0x01, 0x01, 0x11, 0x00,
                                       0xFF, 0xD9});
    const Case cases[] = {
        {"tiff with two width and two height entries",
         TiffWithEntries({{256, 4, 1, kHuge}, {257, 4, 1, kHuge}, {256, 4, 1, 10}, {257, 4, 1, 10}})},
        {"tiff width as SLONG before a LONG one", TiffWithEntries({{256, 9, 1, kHuge}, {256, 4, 1, 10}, {257, 3, 1, 10}})},
        {"tiff width with two values", TiffWithEntries({{256, 4, 2, 10}, {257, 3, 1, 10}})},
        {"jpeg with FF 00 where a marker belongs", jpegStray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_LT(c.v.size(), 256u);
        QxRef<IQxSurface> out;
        std::string strLog;
        EXPECT_FALSE(Decode(c.v, SQxLd2DPoint{0, 0}, out, &strLog));
        EXPECT_FALSE(out);
        EXPECT_NE(strLog.find("malformed image header refused"), std::string::npos) << strLog;
        // The same through a file.
        const std::string strFile = ::testing::TempDir() + "qxld_two_way_header.img";
        {
            std::ofstream f(strFile, std::ios::binary);
            f.write(reinterpret_cast<const char*>(c.v.data()), static_cast<std::streamsize>(c.v.size()));
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(QxImageUtils::LoadImage(strFile.c_str(), nullptr, out.Out()), QXLD_E_OPEN_FAILED);
        strLog = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(strLog.find("malformed image header refused"), std::string::npos) << strLog;
        std::remove(strFile.c_str());
    }
    // One entry each of a plain type decodes.
    QxRef<IQxSurface> out;
    ASSERT_TRUE(Decode(TiffWithEntries({{256, 4, 1, 10}, {257, 3, 1, 10}}), SQxLd2DPoint{10, 10}, out));
    EXPECT_EQ(qxtest::DescOf(out.Get()).nFrameWidth, 10u);
}

TEST(UntrustedImage, LoadImageChecksTheHeaderLikeDecoding)
{
    const std::string strFile = ::testing::TempDir() + "qxld_huge_header.png";
    {
        const Bytes v = BlackPng(12000, 12000);
        std::ofstream f(strFile, std::ios::binary);
        f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    }
    QxRef<IQxSurface> out;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(QxImageUtils::LoadImage(strFile.c_str(), nullptr, out.Out()), QXLD_E_OPEN_FAILED);
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strLog.find("image of 12000x12000 pixels refused"), std::string::npos) << strLog;
    EXPECT_FALSE(out);
    std::remove(strFile.c_str());
}

// A TIFF of 16 x 16 pixels in tiles of 32768 x 32768: 106 bytes that would make the decoder
// allocate a gigabyte. Refused from the header, as are more than 4 samples a pixel.
TEST(UntrustedImage, TiffTilesLargerThanThePictureAreRefused)
{
    std::ifstream f(QXLD_KERNEL_TEST_DATA "/huge_tiles.tif", std::ios::binary);
    const Bytes huge((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(huge.size(), 106u);
    struct Case {
        const char* szName;
        Bytes v;
    };
    const Case cases[] = {
        {"the kept file", huge},
        {"tile wider than the picture", TiffWithEntries({{256, 4, 1, 10}, {257, 3, 1, 10}, {322, 4, 1, 4096}})},
        {"tile longer than the picture", TiffWithEntries({{256, 4, 1, 10}, {257, 3, 1, 10}, {323, 3, 1, 4096}})},
        {"5 samples a pixel", TiffWithEntries({{256, 4, 1, 10}, {257, 3, 1, 10}, {277, 3, 1, 5}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        QxRef<IQxSurface> out;
        std::string strLog;
        EXPECT_FALSE(Decode(c.v, SQxLd2DPoint{0, 0}, out, &strLog));
        EXPECT_FALSE(out);
        EXPECT_NE(strLog.find("samples a pixel refused"), std::string::npos) << strLog;
        EXPECT_NE(strLog.find("malformed image header refused"), std::string::npos) << strLog;
    }
    // A tile of the 16-pixel step that covers a 10-pixel picture is what writers make.
    QxRef<IQxSurface> out;
    std::string strLog;
    Decode(TiffWithEntries({{256, 4, 1, 10}, {257, 3, 1, 10}, {322, 3, 1, 16}, {323, 3, 1, 16}}),
           SQxLd2DPoint{0, 0}, out, &strLog);
    EXPECT_EQ(strLog.find("samples a pixel refused"), std::string::npos) << strLog;
}

// The decoder itself holds the pixel cap of the header check, for whatever that check misses.
TEST(UntrustedImage, DecoderHoldsThePixelCapItself)
{
    const char* szHost = std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS");
    if (szHost != nullptr && std::to_string(QxImageCodecs::kMaxDecodedPixels) != szHost) {
        GTEST_SKIP() << "the environment sets the decoder's limit";
    }
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    ASSERT_NE(pCodecs, nullptr);
    EXPECT_STREQ(std::getenv("OPENCV_IO_MAX_IMAGE_PIXELS"), std::to_string(QxImageCodecs::kMaxDecodedPixels).c_str());
    // Straight to the decoder, past the header check: 144 million pixels are refused there too.
    const Bytes bomb = BlackPng(12000, 12000);
    cv::Mat oDecoded;
    char szError[512] = {};
    EXPECT_EQ(pCodecs->pfnDecode(bomb.data(), bomb.size(), &oDecoded, szError, sizeof(szError)), QX_CODEC_FAILED);
    EXPECT_TRUE(oDecoded.empty());
    const Bytes small = BlackPng(64, 48);
    ASSERT_EQ(pCodecs->pfnDecode(small.data(), small.size(), &oDecoded, szError, sizeof(szError)), QX_CODEC_OK);
    EXPECT_EQ(oDecoded.cols, 64);
}

}  // namespace
