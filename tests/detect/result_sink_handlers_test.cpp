// The result sink's handlers of the tools other than the laser line, fed with results that
// hold set data: each callback receives its records and images, results of the wrong
// interface or sinks without that callback call nothing, the logistics parcel state is
// followed across frames, and the 3D objects reach the host as copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_tool_results.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "sdk/trellon_device_sink.h"
#include "support/log_capture.h"

namespace {

using namespace qxfake;

struct Image {
    bool bPresent = false;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
};

// Null becomes the absent Image, so a test can tell a missing picture from one of size zero.
Image Take(const SQxLdImageData* p) { return p == nullptr ? Image{} : Image{true, p->nWidth, p->nHeight}; }

// One call of any callback, copied while it ran.
struct Call {
    Call() = default;
    explicit Call(const char* szKind, const void* p1 = nullptr, const void* p2 = nullptr)
        : strKind(szKind), pFirst(p1), pSecond(p2)
    {
    }

    std::string strKind;
    // Kept to compare addresses with the result's arrays; nothing is read through these pointers
    // later.
    const void* pFirst = nullptr;
    const void* pSecond = nullptr;
    uint32_t nCount = 0;
    int32_t nState = 0;
    Image sLeft;
    Image sRight;
    SQxLdResultList sLists[3] = {};
    SQxLdDivRebarBlockData sBlock{};
    SQxLdLogisticsResultData sLogistics{};
    Image sLogisticsImage;
    // These are shallow copies: the pointers inside may be dead once the callback has returned.
    // Tests only compare them, and take the contents from the value lists below.
    std::vector<SQxLd3DObjectResult> vet3DObjects;
    std::vector<SQxLd2DObjectResult> vet2DObjects;
    // Contents of the objects' copies: every value of object i's lists in order.
    std::vector<std::vector<double>> vet3DValues;
    std::vector<std::vector<int64_t>> vet2DValues;
};

// pUser is the fixture's m_vetCalls, which Sink passes to every sink it builds.
std::vector<Call>& Calls(void* pUser) { return *static_cast<std::vector<Call>*>(pUser); }

void OnAggregate(int32_t nState, const SQxLd3DPosition* p, uint32_t n, void* pUser)
{
    Call c{"aggregate", p};
    c.nCount = n;
    c.nState = nState;
    Calls(pUser).push_back(c);
}

// One count covers both arrays, so with lists of different lengths it has to be the shorter one.
void OnCircle(const SQxLd3DCircleObjectResult* p3D, const SQxLd2DCircleObjectResult* p2D, uint32_t n,
              const SQxLdImageData* pLeft, const SQxLdImageData* pRight, void* pUser)
{
    Call c{"circle", p3D, p2D};
    c.nCount = n;
    c.sLeft = Take(pLeft);
    c.sRight = Take(pRight);
    Calls(pUser).push_back(c);
}

void OnColorMark(const SQxLdColorMarkResult* p, uint32_t n, const SQxLdImageData* pLeft,
                 const SQxLdImageData* pRight, void* pUser)
{
    Call c{"colour mark", p};
    c.nCount = n;
    c.sLeft = Take(pLeft);
    c.sRight = Take(pRight);
    Calls(pUser).push_back(c);
}

void OnDivRebar(const SQxLdDivRebarBlockData* p, void* pUser)
{
    Call c{"div rebar"};
    // Copies the block's descriptor; its data pointer still refers to the lines held by the
    // result.
    c.sBlock = *p;
    Calls(pUser).push_back(c);
}

void OnGrains(const SQxLdResultList* pLaser, const SQxLdResultList* pProc, int32_t nState,
              const SQxLdResultList* pGrains, void* pUser)
{
    Call c{"grains"};
    // The three lists are dereferenced without a test, so the sink has to pass a descriptor for
    // each of them, also for an empty list.
    c.sLists[0] = *pLaser;
    c.sLists[1] = *pProc;
    c.sLists[2] = *pGrains;
    c.nState = nState;
    Calls(pUser).push_back(c);
}

void OnCircleMark(const SQxCircleMarkPosInfo* p, uint32_t n, void* pUser)
{
    Call c{"circle mark", p};
    c.nCount = n;
    Calls(pUser).push_back(c);
}

// Flattens each object in a fixed order (grab point, points, edges, panels), so that a test can
// compare a single list of numbers. All reading through the pointers happens here, while the
// arrays handed to the callback are alive.
void On3DObject(const SQxLd3DObjectResult* p3D, const SQxLd2DObjectResult* p2D, uint32_t n, void* pUser)
{
    Call c{"3d object", p3D, p2D};
    c.nCount = n;
    for (uint32_t i = 0; i < n; ++i) {
        const SQxLd3DObjectResult& o = p3D[i];
        c.vet3DObjects.push_back(o);
        std::vector<double> vet;
        // An absent grab point adds no numbers, so an object without this part yields an empty
        // list and not a row of zeros.
        if (o.pGrabPoint != nullptr) {
            vet.insert(vet.end(), {o.pGrabPoint->dX, o.pGrabPoint->dY, o.pGrabPoint->dZ});
        }
        for (uint32_t k = 0; k < o.nPointCount; ++k) {
            vet.insert(vet.end(), {o.pPoints[k].dX, o.pPoints[k].dY, o.pPoints[k].dZ});
        }
        for (uint32_t k = 0; k < o.nEdgeCount; ++k) {
            vet.push_back(static_cast<double>(o.pEdges[k]));
        }
        for (uint32_t k = 0; k < o.nPanelCount; ++k) {
            // The separator comes before each panel, which keeps an empty one visible: {1, 2, 3},
            // {}, {4} becomes -1, 1, 2, 3, -1, -1, 4.
            vet.push_back(-1.0);  // panel separator
            for (uint32_t j = 0; j < o.pPanels[k].nCount; ++j) {
                vet.push_back(o.pPanels[k].pData[j]);
            }
        }
        c.vet3DValues.push_back(vet);

        const SQxLd2DObjectResult& t = p2D[i];
        c.vet2DObjects.push_back(t);
        std::vector<int64_t> vet2;
        // The left pointer stands for the pair: the right one has to be set whenever the left is.
        if (t.pLeftGrabPoint != nullptr) {
            vet2.insert(vet2.end(), {t.pLeftGrabPoint->nX, t.pLeftGrabPoint->nY, t.pRightGrabPoint->nX,
                                     t.pRightGrabPoint->nY});
        }
        for (uint32_t k = 0; k < t.nPointCount; ++k) {
            // The left and right point of one index are written side by side, so a wrong pairing
            // changes the list. Both arrays must hold nPointCount entries.
            vet2.insert(vet2.end(),
                        {t.pLeftPoints[k].nX, t.pLeftPoints[k].nY, t.pRightPoints[k].nX, t.pRightPoints[k].nY});
        }
        for (uint32_t k = 0; k < t.nEdgeCount; ++k) {
            vet2.push_back(static_cast<int64_t>(t.pEdges[k]));
        }
        for (uint32_t k = 0; k < t.nPanelCount; ++k) {
            vet2.push_back(-1);
            for (uint32_t j = 0; j < t.pPanels[k].nCount; ++j) {
                vet2.push_back(t.pPanels[k].pData[j]);
            }
        }
        c.vet2DValues.push_back(vet2);
    }
    Calls(pUser).push_back(c);
}

void OnLogistics(int32_t nState, const SQxLdLogisticsResultData* p, void* pUser)
{
    Call c{"logistics"};
    c.nState = nState;
    c.sLogistics = *p;
    // The image's size is taken now, during the callback; the pImage pointer copied with the
    // record is not followed later.
    c.sLogisticsImage = Take(p->pImage);
    Calls(pUser).push_back(c);
}

void OnLaser(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
             const SQxLdImageData*, const SQxLdImageData*, void* pUser)
{
    Calls(pUser).push_back(Call{"laser"});
}

void OnLaserEx(int32_t, const void*, void* pUser) { Calls(pUser).push_back(Call{"laser ex"}); }

// Both sizes differ from the surfaces made in SetUp (16 x 12 and 20 x 10) and from each other, so
// the size seen in a callback shows which of them the sink applied.
const SQxVideoResolution kCurRes{8, 6};
const SQxVideoResolution kRGBCurRes{10, 5};

class SinkHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Grey output: every image is resized to the sink's sizes.
        QxGlobalSetting::SetOutputImageFormat(keLdImage_Mono8);
        m_pILeft = MakeSurface(16, 12, 0);
        m_pIRight = MakeSurface(16, 12, 0);
        // The tag must come out again as nImageTag in the logistics test with a colour image.
        m_pIColor = MakeSurface(20, 10, 0xABCD);
    }
    void TearDown() override
    {
        SafeRelease(&m_pILeft);
        SafeRelease(&m_pIRight);
        SafeRelease(&m_pIColor);
        // The format is a global setting, so it is put back for tests that run later in the same
        // process.
        QxGlobalSetting::SetOutputImageFormat(0);
    }

    static IQxSurface* MakeSurface(uint32_t nWidth, uint32_t nHeight, uint32_t nTag)
    {
        std::vector<uint8_t> vet(nWidth * nHeight, 0x40);
        SQxLdImageData sImage{};
        sImage.pData = vet.data();
        // One channel of 8 bits makes the data size width times height.
        sImage.nDataSize = static_cast<uint32_t>(vet.size());
        sImage.nWidth = nWidth;
        sImage.nHeight = nHeight;
        sImage.eImageType = keLdImage_Mono8;
        sImage.nBitsPerChannel = 8;
        sImage.nChannels = 1;
        IQxSurface* pISurface = nullptr;
        EXPECT_EQ(QxImageConvertUtils::LdImage2Surface(&sImage, nullptr, &pISurface), 0);
        // EXPECT_EQ lets the function go on after a failed conversion, hence the null check. The
        // caller owns the returned surface, and TearDown releases it.
        if (pISurface != nullptr) {
            pISurface->SetTag(0, nTag);
        }
        return pISurface;
    }

    // The callback's type is all that sets one sink apart from another here. Each call builds a
    // new sink, so a test that needs state to last over several frames has to keep the sink in a
    // variable.
    template <class CallBack>
    QxRef<CQxTrellonDeviceSink> Sink(CallBack pfn)
    {
        return QxRef<CQxTrellonDeviceSink>(new CQxTrellonDeviceSink(pfn, &m_vetCalls, kCurRes, kRGBCurRes, nullptr));
    }

    // One call recorded, of that kind.
    const Call& Only(const char* szKind)
    {
        EXPECT_EQ(m_vetCalls.size(), 1u);
        static const Call kNone{};
        // ASSERT cannot be used in a function that returns a value. After a wrong number of calls
        // the test gets an empty call and goes on to report its own mismatches.
        if (m_vetCalls.size() != 1) {
            return kNone;
        }
        EXPECT_EQ(m_vetCalls[0].strKind, szKind);
        // The reference points into m_vetCalls and ends with the next clear or the next recorded
        // call, so tests call Only again after clearing.
        return m_vetCalls[0];
    }

    IQxSurface* m_pILeft = nullptr;
    IQxSurface* m_pIRight = nullptr;
    IQxSurface* m_pIColor = nullptr;
    std::vector<Call> m_vetCalls;
};

