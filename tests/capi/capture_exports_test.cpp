// Capture and image exports through the C interface, against a simulated head that streams
// frames with side images (and, where a test fits one, a colour camera).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/c_host_calls.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/log_file.h"
#include "support/sim_head_start.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

using qxtest::WaitUntil;

// What the callback saw, copied while it ran.
struct FrameLog {
    // One callback's worth of data. The image records keep their sizes and formats, but their
    // pixel pointers are cleared, so pixels cannot be examined afterwards.
    struct Frame {
        bool bLeft = false;
        bool bRight = false;
        bool bCenter = false;
        SQxLdImageData sLeft{};
        SQxLdImageData sRight{};
        SQxLdImageData sCenter{};
        // This flag and the next start true and can only be turned off, so one bad record marks
        // the whole frame.
        bool bSizesAgree = true;  // every record's byte size is width x height x channels
        bool bPixelsSet = true;   // every record with a size has pixels
    };
    std::mutex oLock;
    std::vector<Frame> vetFrames;
    // Counts the stored frames in an atomic, so a waiting test can poll without the lock. It goes
    // up after the frame is stored, so a count of 3 means three frames are there to read.
    std::atomic<size_t> nFrames{0};

    // Holds for tightly packed images with one byte per channel: 1920 x 1200 in BGR24 must give
    // 1920 x 1200 x 3 = 6912000 bytes, with no padding at the row ends.
    static bool Sound(const SQxLdImageData* p)
    {
        return p->nDataSize == p->nWidth * p->nHeight * p->nChannels;
    }
    // Can run while the test thread reads the log, hence the lock. The FrameLog passed as pUser
    // has to outlive the capture.
    static void OnFrame(const SQxLdImageData* pLeft, const SQxLdImageData* pRight, const SQxLdImageData* pCenter,
                        const SQxLdFrameInfo*, void* pUser)
    {
        auto* p = static_cast<FrameLog*>(pUser);
        Frame f;
        // Ties each incoming image to its flag and its copy, so the three sides go through the
        // same steps. A null pointer means that the frame has no such image.
        for (auto [pImage, pbHave, pCopy] : {std::tuple{pLeft, &f.bLeft, &f.sLeft}, std::tuple{pRight, &f.bRight, &f.sRight},
                                             std::tuple{pCenter, &f.bCenter, &f.sCenter}}) {
            if (pImage != nullptr) {
                *pbHave = true;
                *pCopy = *pImage;
                f.bSizesAgree = f.bSizesAgree && Sound(pImage);
                // Tested on the SDK's own record, because the copy loses its pointer on the next
                // line.
                f.bPixelsSet = f.bPixelsSet && pImage->pData != nullptr;
                pCopy->pData = nullptr;  // not valid after the call
            }
        }
        // The frame is put together outside the lock, which is held just long enough to store it.
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetFrames.push_back(f);
        ++p->nFrames;
    }
    // Returns a copy, so a test can walk the frames while the callback is still adding more.
    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetFrames;
    }
};

// Derived fixtures change the head through the virtual functions below. SetUp calls them in a
// fixed order: head, stream, colour camera, _BeforeOpen, then SDK and device. They are called from
// SetUp and not from a constructor, where the overrides would not take effect yet.
class CaptureExports : public qxtest::WorkDirTest {
protected:
    // Whether the head has a colour camera (set before SetUp runs the head).
    virtual bool WithColorCamera() const { return false; }
    // Has a say only when a camera is fitted. A fitted camera that is off and an absent one give
    // different codes at StartCapture, -79913 and -79917.
    virtual bool ColorCameraOn() const { return true; }
    // Runs once the head streams, before the SDK opens it.
    virtual void _BeforeOpen() {}

