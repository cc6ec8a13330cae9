// The colour-mark adapter and tool against the fake colour-mark module (loaded for a device of
// the fake Corvane library) and the fake device's disc scene.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capture/algo_factory.h"
#include "capture/sibling_capture_fixture.h"
#include "detect/corvane_color_mark_result.h"
#include "fakes/fake_color_mark_module.h"
#include "fakes/fake_disc_scene.h"
#include "kernel/files_utils.h"
#include "kernel/mem_block.h"
#include "tools/colormark/corvane_color_mark_algo.h"

namespace qxcolormark {

// A scripted object: id, 3D position, left rectangle (the right one 40 pixels to the left).
inline SQxFakeMark Mark(int32_t nId, double x, double y = 0, double z = 500, int32_t l = 100, int32_t t = 100)
{
    SQxFakeMark m{};
    m.nId = nId;
    const int32_t arrL[4] = {l, l + 20, t, t + 20};
    const int32_t arrR[4] = {l - 40, l - 20, t, t + 20};
    std::memcpy(m.arrLeftRect, arrL, sizeof(arrL));
    std::memcpy(m.arrRightRect, arrR, sizeof(arrR));
    m.dLeftU = l + 10.5;
    m.dLeftV = t + 10.5;
    m.dRightU = l - 29.5;
    m.dRightV = t + 10.5;
    m.dX = x;
    m.dY = y;
    m.dZ = z;
    return m;
}

inline SQxFakeMarkAnswer Answer(std::vector<SQxFakeMark> vetMarks, double dHue = 0, int32_t nErr = 0)
{
    SQxFakeMarkAnswer a{};
    a.nErrCode = nErr;
    a.dHue = dHue;
    a.nCount = static_cast<int32_t>(vetMarks.size());
    for (size_t i = 0; i < vetMarks.size() && i < static_cast<size_t>(kFakeMarkMax); ++i) {
        a.arrMarks[i] = vetMarks[i];
    }
    return a;
}

// One surface of the given format, every byte nFill.
inline QxRef<IQxSurface> Surface(uint32_t w, uint32_t h, uint32_t eFormat = keLdImage_BGR24, uint8_t nFill = 7)
{
    QxRef<IQxMemBlock> block;
    QxRef<IQxSurface> surface;
    const uint32_t nSize = w * h * QxImageTypeChannels(eFormat);
    if (QxCreateCustomMemBlock(nSize, block.Out()) &&
        QxCreateBlockSurface(block.Get(), 0, SQxSurfaceDesc{w, h, 0, eFormat, 0, 0}, surface.Out())) {
        SQxSurfaceLock s{};
        if (surface->Lock(&s)) {
            std::memset(s.pData, nFill, s.nDataSize);
            surface->Unlock();
        }
    }
    return surface;
}

inline std::vector<SQxLdColorMarkResult> Marks(IQxDetectColorMarkResult* pIResult)
{
    int32_t n = 0;
    const SQxLdColorMarkResult* p = pIResult->GetColorMarkResult(&n);
    return n > 0 ? std::vector<SQxLdColorMarkResult>(p, p + n) : std::vector<SQxLdColorMarkResult>();
}

inline std::string ReadText(const std::string& strPath)
{
    std::ifstream f(strPath);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class ColorMarkTest : public qxtest::SiblingCaptureTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        MakeCorvane();
        ASSERT_TRUE(QxGetEyeAlgoFactory(m_pFactory.Out()));
        ASSERT_EQ(m_pFactory->LoadAlgoModule(1, m_oDevice.Get()), 0);
        Hook<FnFakeMarkReset>("fakeMarkReset")();
    }
    void TearDown() override
    {
        if (auto fn = Hook<FnFakeMarkReset>("fakeMarkReset")) {
            fn();
        }
        m_pFactory.Reset();
        SiblingCaptureTest::TearDown();
    }

    template <typename Fn>
    static Fn Hook(const char* szName)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/libAlgoColorMark.so";
        void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) {
            return nullptr;
        }
        Fn fn = reinterpret_cast<Fn>(dlsym(h, szName));
        dlclose(h);
        return fn;
    }
    static void Queue(const SQxFakeMarkAnswer& a) { Hook<FnFakeMarkQueueAnswer>("fakeMarkQueueAnswer")(&a); }
    static int Calls() { return Hook<FnFakeMarkGetInt>("fakeMarkCalls")(); }
    static SQxFakeMarkCall Call(int i)
    {
        SQxFakeMarkCall c{};
        EXPECT_EQ(Hook<FnFakeMarkCallAt>("fakeMarkCallAt")(i, &c), 0) << "call " << i;
        return c;
    }
    static SQxFakeMarkCall LastCall() { return Call(Calls() - 1); }
    static void SetScene(bool b) { Hook<FnFakeMarkSetInt>("fakeMarkSetScene")(b ? 1 : 0); }
    static void SetDelay(int nMs) { Hook<FnFakeMarkSetInt>("fakeMarkSetDelayMs")(nMs); }
    static int LiveLists() { return Hook<FnFakeMarkGetInt>("fakeMarkLiveLists")(); }

    // An adapter over the scene's Q matrix at 640 x 480 with full-image ROIs.
    QxRef<CQxCorvaneColorMarkAlgo> MakeAlgo()
    {
        double q[16];
        qxscene::QMatrix(qxscene::DefaultScene(), q);
        IQxEyeAlgo* pIAlgo = nullptr;
        EXPECT_TRUE(QxCreateCorvaneColorMarkAlgo(q, &pIAlgo));
        QxRef<CQxCorvaneColorMarkAlgo> algo(dynamic_cast<CQxCorvaneColorMarkAlgo*>(pIAlgo));
        EXPECT_TRUE(algo);
        return algo;
    }

    // One extraction on a colour pair; the result (null on failure).
    QxRef<IQxDetectColorMarkResult> Run(CQxCorvaneColorMarkAlgo* pAlgo, int* pnRet = nullptr)
    {
        QxRef<IQxDetectColorMarkResult> result;
        const int nRet = pAlgo->DetectColorMark(m_oLeft.Get(), m_oRight.Get(), result.Out());
        if (pnRet != nullptr) {
            *pnRet = nRet;
        } else {
            EXPECT_EQ(nRet, 0);
        }
        return result;
    }

    static void WriteProfile(const std::string& strText)
    {
        std::ofstream("ColorMarkProfile.ini") << strText;
    }

    QxRef<IQxEyeAlgoFactory> m_pFactory;
    QxRef<IQxSurface> m_oLeft = Surface(640, 480);
    QxRef<IQxSurface> m_oRight = Surface(640, 480);
    const SQxLdROIRect m_rcImage{0, 640, 0, 480};
};

}  // namespace qxcolormark