TEST_F(SinkHandlersTest, AggregateHandsOverItsPointsAndWorkState)
{
    QxRef<CAggregateResult> result(new CAggregateResult);
    result->m_nWorkState = 3;
    // The sink is a temporary that the test lets go at the end of this statement, so the callback
    // is expected to run inside OnDetectResult.
    Sink(&OnAggregate)->OnDetectResult(result.Get());
    const Call& c = Only("aggregate");
    // The same address shows that the points are handed over in place, without a copy.
    EXPECT_EQ(c.pFirst, result->m_vetPoints.data());
    EXPECT_EQ(c.nCount, 2u);
    EXPECT_EQ(c.nState, 3);
}

TEST_F(SinkHandlersTest, CircleAndColourMarkHandOverTheirRecordsAndImagesAtTheSinkSize)
{
    QxRef<CCircleResult> circle(new CCircleResult);
    circle->SetSurfaces(m_pILeft, m_pIRight);
    Sink(&OnCircle)->OnDetectResult(circle.Get());
    const Call& c = Only("circle");
    EXPECT_EQ(c.pFirst, circle->m_vet3D.data());
    EXPECT_EQ(c.pSecond, circle->m_vet2D.data());
    EXPECT_EQ(c.nCount, 3u);
    for (const Image& i : {c.sLeft, c.sRight}) {
        EXPECT_TRUE(i.bPresent);
        EXPECT_EQ(i.nWidth, 8u);
        EXPECT_EQ(i.nHeight, 6u);
    }

    // c refers to the call removed here and must not be used below this line.
    m_vetCalls.clear();
    QxRef<CColorMarkResult> marks(new CColorMarkResult);
    marks->SetSurfaces(m_pILeft, m_pIRight);
    Sink(&OnColorMark)->OnDetectResult(marks.Get());
    const Call& m = Only("colour mark");
    EXPECT_EQ(m.pFirst, marks->m_vetMarks.data());
    EXPECT_EQ(m.nCount, 2u);
    EXPECT_EQ(m.sLeft.nWidth, 8u);
    EXPECT_EQ(m.sRight.nHeight, 6u);
}