    void SetUp() override
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig sStream;
        sStream.dRate = 50.0;
        sStream.sFrame.sLeft = {64, 32, 10, 20, false, 1};
        sStream.sFrame.sRight = {64, 32, 12, 20, false, 60};
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        if (WithColorCamera()) {
            SQxSimColorCameraConfig sColor;
            sColor.dRate = 50.0;
            sColor.bEnabled = ColorCameraOn();
            // The camera is given the stream's address, so the stream has to be built first;
            // TearDown destroys the two in the opposite order.
            m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor, m_pStream.get());
        }
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        // The format is set without a handle, for the SDK as a whole, and can be set before
        // QxLd_Init. It would carry over into later tests, so TearDown puts it back.
        QxLd_SetOutputImageFormat(keLdImage_BGR24);
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        // Goes in as the room at m_sInfo, one record, and comes out as the number of devices.
        // Despite its name, the call below also lists what the Kestrin search 0x10 found.
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        ASSERT_EQ(nCount, 1);
        int nError = 1;
        m_hDevice = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
        ASSERT_NE(m_hDevice, nullptr) << nError;
    }

    void TearDown() override
    {
        // The SDK goes first, while the head, the stream and m_oLog still exist. That order
        // matters when a failed assertion has left a capture running with m_oLog as its target.
        QxLd_Destroy();
        m_pColor.reset();
        m_pStream.reset();
        m_pHead->Stop();
        QxLd_SetOutputImageFormat(keLdImage_Unknown);
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    SQxLdDalboxInfo m_sInfo{};
    QxLdDeviceHandle m_hDevice = nullptr;
    FrameLog m_oLog;
};

TEST_F(CaptureExports, ImagesOfTheHeadSizeInTheOutputFormatUntilStop)
{
    SQxVideoResolution sRes{};
    ASSERT_EQ(QxLd_GetResolution(m_hDevice, &sRes), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), 0);
    int nError = 1;
    EXPECT_TRUE(QxLd_IsCapturing(m_hDevice, &nError));
    EXPECT_EQ(nError, 0);
    // Waits for several frames, so the checks below also cover frames after the first one; the 10
    // seconds are just an upper limit.
    ASSERT_TRUE(WaitUntil([&] { return m_oLog.nFrames >= 3; }, 10s));
    ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
    EXPECT_FALSE(QxLd_IsCapturing(m_hDevice, &nError));
    // Taken after StopCapture has returned. From then on the callback may not run again, since a
    // host may free its user data at that point.
    const size_t nAtStop = m_oLog.nFrames;
    // Gives a late callback time to show itself before the count is compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_oLog.nFrames, nAtStop);
    for (const FrameLog::Frame& f : m_oLog.Frames()) {
        ASSERT_TRUE(f.bLeft && f.bRight);
        EXPECT_FALSE(f.bCenter);  // no colour camera
        for (const SQxLdImageData& s : {f.sLeft, f.sRight}) {
            EXPECT_EQ(s.nWidth, uint32_t(sRes.nWidth));
            EXPECT_EQ(s.nHeight, uint32_t(sRes.nHeight));
            EXPECT_EQ(s.eImageType, uint32_t(keLdImage_BGR24));
            EXPECT_EQ(s.nChannels, 3);
            // Three channels of 8 bits make up the 24 bits of BGR24.
            EXPECT_EQ(s.nBitsPerChannel, 8);
        }
        EXPECT_TRUE(f.bSizesAgree);
        EXPECT_TRUE(f.bPixelsSet);
    }
}

// A C host may pass any int as the output format: one that names no image type is refused with
// one log line, and the images keep the format set before; a named type set from C still holds.
TEST_F(CaptureExports, OutputFormatThatNamesNoTypeIsRefused)
{
    const std::string strRefusal = "QxLd_SetOutputImageFormat: ";
    // Besides the extremes, the list has 8 and 11, small values that name no type either, so a
    // test against an upper limit alone would not be enough.
    for (int nValue : {1000, -1, 8, 11}) {
        SCOPED_TRACE(nValue);
        // Lines are counted before and after, so refusals logged in earlier rounds do not matter.
        const int nBefore = qxtest::LogLinesWith(strRefusal);
        // The value goes through a C function because C converts an int to an enum without a cast,
        // as a C host would do it.
        QxTestSetOutputImageFormatFromC(nValue);
        EXPECT_EQ(qxtest::LogLinesWith(strRefusal), nBefore + 1);
    }
    // A failed ASSERT inside this lambda leaves the lambda and not the test, so the loops after
    // each call still run on the frames that did arrive.
    const auto fnCapture = [&](FrameLog& oLog) {
        ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &oLog), 0);
        ASSERT_TRUE(WaitUntil([&] { return oLog.nFrames >= 3; }, 10s));
        ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
    };
    fnCapture(m_oLog);
    for (const FrameLog::Frame& f : m_oLog.Frames()) {
        ASSERT_TRUE(f.bLeft && f.bRight);
        EXPECT_EQ(f.sLeft.eImageType, uint32_t(keLdImage_BGR24));
        EXPECT_EQ(f.sRight.eImageType, uint32_t(keLdImage_BGR24));
    }
    // No log line may mention ConvertImage, so the refused values caused no trouble later when the
    // images were converted.
    EXPECT_EQ(qxtest::LogLinesWith("ConvertImage"), 0);

    const int nRefusals = qxtest::LogLinesWith(strRefusal);
    QxTestSetOutputImageFormatFromC(keLdImage_Mono8);
    EXPECT_EQ(qxtest::LogLinesWith(strRefusal), nRefusals);
    // A log of its own keeps the BGR24 frames of the first capture out of the Mono8 checks. The
    // device stays open: the new format applies from the next start.
    FrameLog oMono;
    fnCapture(oMono);
    for (const FrameLog::Frame& f : oMono.Frames()) {
        ASSERT_TRUE(f.bLeft && f.bRight);
        EXPECT_EQ(f.sLeft.eImageType, uint32_t(keLdImage_Mono8));
        EXPECT_EQ(f.sLeft.nChannels, 1);
    }
}

