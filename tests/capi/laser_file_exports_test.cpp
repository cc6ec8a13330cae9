// Laser data files through the C interface: a file written and read back, the bytes of the
// format, the checks of each export (no QxLd_Init needed), and handles the SDK does not know.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "capi/row_table.h"

namespace laser_file_test {

using qxadv::Sym;

class LaserFileExports : public qxtest::WorkDirTest {
protected:
    void TearDown() override
    {
        if (m_hFile != nullptr) {
            QxLd_CloseLaserFile(m_hFile);
        }
    }
    static std::vector<uint8_t> FileBytes(const char* szPath)
    {
        std::ifstream in(szPath, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void WriteBytes(const char* szPath, const std::vector<uint8_t>& vet)
    {
        std::ofstream out(szPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
    }
    // A file of nProfiles profiles of 3 points: profile p holds {p, p + 0.5, p + 0.25}.
    void WriteSample(const char* szPath, int nProfiles)
    {
        QxLdLaserFileHandle h = QxLd_CreateLaserFile(keLaserFile_Profiles);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(QxLd_OpenLaserFile(h, szPath, 3, 2), 0);
        const double dX = 0.1;
        const double dY = 2.5;
        ASSERT_EQ(QxLd_SetLaserFileParam(h, 1, &dX, 8), 0);
        ASSERT_EQ(QxLd_SetLaserFileParam(h, 2, &dY, 8), 0);
        for (int p = 0; p < nProfiles; ++p) {
            const float f[3] = {static_cast<float>(p), p + 0.5f, p + 0.25f};
            ASSERT_EQ(QxLd_WriteLaserFile(h, f), 0);
        }
        ASSERT_EQ(QxLd_CloseLaserFile(h), 0);
    }

    QxLdLaserFileHandle m_hFile = nullptr;
};

// Written and read back before any QxLd_Init; the header says what the format says.
TEST_F(LaserFileExports, FileRoundTrips)
{
    WriteSample("scan.qxl", 4);
    const std::vector<uint8_t> vetFile = FileBytes("scan.qxl");
    ASSERT_EQ(vetFile.size(), 40u + 4 * 3 * 4);
    EXPECT_EQ(std::string(vetFile.begin(), vetFile.begin() + 4), "QXLF");
    EXPECT_EQ(vetFile[8], 1);   // kind
    EXPECT_EQ(vetFile[12], 3);  // points per profile
    EXPECT_EQ(vetFile[32], 4);  // profiles
    double dY = 0;
    std::memcpy(&dY, vetFile.data() + 24, 8);
    EXPECT_EQ(dY, 2.5);
    EXPECT_EQ(Sym<EQxLaserFileType (*)(const char*)>("QxLd_IsSupportLaserType")("scan.qxl"), keLaserFile_Profiles);

    m_hFile = QxLd_CreateLaserFile(keLaserFile_Profiles);
    ASSERT_NE(m_hFile, nullptr);
    // (path, 8, 1) reaches the file as mode 1 (read) with room for 8 points: the two numbers
    // change places on the way.
    ASSERT_EQ(QxLd_OpenLaserFile(m_hFile, "scan.qxl", 8, 1), 0);
    for (int p = 0; p < 4; ++p) {
        float f[8];
        std::fill(std::begin(f), std::end(f), -7.0f);
        ASSERT_EQ(QxLd_ReadLaserFile(m_hFile, f), 0);
        EXPECT_EQ(f[0], p);
        EXPECT_EQ(f[2], p + 0.25f);
        EXPECT_EQ(f[3], -7.0f) << "the profile fills its own points only";
    }
    float f[8];
    EXPECT_EQ(QxLd_ReadLaserFile(m_hFile, f), -1);
    EXPECT_EQ(QxLd_CloseLaserFile(m_hFile), 0);
    m_hFile = nullptr;
}

// Open (A, 1, 2) reaches the file as (A, 2, 1): mode 2 writes a file of one point per profile.
TEST_F(LaserFileExports, OpenSwapsItsTwoNumbers)
{
    m_hFile = QxLd_CreateLaserFile(keLaserFile_Profiles);
    ASSERT_EQ(QxLd_OpenLaserFile(m_hFile, "one.qxl", 1, 2), 0);
    const float f = 3.5f;
    ASSERT_EQ(QxLd_WriteLaserFile(m_hFile, &f), 0);
    ASSERT_EQ(QxLd_CloseLaserFile(m_hFile), 0);
    m_hFile = nullptr;
    const std::vector<uint8_t> vet = FileBytes("one.qxl");
    ASSERT_EQ(vet.size(), 44u);
    EXPECT_EQ(vet[12], 1);
    // Reading a file whose profiles are wider than the caller's room is refused.
    WriteSample("wide.qxl", 1);
    m_hFile = QxLd_CreateLaserFile(keLaserFile_Profiles);
    EXPECT_EQ(QxLd_OpenLaserFile(m_hFile, "wide.qxl", 2, 1), -89997);
    EXPECT_EQ(QxLd_OpenLaserFile(m_hFile, "wide.qxl", 3, 3), -59998);
    EXPECT_EQ(QxLd_OpenLaserFile(m_hFile, "missing.qxl", 3, 1), -79983);
}

TEST_F(LaserFileExports, NullAndUnknownHandles)
{
    int nUnknown = 0;
    float f[4] = {};
    for (void* h : {static_cast<void*>(nullptr), static_cast<void*>(&nUnknown)}) {
        SCOPED_TRACE(h == nullptr ? "null" : "unknown");
        EXPECT_EQ(QxLd_OpenLaserFile(h, "x.qxl", 1, 2), -89974);
        EXPECT_EQ(QxLd_SetLaserFileParam(h, 1, f, 8), -89974);
        EXPECT_EQ(QxLd_WriteLaserFile(h, f), -89974);
        EXPECT_EQ(QxLd_ReadLaserFile(h, f), -89974);  // no longer 0 for a null handle
        EXPECT_EQ(QxLd_CloseLaserFile(h), -89974);
    }
    EXPECT_FALSE(std::ifstream("x.qxl").good());
    EXPECT_EQ(QxLd_CreateLaserFile(keLaserFile_Unknown), nullptr);
    EXPECT_EQ(QxLd_CreateLaserFile(static_cast<EQxLaserFileType>(99)), nullptr);
    // A closed handle is gone.
    QxLdLaserFileHandle h = QxLd_CreateLaserFile(keLaserFile_Profiles);
    ASSERT_EQ(QxLd_CloseLaserFile(h), 0);
    EXPECT_EQ(QxLd_CloseLaserFile(h), -89974);
    EXPECT_EQ(QxLd_ReadLaserFile(h, f), -89974);
}

// A null profile to write: -89973 and the file as it was; a null buffer to read: 0.
TEST_F(LaserFileExports, NullBuffers)
{
    m_hFile = QxLd_CreateLaserFile(keLaserFile_Profiles);
    ASSERT_EQ(QxLd_OpenLaserFile(m_hFile, "w.qxl", 2, 2), 0);
    const float f[2] = {1, 2};
    ASSERT_EQ(QxLd_WriteLaserFile(m_hFile, f), 0);
    EXPECT_EQ(QxLd_WriteLaserFile(m_hFile, nullptr), -89973);
    ASSERT_EQ(QxLd_CloseLaserFile(m_hFile), 0);
    EXPECT_EQ(FileBytes("w.qxl").size(), 48u);
    EXPECT_EQ(FileBytes("w.qxl")[32], 1) << "one profile";
    m_hFile = QxLd_CreateLaserFile(keLaserFile_Profiles);
    ASSERT_EQ(QxLd_OpenLaserFile(m_hFile, "w.qxl", 2, 1), 0);
    EXPECT_EQ(QxLd_ReadLaserFile(m_hFile, nullptr), 0);
    float fBack[2] = {};
    EXPECT_EQ(QxLd_ReadLaserFile(m_hFile, fBack), 0) << "the null read took no profile";
    EXPECT_EQ(fBack[1], 2.0f);
    EXPECT_EQ(QxLd_WriteLaserFile(m_hFile, f), -59998) << "a file opened for reading";
}

// Files that are no profile files, or claim more profiles than they hold, are refused before
// a profile is read.
TEST_F(LaserFileExports, DamagedFilesAreRefused)
{
    WriteSample("good.qxl", 2);
    const std::vector<uint8_t> vetGood = FileBytes("good.qxl");
    struct SCase {
        const char* szCase;
        size_t nOffset;
        uint8_t byValue;
        size_t nCut;  // bytes kept (0: all)
    };
    const SCase kCases[] = {
        {"magic", 0, 'X', 0},
        {"version", 4, 2, 0},
        {"kind", 8, 7, 0},
        {"width 0", 12, 0, 0},
        {"width huge", 15, 0x40, 0},
        {"count past the end", 32, 3, 0},
        {"count wraps", 35, 0x80, 0},
        {"cut short", 0, 'Q', 60},
        {"header only half", 0, 'Q', 20},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.szCase);
        std::vector<uint8_t> vet = vetGood;
        vet[c.nOffset] = c.byValue;
        if (c.nCut != 0) {
            vet.resize(c.nCut);
        }
        WriteBytes("bad.qxl", vet);
        EXPECT_EQ(QxLd_IsSupportLaserType("bad.qxl"), keLaserFile_Unknown);
        QxLdLaserFileHandle h = QxLd_CreateLaserFile(keLaserFile_Profiles);
        EXPECT_EQ(QxLd_OpenLaserFile(h, "bad.qxl", 1u << 20, 1), -89997);
        EXPECT_EQ(QxLd_CloseLaserFile(h), 0);
    }
    EXPECT_EQ(QxLd_IsSupportLaserType(nullptr), keLaserFile_Unknown);
    EXPECT_EQ(QxLd_IsSupportLaserType("none.qxl"), keLaserFile_Unknown);
}

TEST_F(LaserFileExports, ObjectCentreHandleIsNeverOffered)
{
    int n = 0;
    EXPECT_EQ(QxLd_CreateObjCenterHandle(&n), nullptr);
    QxLd_DestroyObjectCenterHandle(&n);
    QxLd_DestroyObjectCenterHandle(nullptr);
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(Sym<void* (*)(void*)>("QxLd_CreateObjCenterHandle")(&n), nullptr);
    QxLd_Destroy();
}

}  // namespace laser_file_test