TEST_F(SinkHandlersTest, CircleWithoutRightSurfaceHandsOverTheLeftImageOnly)
{
    QxRef<CCircleResult> circle(new CCircleResult);
    circle->SetSurfaces(m_pILeft, nullptr);
    Sink(&OnCircle)->OnDetectResult(circle.Get());
    const Call& c = Only("circle");
    EXPECT_TRUE(c.sLeft.bPresent);
    EXPECT_FALSE(c.sRight.bPresent);
    EXPECT_EQ(c.nCount, 3u);
}

TEST_F(SinkHandlersTest, CircleWithoutImagesAndListsOfDifferentLengthsHandsOverTheShorterCount)
{
    QxRef<CCircleResult> circle(new CCircleResult);
    // With both lists untouched the count is 3. Shortening the 2D list to 2 must bring the common
    // count down to 2, or the host would read past its end.
    circle->m_n2DCount = 2;
    Sink(&OnCircle)->OnDetectResult(circle.Get());
    const Call& c = Only("circle");
    EXPECT_EQ(c.nCount, 2u);
    EXPECT_FALSE(c.sLeft.bPresent);
    EXPECT_FALSE(c.sRight.bPresent);
}

TEST_F(SinkHandlersTest, DivRebarGrainsAndCircleMarksHandOverTheResultsArrays)
{
    QxRef<CDivRebarResult> rebar(new CDivRebarResult);
    Sink(&OnDivRebar)->OnDetectResult(rebar.Get());
    const Call& r = Only("div rebar");
    EXPECT_EQ(r.sBlock.nReserved, 0);
    EXPECT_EQ(r.sBlock.pBlockData, rebar->m_vetLines.data());
    EXPECT_EQ(r.sBlock.nBlockCount, 4);

    m_vetCalls.clear();
    QxRef<CGrainsResult> grains(new CGrainsResult);
    Sink(&OnGrains)->OnDetectResult(grains.Get());
    const Call& g = Only("grains");
    EXPECT_EQ(g.sLists[0].pData, grains->m_vetLaser.data());
    EXPECT_EQ(g.sLists[0].nCount, 5);
    EXPECT_EQ(g.sLists[1].pData, grains->m_vetProc.data());
    EXPECT_EQ(g.sLists[1].nCount, 3);
    EXPECT_EQ(g.sLists[2].pData, grains->m_vetGrains.data());
    EXPECT_EQ(g.sLists[2].nCount, 2);
    EXPECT_EQ(g.nState, 2);

    // Types 18 and 19 both lead to the circle mark callback, with the same array and count.
    for (int32_t nType : {18, 19}) {
        SCOPED_TRACE(nType);
        m_vetCalls.clear();
        QxRef<CInfraredMarkResult> marks(new CInfraredMarkResult);
        marks->m_nType = nType;
        Sink(&OnCircleMark)->OnDetectResult(marks.Get());
        const Call& m = Only("circle mark");
        EXPECT_EQ(m.pFirst, marks->m_vetMarks.data());
        EXPECT_EQ(m.nCount, 2u);
    }
}