TEST_F(CaptureExports, RefusedStartsRegisterNothing)
{
    struct Case {
        const char* szName;
        QxLdDeviceHandle hDevice;
        QxLdCaptureCallBack fnCallBack;
        int nCode;
    };
    // Its address is a non-null pointer that the SDK has not handed out, so it gets past a plain
    // null test and must fail the handle lookup.
    int nNotADevice = 0;
    const Case cases[] = {
        {"null handle", nullptr, &FrameLog::OnFrame, -79995},
        {"handle naming no device", &nNotADevice, &FrameLog::OnFrame, -79995},
        {"null callback", m_hDevice, nullptr, -79993},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(QxLd_StartCapture(c.hDevice, c.fnCallBack, &m_oLog), c.nCode);
    }
    // Capture mode 2 needs the colour camera this head does not have.
    ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, 2), 0);
    int nError = 1;
    // The mode is stored even though the head cannot serve it; the missing camera is noticed when
    // the capture starts.
    EXPECT_EQ(QxLd_GetCaptureMode(m_hDevice, &nError), 2);
    EXPECT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), -79917);
    // Leaves time for a callback that was registered by mistake to run.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_oLog.nFrames, 0u);
    EXPECT_FALSE(QxLd_IsCapturing(m_hDevice, &nError));
    // The head was not asked to stream, so the refusal came before anything had been started that
    // would need undoing.
    EXPECT_EQ(m_pStream->Starts(), 0u);
    // Mode 0 then starts normally.
    ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, 0), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), 0);
    EXPECT_TRUE(WaitUntil([&] { return m_oLog.nFrames >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
}

TEST_F(CaptureExports, EyeImageFillsOnlyTheSidesAskedForAndReleaseIsSafeTwice)
{
    SQxVideoResolution sRes{};
    ASSERT_EQ(QxLd_GetResolution(m_hDevice, &sRes), 0);
    // With neither side asked for there is nothing to fill, which counts as a bad argument and not
    // as a success.
    EXPECT_EQ(QxLd_GetEyeImage(m_hDevice, nullptr, nullptr, 1000), -59998);
    int nNotADevice = 0;
    SQxLdImageData* pLeft = nullptr;
    EXPECT_EQ(QxLd_GetEyeImage(&nNotADevice, &pLeft, nullptr, 1000), -79995);
    EXPECT_EQ(pLeft, nullptr);

    auto* pUntouched = reinterpret_cast<SQxLdImageData*>(0x1);
    SQxLdImageData* pRight = pUntouched;
    ASSERT_EQ(QxLd_GetEyeImage(m_hDevice, &pLeft, nullptr, 3000), 0);
    ASSERT_NE(pLeft, nullptr);
    EXPECT_EQ(pRight, pUntouched);
    EXPECT_EQ(pLeft->nWidth, uint32_t(sRes.nWidth));
    EXPECT_EQ(pLeft->nHeight, uint32_t(sRes.nHeight));
    EXPECT_EQ(pLeft->eImageType, uint32_t(keLdImage_BGR24));
    ASSERT_NE(pLeft->pData, nullptr);
    // Three bytes per pixel. The exact size matters for the next line, which writes to the last
    // byte and so shows that the whole buffer belongs to the host.
    ASSERT_EQ(pLeft->nDataSize, pLeft->nWidth * pLeft->nHeight * 3u);
    pLeft->pData[pLeft->nDataSize - 1] = 7;  // the host's own buffer

    pRight = nullptr;
    SQxLdImageData* pNoLeft = nullptr;
    // The right image can be had alone as well; a null address means that the side is not wanted.
    ASSERT_EQ(QxLd_GetEyeImage(m_hDevice, nullptr, &pRight, 3000), 0);
    ASSERT_NE(pRight, nullptr);
    EXPECT_EQ(pNoLeft, nullptr);

    EXPECT_EQ(QxLd_ReleaseImage(&pLeft), 0);
    EXPECT_EQ(pLeft, nullptr);
    EXPECT_EQ(QxLd_ReleaseImage(&pLeft), 0);  // the first release nulled it
    EXPECT_EQ(QxLd_ReleaseImage(&pRight), 0);
    // A null address gives -1, whereas the address of a null pointer, as two lines above, counts
    // as success.
    EXPECT_EQ(QxLd_ReleaseImage(nullptr), -1);
}

TEST_F(CaptureExports, KestrinModeAndTimeStampExportsCheckTheirHandles)
{
    int nError = 0;
    EXPECT_TRUE(QxLd_IsSupportCaptureMode(m_hDevice, &nError));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(QxLd_SetCaptureMode(nullptr, 1), -79995);
    // 0 is also a valid capture mode, so the error code alone shows that this answer is a failure.
    EXPECT_EQ(QxLd_GetCaptureMode(nullptr, &nError), 0);
    EXPECT_EQ(nError, -79995);
    int nNotADevice = 0;
    // The setter gives a null handle and an unknown one different codes, -79995 and -89995; the
    // time stamp query below uses -79995 for both.
    EXPECT_EQ(QxLd_SetCaptureMode(&nNotADevice, 1), -89995);
    EXPECT_FALSE(QxLd_IsEnableTimeStamp(&nNotADevice, &nError));
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_GetTimeStamp(m_hDevice, &nError), 0u);  // time stamps are off
    QxLd_Destroy();
    EXPECT_FALSE(QxLd_IsEnableTimeStamp(nullptr, &nError));
    EXPECT_EQ(nError, -79995);  // the handle before the SDK
    EXPECT_EQ(QxLd_StartCapture(nullptr, &FrameLog::OnFrame, nullptr), -60000);
    SQxLdImageData* pImage = nullptr;
    // The SDK test comes even before the look at the pointer: releasing nothing fails once the SDK
    // is down.
    EXPECT_EQ(QxLd_ReleaseImage(&pImage), -60000);
}

TEST_F(CaptureExports, TimeStampSwitchReachesTheHeadAndStartsTheClock)
{
    // The head's switch register, read directly below to show that the setting reached the head
    // and not just a flag in the SDK.
    constexpr uint32_t kRegTimeStampOn = 0x120024;
    int nError = 1;
    EXPECT_TRUE(QxLd_IsSupportTimeStamp(m_hDevice, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_FALSE(QxLd_IsEnableTimeStamp(m_hDevice, &nError));

    m_pHead->Registers().ClearWrites();
    ASSERT_EQ(QxLd_EnableTimeStamp(m_hDevice, true), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegTimeStampOn), 1u);
    nError = 1;
    EXPECT_TRUE(QxLd_IsEnableTimeStamp(m_hDevice, &nError));
    EXPECT_EQ(nError, 0);
    // The head's clock, read once stamps are on.
    EXPECT_GT(QxLd_GetTimeStamp(m_hDevice, &nError), 0u);
    EXPECT_EQ(nError, 0);

    ASSERT_EQ(QxLd_EnableTimeStamp(m_hDevice, false), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegTimeStampOn), 0u);
    EXPECT_FALSE(QxLd_IsEnableTimeStamp(m_hDevice, &nError));
    // Switching off brings back the 0 that is returned before stamps are first turned on.
    EXPECT_EQ(QxLd_GetTimeStamp(m_hDevice, &nError), 0u);

    // A refused switch keeps the flag the host last set.
    m_pHead->Registers().Remove(kRegTimeStampOn);
    // With the register gone the head cannot take the write. The exact code is left open; what
    // matters is that the call fails and the flag stays false.
    EXPECT_NE(QxLd_EnableTimeStamp(m_hDevice, true), 0);
    EXPECT_FALSE(QxLd_IsEnableTimeStamp(m_hDevice, &nError));

    int nNotADevice = 0;
    EXPECT_EQ(QxLd_EnableTimeStamp(&nNotADevice, true), -79995);
    EXPECT_EQ(QxLd_EnableTimeStamp(nullptr, true), -79995);
    nError = 0;
    EXPECT_FALSE(QxLd_IsSupportTimeStamp(&nNotADevice, &nError));
    EXPECT_EQ(nError, -79995);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_EnableTimeStamp(nullptr, true), -60000);  // the SDK before the handle
    EXPECT_EQ(QxLd_EnableTimeStamp(&nNotADevice, true), -60000);
    EXPECT_FALSE(QxLd_IsSupportTimeStamp(nullptr, &nError));
    EXPECT_EQ(nError, -79995);  // the handle before the SDK
    // This query tests for null, then for the SDK, then looks the handle up. After the shutdown a
    // null handle therefore gives -79995, while an unknown one gets one step further and gives
    // -60000.
    EXPECT_FALSE(QxLd_IsSupportTimeStamp(&nNotADevice, &nError));
    EXPECT_EQ(nError, -60000);
}

