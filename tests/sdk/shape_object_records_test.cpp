// The result side of the shape and 3D-object exports on small tools registered under a fake
// device: shape records copied within the caller's room, and 3D-object records that are
// copies the caller owns, built whole or not at all.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detect/detect_shape.h"
#include "detect/shape_records.h"
#include "detect/shape_results.h"
#include "detect/detect_3d_object.h"
#include "detect/detect_3d_object_result.h"
#include "qxld/qxld_3d_object.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_shape_detect.h"
#include "sdk/object_records.h"
#include "sdk_fixture.h"

namespace shape_object_records_test {

using namespace qxtest;

// A rectangle detector whose current result holds the given packet's rectangles.
class ResultRectTool final : public IQxDetectRect {
public:
    // Builds a packet and lets the real result class parse it: a 4-byte count, then one record of
    // kQxRectRecordSize bytes per rectangle, zero except for two values. With two rectangles,
    // record 1 holds 13.7 as its left image x and 101.0 as its x in space.
    explicit ResultRectTool(int32_t nRects)
    {
        std::vector<uint8_t> vetPacket(4 + kQxRectRecordSize * static_cast<size_t>(nRects), 0);
        std::memcpy(vetPacket.data(), &nRects, 4);
        for (int32_t k = 0; k < nRects; ++k) {
            // A fraction above one half, so the 12 expected from the export shows that the value
            // is cut and not rounded to 13.
            const double dLeftX = 12.7 + k;  // corner 0, left image x
            const double dX = 100.0 + k;     // corner 0, x in space
            uint8_t* pRecord = vetPacket.data() + 4 + kQxRectRecordSize * static_cast<size_t>(k);
            // Copied bytewise because the 4-byte count ahead of the records leaves the doubles
            // unaligned.
            std::memcpy(pRecord + 8, &dLeftX, 8);
            std::memcpy(pRecord + 56, &dX, 8);
        }
        m_result->ParseData(vetPacket.data(), static_cast<int32_t>(vetPacket.size()), nullptr);
    }
    int32_t GetDetectType() override { return keDetectType_Rect; }
    void GetResolution(SQxVideoResolution*) override {}
    int Detect() override { return 0; }
    int StartAutoDetect(bool) override { return QXLD_E_NOT_SUPPORTED; }
    bool IsAutoDetecting() override { return false; }
    // Adds a reference for the caller, who has to release it; the tool keeps its own for the next
    // call.
    int GetDetectResult(IQxDetectResult** pp) override
    {
        m_result->AddRef();
        *pp = m_result.Get();
        return 0;
    }
    void SetResultSink(IQxEyeDeviceSink*) override {}
    void ClearResultSink() override {}
    int GetAlgo(IQxEyeAlgo**) override { return QXLD_E_NO_ALGO; }
    int ConfigDetectDistance(int32_t, int32_t) override { return 0; }
    void GetDetectDistance(int32_t*, int32_t*) override {}
    void SetShapeOption(int32_t) override {}
    int32_t GetShapeOption() override { return 0; }
    int SetDetectPoints(const std::vector<SQxDetectRectParam>&) override { return 0; }
    void GetDetectPoints(std::vector<SQxDetectRectParam>*) override {}

private:
    QxRef<CQxDetectRectResult> m_result{new CQxDetectRectResult()};
};

// A 3D-object result of given objects.
class ObjectResult final : public IQxDetect3DObjectResult {
public:
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return 0; }
    void Reset() override {}
    // The 3D list alone sets the count, and both getters test their index against it. A test must
    // therefore give m_vet2D at least as many entries as m_vet3D.
    int32_t GetResultCount() override { return static_cast<int32_t>(m_vet3D.size()); }
    // The pointer leads into the vector, so it holds only while the vector is left unchanged. An
    // index out of range gives null.
    const SQx3DObject3DInfo* Get3DResult(int32_t n) override { return n >= 0 && n < GetResultCount() ? &m_vet3D[n] : nullptr; }
    const SQx3DObject2DInfo* Get2DResult(int32_t n) override { return n >= 0 && n < GetResultCount() ? &m_vet2D[n] : nullptr; }