// Taken as unsigned, -1 would be 4294967295, and a host looping over it would run far past the
// array. The callback still runs, with a count of 0.
TEST_F(SinkHandlersTest, NegativeCountsReachTheHostAsZero)
{
    QxRef<CGrainsResult> grains(new CGrainsResult);
    grains->m_nLaser = -1;
    Sink(&OnGrains)->OnDetectResult(grains.Get());
    EXPECT_EQ(Only("grains").sLists[0].nCount, 0);

    m_vetCalls.clear();
    QxRef<CDivRebarResult> rebar(new CDivRebarResult);
    rebar->m_nCount = -5;
    Sink(&OnDivRebar)->OnDetectResult(rebar.Get());
    EXPECT_EQ(Only("div rebar").sBlock.nBlockCount, 0);
}

// Every sink kind against every result kind: only the sink's own callback runs, and only for
// results of its kind that offer its interface.
TEST_F(SinkHandlersTest, EachSinkCallsOnlyItsOwnCallbackForResultsOfItsInterface)
{
    // The table holds functions instead of sinks, so each pair below gets a fresh sink and no
    // parcel state left by a logistics frame reaches the next pair.
    std::vector<std::pair<const char*, std::function<QxRef<CQxTrellonDeviceSink>()>>> sinks = {
        {"aggregate", [&] { return Sink(&OnAggregate); }},   {"circle", [&] { return Sink(&OnCircle); }},
        {"colour mark", [&] { return Sink(&OnColorMark); }}, {"div rebar", [&] { return Sink(&OnDivRebar); }},
        {"grains", [&] { return Sink(&OnGrains); }},         {"circle mark", [&] { return Sink(&OnCircleMark); }},
        {"3d object", [&] { return Sink(&On3DObject); }},    {"logistics", [&] { return Sink(&OnLogistics); }},
        {"laser", [&] { return Sink(&OnLaser); }},           {"laser ex", [&] { return Sink(&OnLaserEx); }},
    };
    QxRef<CLogisticsData> data(new CLogisticsData(2));
    // A result named like a sink is expected to reach that sink's callback. An empty name matches
    // no sink, and the two laser sinks match no result in this table, so those pairs must stay
    // silent.
    std::vector<std::pair<const char*, QxRef<IQxDetectResult>>> results;
    results.emplace_back("aggregate", new CAggregateResult);
    results.emplace_back("circle", new CCircleResult);
    results.emplace_back("colour mark", new CColorMarkResult);
    results.emplace_back("div rebar", new CDivRebarResult);
    results.emplace_back("grains", new CGrainsResult);
    results.emplace_back("circle mark", new CInfraredMarkResult);
    results.emplace_back("3d object", new C3DObjectResult);
    results.emplace_back("logistics", new CLogisticsLaserResult(data.Get()));
    // Kinds whose result lacks the kind's interface.
    for (int32_t nType : {0, 11, 12, 13, 14, 16, 18, 19, 23, 17, 5}) {
        results.emplace_back("", new CKindOnlyResult(nType));
    }
    // A logistics frame that is no laser result.
    results.emplace_back("", new CKindOnlyResult(0, data.Get()));
    // 10 sinks against 20 results make 200 pairs.
    for (auto& [szSink, fnMake] : sinks) {
        for (auto& [szResult, result] : results) {
            SCOPED_TRACE(std::string(szSink) + " sink, " + szResult + " result " +
                         std::to_string(result->GetType()));
            m_vetCalls.clear();
            fnMake()->OnDetectResult(result.Get());
            // Making one side a std::string compares the text; two plain pointers would compare
            // the addresses of the literals.
            if (std::string(szSink) == szResult) {
                Only(szSink);
            } else {
                // The message is evaluated only when the check fails, so m_vetCalls[0] is not read
                // from an empty vector.
                EXPECT_TRUE(m_vetCalls.empty()) << m_vetCalls[0].strKind;
            }
        }
    }
    m_vetCalls.clear();
    // A null result is ignored and must not reach the callback.
    Sink(&OnCircle)->OnDetectResult(nullptr);
    EXPECT_TRUE(m_vetCalls.empty());
}