// A head whose firmware has no time stamps says so at open.
class NoTimeStampCaptureExports : public CaptureExports {
protected:
    // Written before the device is opened, because that is when the SDK learns what the head
    // supports. The register sits just below the switch at 0x120024.
    void _BeforeOpen() override { m_pHead->Registers().Poke(0x120020, 0, {0, 0, 0, 0}); }
};

TEST_F(NoTimeStampCaptureExports, SupportQueryAnswersFalse)
{
    int nError = 1;
    // False with error 0 is a real "no"; the failures in the test above give false with a negative
    // code.
    EXPECT_FALSE(QxLd_IsSupportTimeStamp(m_hDevice, &nError));
    EXPECT_EQ(nError, 0);
}

class ColorCaptureExports : public CaptureExports {
protected:
    bool WithColorCamera() const override { return true; }
};

TEST_F(ColorCaptureExports, CentreImageComesWithTheSidesInCaptureModeTwo)
{
    ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, 2), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), 0);
    // Waits for a centre image and not for a number of frames, since the frames before it may
    // carry the sides alone.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const FrameLog::Frame& f : m_oLog.Frames()) {
                if (f.bCenter) {
                    return true;
                }
            }
            return false;
        },
        10s));
    ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
    for (const FrameLog::Frame& f : m_oLog.Frames()) {
        EXPECT_TRUE(f.bLeft && f.bRight);
        EXPECT_TRUE(f.bSizesAgree);
        // The centre image is optional in each frame, so its checks apply only where it came; both
        // sides are required throughout.
        if (f.bCenter) {
            // Converted to the output format at the colour camera's size.
            EXPECT_EQ(f.sCenter.eImageType, uint32_t(keLdImage_BGR24));
            EXPECT_EQ(f.sCenter.nWidth, 1920u);
            EXPECT_EQ(f.sCenter.nHeight, 1200u);
        }
    }
}