    std::vector<SQx3DObject3DInfo> m_vet3D;
    std::vector<SQx3DObject2DInfo> m_vet2D;
};

class ResultObjectTool final : public IQxDetect3DObject {
public:
    // Holds the result through a raw pointer, so the reference taken here is paired with the
    // Release in the destructor.
    explicit ResultObjectTool(ObjectResult* pResult) : m_pResult(pResult) { m_pResult->AddRef(); }
    ~ResultObjectTool() override { m_pResult->Release(); }
    int32_t GetDetectType() override { return keDetectType_3DObject; }
    void GetResolution(SQxVideoResolution*) override {}
    int Detect() override { return 0; }
    int StartAutoDetect(bool) override { return 0; }
    bool IsAutoDetecting() override { return false; }
    int GetDetectResult(IQxDetectResult** pp) override
    {
        m_pResult->AddRef();
        *pp = m_pResult;
        return 0;
    }
    void SetResultSink(IQxEyeDeviceSink*) override {}
    void ClearResultSink() override {}
    int GetAlgo(IQxEyeAlgo**) override { return QXLD_E_NO_ALGO; }
    int ConfigDetectDistance(uint32_t, uint32_t) override { return 0; }
    void GetDetectDistance(int32_t*, int32_t*) override {}
    int ConfigDetectThres(double, double, double) override { return 0; }
    int ConfigDetectMinEdges(uint32_t) override { return 0; }
    int SetDetectObject(const void*, uint32_t) override { return 0; }

private:
    ObjectResult* m_pResult;
};

// The lists have different lengths, two points and three edges, so a count taken from the wrong
// list would show. The panels hold three, one and no values; the empty one covers the case without
// data.
SQx3DObject3DInfo Object3D()
{
    SQx3DObject3DInfo s;
    s.sGrabPoint = {1, 2, 3};
    s.vetPoint = {{4, 5, 6}, {7, 8, 9}};
    s.vetEdge = {11, 12, 13};
    s.vetPanel = {{1, 2, 3}, {4}, {}};
    return s;
}

SQx3DObject2DInfo Object2D()
{
    SQx3DObject2DInfo s;
    s.sLeftGrabPoint = {1, 2};
    s.sRightGrabPoint = {3, 4};
    s.vetLeftPoint = {{5, 6}, {7, 8}, {9, 10}};
    s.vetRightPoint = {{11, 12}, {13, 14}};  // the shorter list sets the count
    s.vetEdge = {21};
    s.vetPanel = {{7, 8}};
    return s;
}

class ShapeObjectRecords : public RunningSdkTest {
protected:
    // Clears the allocation fault first, also when a test stopped early, so that neither the
    // shutdown nor the next test meets it.
    void TearDown() override
    {
        QxSetObjectRecordAllocFault(0);
        RunningSdkTest::TearDown();
    }
    // The local reference ends with this function; from then on the device lives by the reference
    // the SDK holds.
    void* Open()
    {
        QxRef<FakeDevice> device(new FakeDevice(1));
        return Register(device.Get());
    }
};