TEST_F(SinkHandlersTest, ThreeDObjectsReachTheHostAsCopiesAndObjectsWithoutAPartAsZeros)
{
    QxRef<C3DObjectResult> result(new C3DObjectResult);
    // The count is larger than both lists set below, two 3D parts and one 2D part, which is what
    // leaves objects without a part.
    result->m_nCount = 3;
    SQx3DObject3DInfo s3D;
    s3D.sGrabPoint = {1.5, 2.5, 3.5};
    s3D.vetPoint = {{10, 11, 12}, {20, 21, 22}};
    s3D.vetEdge = {7, 9, 11};
    s3D.vetPanel = {{1, 2, 3}, {}, {4}};
    SQx3DObject2DInfo s2D;
    s2D.sLeftGrabPoint = {100, 101};
    s2D.sRightGrabPoint = {90, 91};
    s2D.vetLeftPoint = {{1, 2}, {3, 4}, {5, 6}};
    s2D.vetRightPoint = {{7, 8}, {9, 10}, {11, 12}};
    s2D.vetEdge = {5};
    s2D.vetPanel = {{8, 9}};
    // Object 0 whole, object 1 without a 2D part, object 2 without either.
    result->m_vet3D = {s3D, s3D};
    result->m_vet2D = {s2D};
    // Changes object 1 alone, as the vector holds its own two copies of s3D. The object still
    // counts as filled, but its empty point list must arrive as count 0 with a null pointer.
    result->m_vet3D[1].vetPoint.clear();

    Sink(&On3DObject)->OnDetectResult(result.Get());
    const Call& c = Only("3d object");
    ASSERT_EQ(c.nCount, 3u);
    ASSERT_EQ(c.vet3DObjects.size(), 3u);

    // 3 numbers for the grab point, 6 for two points, 3 edges and 7 for the three panels with
    // their separators: 19 in all.
    const std::vector<double> kWhole3D = {1.5, 2.5, 3.5, 10, 11, 12, 20, 21, 22, 7, 9, 11, -1, 1, 2, 3, -1, -1, 4};
    EXPECT_EQ(c.vet3DValues[0], kWhole3D);
    EXPECT_EQ(c.vet3DObjects[0].bFilled, 1u);
    EXPECT_EQ(c.vet3DObjects[0].nPointCount, 2u);
    EXPECT_EQ(c.vet3DObjects[0].nEdgeCount, 3u);
    EXPECT_EQ(c.vet3DObjects[0].nPanelCount, 3u);
    // Differing addresses prove the copy. The pointers are compared and not followed, since the
    // callback is over.
    EXPECT_NE(static_cast<const void*>(c.vet3DObjects[0].pPoints), result->m_vet3D[0].vetPoint.data());
    EXPECT_NE(static_cast<const void*>(c.vet3DObjects[0].pEdges), result->m_vet3D[0].vetEdge.data());
    EXPECT_EQ(c.vet3DObjects[1].nPointCount, 0u);
    EXPECT_EQ(c.vet3DObjects[1].pPoints, nullptr);
    EXPECT_EQ(c.vet3DObjects[1].bFilled, 1u);

    // After the four grab point numbers the points alternate: left (1, 2), then right (7, 8), then
    // left (3, 4), and so on.
    const std::vector<int64_t> kWhole2D = {100, 101, 90, 91, 1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12, 5, -1, 8, 9};
    EXPECT_EQ(c.vet2DValues[0], kWhole2D);
    EXPECT_EQ(c.vet2DObjects[0].bFilled, 1u);
    EXPECT_EQ(c.vet2DObjects[0].nPointCount, 3u);
    EXPECT_NE(static_cast<const void*>(c.vet2DObjects[0].pLeftPoints), result->m_vet2D[0].vetLeftPoint.data());

    // Compares raw bytes, so counts, pointers and bFilled all have to be zero, not just the fields
    // a test would name.
    const auto fnZero = [](const void* p, size_t n) {
        return std::vector<uint8_t>(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n) ==
               std::vector<uint8_t>(n, 0);
    };
    EXPECT_TRUE(fnZero(&c.vet2DObjects[1], sizeof(SQxLd2DObjectResult)));
    EXPECT_TRUE(fnZero(&c.vet3DObjects[2], sizeof(SQxLd3DObjectResult)));
    EXPECT_TRUE(fnZero(&c.vet2DObjects[2], sizeof(SQxLd2DObjectResult)));
}

