// The angle calibration: the search over the angle table, the calibrator's begin, angle and
// apply against the simulated head, and the blocking calibration of the tool with a parcel
// lying turned on the belt.
#include <cmath>
#include <future>

#include "detect/detect_laser_result.h"
#include "kernel/mem_block.h"
#include "laser/logistics_fixture.h"
#include "tools/logistics/logistics_calibrator.h"

namespace logistics_calib_test {

using logistics_fixture::LogisticsTest;

// The expected sines and cosines are compared almost to the last bit, so this must be the same
// shortened value the calibrator works with. A fuller pi would differ by more than
// EXPECT_DOUBLE_EQ allows.
constexpr double kPi = 3.1415926;

// A laser result that carries one box-records message.
class BoxResult final : public IQxDetectLaserResult {
public:
    // Copies the message into a memory block of exactly its size, between Lock and Unlock, and
    // wraps that block as addition data. The caller's vector is not needed afterwards.
    explicit BoxResult(const std::vector<uint8_t>& vetMessage)
    {
        QxRef<IQxMemBlock> block;
        QxCreateCustomMemBlock(static_cast<uint32_t>(vetMessage.size()), block.Out());
        SQxMemBlockInfo s{};
        block->Lock(&s);
        std::memcpy(s.pData, vetMessage.data(), vetMessage.size());
        block->Unlock();
        QxCreateLogisticsAdditionData(true, block.Get(), m_pData.Out());
    }
    // The calibrator is meant to work from the addition data alone, so the other getters answer
    // with nothing and a count of 0.
    void Reset() override {}
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface**, IQxSurface**) override { return false; }
    uint64_t GetTimeStamp() override { return 0; }
    const void* Get3DResult(int32_t, int32_t* pn) override
    {
        *pn = 0;
        return nullptr;
    }
    const void* Get2DResult(int32_t, int32_t* pn) override
    {
        *pn = 0;
        return nullptr;
    }
    bool GetAdditionData(IQxUnknown** pp) override
    {
        // The caller receives a reference of its own and has to release it; the result keeps the
        // one in m_pData.
        m_pData->AddRef();
        *pp = m_pData.Get();
        return true;
    }

private:
    QxRef<IQxLogisticsAdditionData> m_pData;
};

// Reads n doubles from a byte offset. The copy avoids any demand on alignment. Nothing is checked,
// so the caller makes sure that nOffset + n * 8 lies within the vector.
std::vector<double> Doubles(const std::vector<uint8_t>& v, size_t nOffset, size_t n)
{
    std::vector<double> d(n);
    std::memcpy(d.data(), v.data() + nOffset, n * 8);
    return d;
}

TEST(LogisticsCalibSearch, AngleTableTiesAndEmptyRange)
{
    // The extent falls with the angle over the whole default range: the last angle tried wins,
    // as the steps of 0.2 add up.
    const SQxLd2DPointD sFalling[4] = {{100, 0}, {-100, 0}, {-10, 10}, {10, -10}};
    // Repeats the additions of the search instead of writing the last angle down. 0.2 has no exact
    // binary form, so the sum drifts, and only the same sequence of additions gives a value that
    // can be compared for equality.
    double dLast = -20.0;
    for (double a = -20.0; a < 20.0; a += 0.2) {
        dLast = a;
    }
    EXPECT_EQ(CQxLogisticsCalibrator::SearchCalibAngle(-20.0, 20.0, sFalling, 0.2), dLast);
    EXPECT_LT(dLast, 20.0);
    // Extent 20 |sin a|: the angles -1 and 1 tie, the earlier one stays.
    const SQxLd2DPointD sSymmetric[4] = {{100, 0}, {-100, 0}, {0, 10}, {0, -10}};
    // A step of 2 from -1 tries only -1 and 1, since 3 is already past the end at 1.5.
    EXPECT_EQ(CQxLogisticsCalibrator::SearchCalibAngle(-1.0, 1.5, sSymmetric, 2.0), -1.0);
    // When the start is not below the end no angle is tried, and the answer is 0.
    EXPECT_EQ(CQxLogisticsCalibrator::SearchCalibAngle(5.0, 5.0, sSymmetric, 0.2), 0.0);
    EXPECT_EQ(CQxLogisticsCalibrator::SearchCalibAngle(5.0, -5.0, sSymmetric, 0.2), 0.0);
    // A step that cannot advance ends at once instead of spinning.
    EXPECT_EQ(CQxLogisticsCalibrator::SearchCalibAngle(-3.0, 3.0, sSymmetric, 0.0), -3.0);
}