TEST_F(ShapeObjectRecords, RectanglesAreCopiedWithinTheRoomAndCountedWhole)
{
    void* h = Open();
    QxRef<ResultRectTool> tool(new ResultRectTool(2));
    ASSERT_EQ(Begin(h, keDetectType_Rect, tool.Get()), 0);
    EXPECT_EQ(QxLd_GetRectResultCount(h), 2);

    SQxLd2DRectResult arr2D[2];
    // A pattern no result contains: a field that still reads 0x5A5A5A5A was not written.
    std::memset(arr2D, 0x5A, sizeof(arr2D));
    // The count works both ways: it goes in as the room in records and comes back as the number
    // the result holds, however few were copied.
    int32_t nCount = 0;
    ASSERT_EQ(QxLd_GetRect2DResult(h, arr2D, &nCount), 0);
    EXPECT_EQ(nCount, 2) << "room for none: the full count written";
    EXPECT_EQ(arr2D[0].sLeft[0].nX, 0x5A5A5A5A) << "nothing copied";
    nCount = 1;
    ASSERT_EQ(QxLd_GetRect2DResult(h, arr2D, &nCount), 0);
    // Room for one of two: the first record is copied, the second keeps its pattern, and the count
    // still says 2, so a caller can see how much room to bring.
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(arr2D[0].sLeft[0].nX, 12);
    EXPECT_EQ(arr2D[1].sLeft[0].nX, 0x5A5A5A5A);
    SQxLd3DRectResult arr3D[3];
    // More room than results: the count drops from 3 to 2, and the second record carries 100.0 + 1
    // = 101.0.
    nCount = 3;
    ASSERT_EQ(QxLd_GetRect3DResult(h, arr3D, &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(arr3D[1].sCorner[0].dX, 101.0);
    EXPECT_EQ(QxLd_GetRect3DResult(h, arr3D, nullptr), QXLD_E_FAILED) << "a null count";
}

// Reads the last entry of most lists, so a copy that stopped early or mixed up two lists would
// give a wrong value. The 3D record is built from three lists plus the grab point, the 2D record
// from separate left and right parts.
TEST_F(ShapeObjectRecords, ARecordHoldsCopiesOfEveryPart)
{
    const SQx3DObject3DInfo s3D = Object3D();
    SQxLd3DObjectResult* p3D = nullptr;
    ASSERT_EQ(QxNew3DObjectRecord(s3D, &p3D), 0);
    ASSERT_NE(p3D, nullptr);
    EXPECT_EQ(p3D->bFilled, 1u);
    EXPECT_EQ(p3D->pGrabPoint->dZ, 3.0);
    ASSERT_EQ(p3D->nPointCount, 2u);
    // The second point is {7, 8, 9}, so its y is 8.
    EXPECT_EQ(p3D->pPoints[1].dY, 8.0);
    ASSERT_EQ(p3D->nEdgeCount, 3u);
    EXPECT_EQ(p3D->pEdges[2], 13u);
    ASSERT_EQ(p3D->nPanelCount, 3u);
    EXPECT_EQ(p3D->pPanels[0].nCount, 3u);
    EXPECT_EQ(p3D->pPanels[0].pData[2], 3);
    EXPECT_EQ(p3D->pPanels[2].nCount, 0u);
    // An empty panel gets a null pointer with its count of 0, so a reader has to go by the count.
    EXPECT_EQ(p3D->pPanels[2].pData, nullptr);
    // Takes the address of the caller's pointer and sets it to null, which keeps a freed record
    // from being used again.
    QxDelete3DObjectRecord(&p3D);
    EXPECT_EQ(p3D, nullptr);

    SQxLd2DObjectResult* p2D = nullptr;
    ASSERT_EQ(QxNew2DObjectRecord(Object2D(), &p2D), 0);
    // Three left points and two right ones give pairs for two, so the third left point is left
    // out.
    EXPECT_EQ(p2D->nPointCount, 2u);
    EXPECT_EQ(p2D->pRightGrabPoint->nY, 4);
    EXPECT_EQ(p2D->pLeftPoints[1].nX, 7);
    EXPECT_EQ(p2D->pRightPoints[1].nX, 13);
    QxDelete2DObjectRecord(&p2D);
}

TEST_F(ShapeObjectRecords, AnObjectWithoutImagePointsGivesCountZeroAndIsReleasable)
{
    void* h = Open();
    QxRef<ObjectResult> result(new ObjectResult());
    // The 3D entry is needed although only the 2D record is asked for, because the result counts
    // its objects by the 3D list.
    result->m_vet3D = {Object3D()};
    result->m_vet2D = {SQx3DObject2DInfo{}};
    QxRef<ResultObjectTool> tool(new ResultObjectTool(result.Get()));
    ASSERT_EQ(Begin(h, keDetectType_3DObject, tool.Get()), 0);
    SQxLd2DObjectResult* p2D = nullptr;
    ASSERT_EQ(QxLd_Get3DObject2DResult(h, 0, &p2D), 0);
    ASSERT_NE(p2D, nullptr);
    EXPECT_EQ(p2D->nPointCount, 0u);
    // The getter still succeeds and hands out a record; empty lists appear as null pointers, and
    // the release below has to cope with them.
    EXPECT_EQ(p2D->pLeftPoints, nullptr);
    EXPECT_EQ(p2D->nPanelCount, 0u);
    EXPECT_EQ(QxLd_Release3DObject2DResult(&p2D), 0);
    EXPECT_EQ(p2D, nullptr);
}

// Whichever allocation fails, the getter hands out nothing and keeps nothing (the sanitizers
// see what a half-built record would leak).
TEST_F(ShapeObjectRecords, ABuildThatFailsHalfWayFreesWhatItAllocated)
{
    // Lets the first allocation fail, then the second, and so on, until a call gets through. The
    // number of failed rounds is then the number of allocations one record takes.
    void* h = Open();
    QxRef<ObjectResult> result(new ObjectResult());
    result->m_vet3D = {Object3D()};
    result->m_vet2D = {Object2D()};
    QxRef<ResultObjectTool> tool(new ResultObjectTool(result.Get()));
    ASSERT_EQ(Begin(h, keDetectType_3DObject, tool.Get()), 0);
    // The out pointers start at these markers, so a getter that wrote null or a half-built record
    // on failure would be noticed.
    SQxLd3DObjectResult sMarker3D{};
    SQxLd2DObjectResult sMarker2D{};
    int nFailures3D = 0;
    // Has no upper limit: it ends with the first call that succeeds. Rounds 1 to 7 fail and round
    // 8 gets through. The third panel of Object3D is empty and needs no allocation, so it adds no
    // round.
    for (int n = 1;; ++n) {
        // Set anew in each round, so the counting starts with the getter call that follows.
        QxSetObjectRecordAllocFault(n);
        SQxLd3DObjectResult* p3D = &sMarker3D;
        const int nCode = QxLd_Get3DObject3DResult(h, 0, &p3D);
        if (nCode == 0) {
            // The round that succeeds owns a complete record and has to release it, or the leak
            // check would report the test itself.
            QxLd_Release3DObject3DResult(&p3D);
            break;
        }
        ++nFailures3D;
        EXPECT_EQ(nCode, QXLD_E_NO_MEMORY) << n;
        EXPECT_EQ(p3D, &sMarker3D) << n;
    }
    // The record, the grab point, points, edges, the panel list and two panels' values.
    EXPECT_EQ(nFailures3D, 7);
    int nFailures2D = 0;
    // The same search for the 2D record, whose separate left and right parts take more
    // allocations: 1 + 2 + 2 + 1 + 1 + 1 = 8, so round 9 is the first to succeed.
    for (int n = 1;; ++n) {
        QxSetObjectRecordAllocFault(n);
        SQxLd2DObjectResult* p2D = &sMarker2D;
        const int nCode = QxLd_Get3DObject2DResult(h, 0, &p2D);
        if (nCode == 0) {
            QxLd_Release3DObject2DResult(&p2D);
            break;
        }
        ++nFailures2D;
        EXPECT_EQ(p2D, &sMarker2D) << n;
    }
    // The record, two grab points, two point lists, edges, the panel list and one panel.
    EXPECT_EQ(nFailures2D, 8);
}

}  // namespace shape_object_records_test