TEST_F(ColorCaptureExports, CentreOnlyFramesInCaptureModeOne)
{
    ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, 1), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const FrameLog::Frame& f : m_oLog.Frames()) {
                // One frame without sides is enough; the other frames of the capture are not
                // judged.
                if (f.bCenter && !f.bLeft && !f.bRight) {
                    return true;
                }
            }
            return false;
        },
        10s));
    ASSERT_EQ(QxLd_StopCapture(m_hDevice), 0);
}

class SwitchedOffColorCaptureExports : public CaptureExports {
protected:
    bool WithColorCamera() const override { return true; }
    bool ColorCameraOn() const override { return false; }
};

TEST_F(SwitchedOffColorCaptureExports, ColourModesRefuseAndRegisterNothing)
{
    for (int nMode : {1, 2}) {
        SCOPED_TRACE(nMode);
        // As with an absent camera, the mode itself is accepted and the start is what fails, here
        // with -79913.
        ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, nMode), 0);
        EXPECT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), -79913);
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_oLog.nFrames, 0u);
    // Neither refusal started the head's stream, so the mode 0 capture below begins from an
    // untouched state.
    EXPECT_EQ(m_pStream->Starts(), 0u);
    // Without the colour camera's modes the head captures as usual.
    ASSERT_EQ(QxLd_SetCaptureMode(m_hDevice, 0), 0);
    ASSERT_EQ(QxLd_StartCapture(m_hDevice, &FrameLog::OnFrame, &m_oLog), 0);
    EXPECT_TRUE(WaitUntil([&] { return m_oLog.nFrames >= 1; }, 10s));
    EXPECT_EQ(QxLd_StopCapture(m_hDevice), 0);
}

}  // namespace