TEST_F(SinkHandlersTest, TwoDObjectListsOfDifferentLengthsAreHandedOverWithTheShorterCount)
{
    QxRef<C3DObjectResult> result(new C3DObjectResult);
    result->m_nCount = 1;
    SQx3DObject2DInfo s2D;
    s2D.vetLeftPoint = {{1, 2}, {3, 4}, {5, 6}};
    s2D.vetRightPoint = {{7, 8}};
    result->m_vet2D = {s2D};
    Sink(&On3DObject)->OnDetectResult(result.Get());
    const Call& c = Only("3d object");
    ASSERT_EQ(c.vet2DObjects.size(), 1u);
    EXPECT_EQ(c.vet2DObjects[0].nPointCount, 1u);
    // The four leading zeros are the grab points, which were not set but are still handed over
    // because the 2D part exists. A missing part would add no numbers at all.
    EXPECT_EQ(c.vet2DValues[0], (std::vector<int64_t>{0, 0, 0, 0, 1, 2, 7, 8}));
}

TEST_F(SinkHandlersTest, ThreeDObjectResultWithoutObjectsCallsBackWithEmptyArrays)
{
    // A negative count is treated like zero. The callback still runs, so the host learns of a
    // frame without objects, and it gets null arrays.
    for (int32_t nCount : {0, -2}) {
        SCOPED_TRACE(nCount);
        m_vetCalls.clear();
        QxRef<C3DObjectResult> result(new C3DObjectResult);
        result->m_nCount = nCount;
        Sink(&On3DObject)->OnDetectResult(result.Get());
        const Call& c = Only("3d object");
        EXPECT_EQ(c.nCount, 0u);
        EXPECT_EQ(c.pFirst, nullptr);
        EXPECT_EQ(c.pSecond, nullptr);
    }
}