class LogisticsCalibTest : public LogisticsTest {
protected:
    void SetUp() override
    {
        LogisticsTest::SetUp();
        OpenHead();
        // The rotation part is the identity and the shift 5, -3, 20 sits in entries 3, 7 and 11.
        // Entry 1 is therefore 0 until a calibration turns the record, which the tests use to tell
        // whether it was changed.
        const double dRT[16] = {1, 0, 0, 5, 0, 1, 0, -3, 0, 0, 1, 20, 0, 0, 0, 1};
        m_pLogistics->SetCalibResult(2.0, 4.0, dRT, 955.5);
    }
    // A message with one parcel, 120 by 50 before turning, rotated by the given angle in degrees.
    std::vector<uint8_t> Message(double dAngle)
    {
        SQxSimParcel s{-60, 60, -25, 25, 30, 1.0f, dAngle};
        SQxSimBoxRecordsOptions o;
        o.bFloatPoints = true;
        o.dGridStep = 5;
        return QxSimBoxRecordsMessage(1, {s}, m_sBelt, o);
    }
    // The value of the latest call with id 40; later ones replace earlier ones. Empty if there was
    // none.
    std::vector<uint8_t> LastApply()
    {
        std::vector<uint8_t> v;
        for (const SQxSimParamCall& c : m_pLogistics->Calls()) {
            if (c.nId == 40) {
                v = c.vetValue;
            }
        }
        return v;
    }
};

TEST_F(LogisticsCalibTest, CalibratorTurnsTheRecordOnceByTheParcelsAngle)
{
    QxRef<CQxLogisticsCalibrator> calib(new CQxLogisticsCalibrator(Dev()));
    QxRef<BoxResult> result(new BoxResult(Message(7.3)));
    calib->OnLaserResult(result.Get());
    // The same result is passed in twice. Before the begin it must be ignored, and only the second
    // time does it give an angle.
    EXPECT_FALSE(calib->IsAngleReady()) << "nothing before a begin";
    EXPECT_FALSE(calib->ApplyCalibration());
    ASSERT_EQ(calib->BeginCalibration(), 0);
    const std::vector<uint32_t> vetBegin = {3, 1, 22};
    EXPECT_EQ(ParamIds(), vetBegin);
    calib->OnLaserResult(result.Get());
    ASSERT_TRUE(calib->IsAngleReady());
    // 7.3 falls between the table angles 7.2 and 7.4, so the answer may be off by part of a step;
    // one full step of 0.2 is allowed.
    EXPECT_NEAR(calib->GetAngle(), 7.3, 0.2 + 1e-9);

    m_pLogistics->Refuse(40, -5);
    EXPECT_FALSE(calib->ApplyCalibration()) << "a refused record is not applied";
    SQxLogisticsCalibData sData{};
    calib->GetCalibData(&sData);
    EXPECT_EQ(sData.dRT[1], 0.0) << "the record stays as read";
    m_pLogistics->Refuse(40, 0);

    // The angle survives the refusal, so the apply can be repeated without a new begin or a new
    // parcel.
    ASSERT_TRUE(calib->ApplyCalibration());
    const double r = calib->GetAngle() / 180 * kPi;
    const std::vector<uint8_t> vetApply = LastApply();
    // 16 doubles of matrix take bytes 0 to 127, and the two factors follow at 128 and 136: 18 * 8
    // = 144.
    ASSERT_EQ(vetApply.size(), 144u);
    const std::vector<double> dRT = Doubles(vetApply, 0, 16);
    // Only entries 1 and 5 change, from 0 and 1 to sine and cosine. Near 7.3 degrees these are
    // about 0.127 and 0.992; the shift stays as it was.
    const double dExpected[16] = {1, std::sin(r), 0, 5, 0, std::cos(r), 0, -3, 0, 0, 1, 20, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(dRT[i], dExpected[i]) << i;
    }
    // The factors are sent multiplied by the cosine, while the calibrator's own record keeps 2.0
    // and 4.0 unscaled.
    EXPECT_DOUBLE_EQ(Doubles(vetApply, 128, 1)[0], 2.0 * std::cos(r));
    EXPECT_DOUBLE_EQ(Doubles(vetApply, 136, 1)[0], 4.0 * std::cos(r));
    calib->GetCalibData(&sData);
    EXPECT_EQ(sData.dFactor0, 2.0) << "the factors themselves stay as read";
    EXPECT_DOUBLE_EQ(sData.dRT[1], std::sin(r));
    EXPECT_FALSE(calib->ApplyCalibration()) << "a second apply has nothing to apply";
}