class LogisticsSinkTest : public SinkHandlersTest {
protected:
    // A frame carrying data of that state through the sink.
    void Feed(CQxTrellonDeviceSink* pSink, IQxLogisticsAdditionData* pIData,
              const std::function<void(CLogisticsLaserResult&)>& fnSet = {})
    {
        // The frame is new for each call, and fnSet changes it before the sink sees it.
        QxRef<CLogisticsLaserResult> frame(new CLogisticsLaserResult(pIData));
        // Calling an empty std::function throws, so the default argument has to be tested first.
        if (fnSet) {
            fnSet(*frame.Get());
        }
        pSink->OnDetectResult(frame.Get());
    }
    // The states used here are 1 for the start of a parcel, 2 for its course and 3 for its end.
    // Tests that need boxes or the addition flag build a CLogisticsData instead.
    static QxRef<IQxLogisticsAdditionData> Data(int nState)
    {
        QxRef<IQxLogisticsAdditionData> data;
        EXPECT_TRUE(QxCreateLogisticsAdditionData(nState, data.Out()));
        return data;
    }
};

TEST_F(LogisticsSinkTest, ASecondParcelStartWithoutEndIsLoggedAndBothFramesReachTheHost)
{
    qxtest::LogCapture log;
    // One sink takes all the frames, because it remembers whether a parcel is still open.
    QxRef<CQxTrellonDeviceSink> sink = Sink(&OnLogistics);
    Feed(sink.Get(), Data(1).Get());
    EXPECT_EQ(log.Count("Error Logistics Obj"), 0);
    Feed(sink.Get(), Data(1).Get());
    ASSERT_EQ(m_vetCalls.size(), 2u);
    EXPECT_EQ(m_vetCalls[0].nState, 1);
    EXPECT_EQ(m_vetCalls[1].nState, 1);
    // The number in the message is how many starts came before this one.
    ASSERT_EQ(log.Count("Error Logistics Obj 1"), 1);
    for (const auto& l : log.Lines()) {
        if (l.strText.find("Error Logistics Obj") != std::string::npos) {
            EXPECT_EQ(l.nLevel, 3);
        }
    }

    // An end closes the parcel: the next start is in order; a further one counts on.
    Feed(sink.Get(), Data(2).Get());
    Feed(sink.Get(), Data(3).Get());
    Feed(sink.Get(), Data(1).Get());
    EXPECT_EQ(log.Count("Error Logistics Obj"), 1);
    // This is the fourth start and three came before it, hence the 3. The third start followed an
    // end, so it logged nothing, but it was counted.
    Feed(sink.Get(), Data(1).Get());
    EXPECT_EQ(log.Count("Error Logistics Obj 3"), 1);
    EXPECT_EQ(m_vetCalls.size(), 6u);
}

TEST_F(LogisticsSinkTest, FrameWithoutPointsOrImageCarriesOnlyTheTravelAndTheFlag)
{
    QxRef<CLogisticsData> data(new CLogisticsData(2, true));
    Feed(Sink(&OnLogistics).Get(), data.Get(), [](CLogisticsLaserResult& f) {
        // The total travel has to arrive. The step, time stamp and encoder value are set to show
        // that they stay out of a frame with neither points nor image.
        f.m_dTotal = 125.5;
        f.m_dStep = 0.5;
        f.m_nTimeStamp = 77;
        f.m_nEncoder = 99;
    });
    const Call& c = Only("logistics");
    EXPECT_EQ(c.nState, 2);
    SQxLdLogisticsResultData sExpected;
    // memcmp also compares padding bytes and every field not named below, so the expected record
    // has to start as all zeros.
    std::memset(&sExpected, 0, sizeof(sExpected));
    sExpected.dTotleStep = 125.5;
    sExpected.bAdditionFlag = true;
    EXPECT_EQ(std::memcmp(&c.sLogistics, &sExpected, sizeof(sExpected)), 0);
}