// The blocking calibration runs detection until the turned parcel comes by, then writes the
// turned record and keeps it.
TEST_F(LogisticsCalibTest, CalibrationExFindsTheParcelsAngle)
{
    ASSERT_NE(NewTool(), nullptr);
    Start();
    // CalibrationEx refuses with QXLD_E_BUSY while detection runs, so the run is stopped first.
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    // The call blocks until a parcel has been measured, so it needs a thread of its own while this
    // one feeds the lines.
    auto result = std::async(std::launch::async, [&] { return m_pTool->CalibrationEx(); });
    // Data sent before the calibration has started its own detection could be missed.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pTool->IsAutoDetecting(); }, std::chrono::seconds(5)));
    Line(1, 4, false);
    Line(2, 4, true);
    SQxSimParcel s{-60, 60, -25, 25, 30, 1.0f, -4.6};
    Records(4, {s});
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 0);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    double dRT[16] = {};
    ASSERT_EQ(m_pTool->QueryInverseRT(dRT, false), 0);
    // Entry 1 of the matrix is the sine of the angle, so the arcsine gives the angle back, within
    // one step of the search.
    EXPECT_NEAR(std::asin(dRT[1]) * 180 / kPi, -4.6, 0.2 + 1e-6);
    // What the tool keeps must be exactly what the head was last sent.
    EXPECT_EQ(Doubles(LastApply(), 0, 16), std::vector<double>(dRT, dRT + 16));
    double dBase = 0;
    EXPECT_EQ(m_pTool->GetBasePlaneHeight(&dBase), 0);
    EXPECT_EQ(dBase, 955.5);
    double dInverse[16] = {};
    ASSERT_EQ(m_pTool->QueryInverseRT(dInverse, true), 0);
    // The shift of the inverse is minus the first column times the shift of the record: -(1 * 5 +
    // 0 * -3 + 0 * 20) = -5.
    EXPECT_NEAR(dInverse[3], -(dRT[0] * 5 + dRT[4] * -3 + dRT[8] * 20), 1e-9);
}

TEST_F(LogisticsCalibTest, AbortBeforeAParcelClearsTheHeadAndKeepsTheRecord)
{
    ASSERT_NE(NewTool(), nullptr);
    Start();
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    double dBefore[16] = {};
    m_pTool->QueryInverseRT(dBefore, false);
    // Empties the record of calls, so the ids compared below come from the calibration alone.
    m_pLogistics->ClearCalls();
    auto result = std::async(std::launch::async, [&] { return m_pTool->CalibrationEx(); });
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pTool->IsAutoDetecting(); }, std::chrono::seconds(5)));
    EXPECT_EQ(m_pTool->AbortCalibrationEx(), 0);
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), kLogisticsCalibAborted);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    // The first three ids are those of the begin, and the closing 3 follows from the abort. There
    // is no 40, so nothing was applied.
    const std::vector<uint32_t> vetIds = {3, 1, 22, 3};
    EXPECT_EQ(ParamIds(), vetIds);
    double dAfter[16] = {};
    m_pTool->QueryInverseRT(dAfter, false);
    EXPECT_EQ(std::vector<double>(dBefore, dBefore + 16), std::vector<double>(dAfter, dAfter + 16));
}

TEST_F(LogisticsCalibTest, RefusedApplyAnswersMinusOneAndBusyHeadIsRefused)
{
    ASSERT_NE(NewTool(), nullptr);
    Start();
    EXPECT_EQ(m_pTool->CalibrationEx(), QXLD_E_BUSY) << "not while detection runs";
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    // The parcel is found as usual and only the final write fails, which leads to -1 and not to
    // the abort code.
    m_pLogistics->Refuse(40, -5);
    auto result = std::async(std::launch::async, [&] { return m_pTool->CalibrationEx(); });
    ASSERT_TRUE(qxtest::WaitUntil([&] { return m_pTool->IsAutoDetecting(); }, std::chrono::seconds(5)));
    Line(1, 4, false);
    Line(2, 4, true);
    Records(4, {SQxSimParcel{-60, 60, -25, 25, 30, 1.0f, 3.0}});
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), -1);
    double dRT[16] = {};
    m_pTool->QueryInverseRT(dRT, false);
    EXPECT_EQ(dRT[1], 0.0) << "the tool keeps its record";

    // The plain calibration copies the head's record.
    ASSERT_EQ(m_pTool->Calibration(), 0);
    m_pTool->QueryInverseRT(dRT, false);
    // The shift of 5 set up for the head shows that the record was copied from there.
    EXPECT_EQ(dRT[3], 5.0);
    bool bCalib = false;
    EXPECT_EQ(m_pTool->IsCalibration(&bCalib), 0);
    EXPECT_TRUE(bCalib);
}

}  // namespace logistics_calib_test