TEST_F(LogisticsSinkTest, FrameWithPointsAndColourImageFillsTheirFields)
{
    QxRef<IQxLogisticsAdditionData> data = Data(2);
    QxRef<CLogisticsLaserResult> frame(new CLogisticsLaserResult(data.Get()));
    frame->m_vetPoints = {{0, 0, 1, 2, 3}, {1, 0, 4, 5, 6}, {2, 0, 7, 8, 9}};
    frame->m_nTimeStamp = 4242;
    // Needs more than 32 bits on purpose: the host's field receives the low 32 bits, 0x23456789.
    frame->m_nEncoder = 0x123456789ull;
    frame->m_dTotal = 3.0;
    frame->SetColorSurface(m_pIColor);
    QxRef<CQxTrellonDeviceSink> sink = Sink(&OnLogistics);
    sink->SetResultDataType(5);  // the logistics path asks for positions whatever the sink's type
    sink->OnDetectResult(frame.Get());
    // Exactly one request was made, for type 0, although the sink was set to 5.
    EXPECT_EQ(frame->m_vetAskedTypes, std::vector<int32_t>{0});
    const void* pPoints = frame->m_vetPoints.data();
    const Call& c = Only("logistics");
    EXPECT_EQ(c.sLogistics.nDataFlag, QXLD_LOGISTICS_HAS_POINTS | QXLD_LOGISTICS_HAS_IMAGE);
    EXPECT_EQ(c.sLogistics.p3DPositions, pPoints);
    EXPECT_EQ(c.sLogistics.n3DPositionCnt, 3);
    EXPECT_EQ(c.sLogistics.nTimeStamp, 4242u);
    EXPECT_EQ(c.sLogistics.nEncoderValue, 0x23456789u);
    EXPECT_EQ(c.sLogistics.dTotleStep, 3.0);
    EXPECT_EQ(c.sLogistics.nObjCount, 0);
    EXPECT_EQ(c.sLogistics.pObjects, nullptr);
    EXPECT_EQ(c.sLogistics.nImageTag, 0xABCDu);
    EXPECT_TRUE(c.sLogisticsImage.bPresent);
    // The colour image takes the sink's second size, 10 x 5, and not the 8 x 6 used for the left
    // and right images.
    EXPECT_EQ(c.sLogisticsImage.nWidth, 10u);
    EXPECT_EQ(c.sLogisticsImage.nHeight, 5u);
}

TEST_F(LogisticsSinkTest, ParcelEndHandsOverTheBoxRecords)
{
    QxRef<CLogisticsData> data(new CLogisticsData(3));
    data->m_vetBoxes.resize(2);
    data->m_vetBoxes[1].fBoxValue0 = 12.5f;
    Feed(Sink(&OnLogistics).Get(), data.Get());
    const Call& c = Only("logistics");
    EXPECT_EQ(c.nState, 3);
    EXPECT_EQ(c.sLogistics.nDataFlag, QXLD_LOGISTICS_HAS_OBJECTS);
    // The box records are handed over in place, so they are valid for the host only as long as the
    // frame's data lives.
    EXPECT_EQ(c.sLogistics.pObjects, data->m_vetBoxes.data());
    EXPECT_EQ(c.sLogistics.nObjCount, 2);

    // An end without boxes still says it is an end, with no records.
    m_vetCalls.clear();
    Feed(Sink(&OnLogistics).Get(), Data(3).Get());
    const Call& e = Only("logistics");
    EXPECT_EQ(e.sLogistics.nDataFlag, QXLD_LOGISTICS_HAS_OBJECTS);
    EXPECT_EQ(e.sLogistics.nObjCount, 0);
    EXPECT_EQ(e.sLogistics.pObjects, nullptr);
}

TEST_F(LogisticsSinkTest, LaserSinksIgnoreLogisticsFramesAndStillTakePlainOnes)
{
    QxRef<CQxTrellonDeviceSink> sink = Sink(&OnLaser);
    // The addition data makes this a logistics frame even though the object is a laser result too,
    // so the laser callback must not run.
    Feed(sink.Get(), Data(1).Get());
    EXPECT_TRUE(m_vetCalls.empty());
    // The same frame without addition data is a laser frame.
    QxRef<CLogisticsLaserResult> plain(new CLogisticsLaserResult(nullptr));
    sink->OnDetectResult(plain.Get());
    Only("laser");
}

}  // namespace
