// The Dalbox shape and agricultural detectors made by the detect factory and bound to a fake
// Dalbox device: the command blocks that reach the device, the distance rules, refused
// commands, binding, and the IQxDetect operations they do not offer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capture/sibling_capture_fixture.h"
#include "detect/detect_agri_param.h"
#include "detect/detect_cow_nipple.h"
#include "detect/detect_factory.h"
#include "detect/detect_line.h"
#include "detect/detect_rect.h"
#include "detect/detect_triangle.h"
#include "detect/detect_workpiece_slot.h"

namespace dalbox_detector_test {

// One command block as the fake device recorded it. Commands fills it from the device's list and
// ExpectSent compares it, so a test sees the bytes a detector sent as well as how it asked for
// them to be sent.
struct Sent {
    int32_t nCommand = 0;
    std::vector<uint8_t> vetPayload;
    // Length as the fake reports it. Commands cuts the payload to this size, and ExpectSent checks
    // it against the expected bytes.
    uint32_t nLength = 0;
    int bWait = 0;
    int32_t nTimeOut = 0;
};

// Builds an expected payload, four bytes per value with the low byte first: 500 (0x1F4) becomes F4
// 01 00 00. The shift works on the unsigned copy, so negative values give their two's complement
// bytes.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> vet;
    for (int32_t n : values) {
        const auto u = static_cast<uint32_t>(n);
        for (int i = 0; i < 4; ++i) {
            vet.push_back(static_cast<uint8_t>(u >> (8 * i)));
        }
    }
    return vet;
}

class DalboxDetectorTest : public qxtest::SiblingCaptureTest {
protected:
    void SetUp() override
    {
        MakeDalbox();
        ASSERT_TRUE(CreateDetectFactory(m_factory.Out()));
    }
    // The factory reference goes first, while the base fixture is still set up.
    void TearDown() override
    {
        m_factory.Reset();
        SiblingCaptureTest::TearDown();
    }

    // A detector of the kind made by the factory, cast to its class.
    template <class C>
    QxRef<C> Make(int eDetectType)
    {
        // ASSERT macros need a function returning void, so the checks in this helper and in
        // MakeBound are EXPECT ones.
        IQxDetect* pIDetect = nullptr;
        EXPECT_TRUE(m_factory->CreateDetect(eDetectType, &pIDetect));
        auto* p = dynamic_cast<C*>(pIDetect);
        EXPECT_NE(p, nullptr);
        // Writing through Out takes over the reference CreateDetect handed out, without adding
        // one, so the detector dies with the returned ref.
        QxRef<C> ref;
        *ref.Out() = p;
        return ref;
    }
    // Makes a detector and attaches the fixture's device. For kind 7 the attach itself already
    // sends command 80, so tests of that kind have to expect it or clear it.
    template <class C>
    QxRef<C> MakeBound(int eDetectType)
    {
        QxRef<C> ref = Make<C>(eDetectType);
        EXPECT_EQ(ref->AttachDevice(m_oDevice.Get()), 0);
        return ref;
    }

    // Copies the device's command list in sending order: index -1 asks for the count, then one
    // call fetches each entry. Reading does not empty the list, so a later call returns the older
    // commands too until ClearCommands is called.
    std::vector<Sent> Commands()
    {
        auto fn = Entry<decltype(&QxFakeDalboxCommand)>("QxFakeDalboxCommand");
        const int n = fn(m_oDevice.Get(), -1, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        // A negative count would turn into a huge size_t, so it gives an empty vector.
        std::vector<Sent> vet(static_cast<size_t>(n > 0 ? n : 0));
        for (int i = 0; i < n; ++i) {
            Sent& s = vet[static_cast<size_t>(i)];
            // The fake writes into a buffer of 4096 bytes, which is cut to the reported length
            // afterwards. A test that sends longer blocks needs a larger buffer here.
            s.vetPayload.assign(4096, 0);
            fn(m_oDevice.Get(), i, &s.nCommand, s.vetPayload.data(), 4096, &s.nLength, &s.bWait, &s.nTimeOut);
            s.vetPayload.resize(s.nLength);
        }
        return vet;
    }
    void ClearCommands() { Entry<decltype(&QxFakeClearDalboxCommands)>("QxFakeClearDalboxCommands")(m_oDevice.Get()); }
    // Sets the code the fake returns for one command number. It holds for every later send of that
    // command until it is set again.
    void Answer(int32_t nCommand, int nAnswer)
    {
        Entry<decltype(&QxFakeSetDalboxCommandAnswer)>("QxFakeSetDalboxCommandAnswer")(m_oDevice.Get(), nCommand,
                                                                                        nAnswer);
    }
    // Checks a command that was waited for with time-out -1. The slot switch, command 78, is sent
    // without waiting, so its test compares the fields one by one.
    static void ExpectSent(const Sent& s, int32_t nCommand, const std::vector<uint8_t>& vetPayload)
    {
        EXPECT_EQ(s.nCommand, nCommand);
        EXPECT_EQ(s.vetPayload, vetPayload) << "command " << nCommand;
        EXPECT_EQ(s.nLength, vetPayload.size());
        EXPECT_EQ(s.bWait, 1);
        EXPECT_EQ(s.nTimeOut, -1);
    }

    QxRef<IQxDetectFactory> m_factory;
};

TEST_F(DalboxDetectorTest, FactoryMakesTheSevenDetectorsUnboundAndRefusesOtherKinds)
{
    // Kinds 4 to 10 share the same unbound behaviour, whatever class stands behind them.
    for (int eKind = 4; eKind <= 10; ++eKind) {
        SCOPED_TRACE(eKind);
        IQxDetect* pIDetect = nullptr;
        ASSERT_TRUE(m_factory->CreateDetect(eKind, &pIDetect));
        QxRef<IQxDetect> detect;
        *detect.Out() = pIDetect;
        EXPECT_EQ(detect->GetDetectType(), eKind);
        EXPECT_EQ(detect->Detect(), -1) << "no device bound yet";
        EXPECT_EQ(detect->StartAutoDetect(false), -80000);
        EXPECT_EQ(detect->StartAutoDetect(true), -80000);
        EXPECT_FALSE(detect->IsAutoDetecting());
        // The made-up address is never dereferenced. It shows that a refused call leaves the
        // caller's pointer as it was, which a null start value could not tell from a written null.
        auto* pIResult = reinterpret_cast<IQxDetectResult*>(0x1234);
        EXPECT_EQ(detect->GetDetectResult(&pIResult), -1);
        EXPECT_EQ(pIResult, reinterpret_cast<IQxDetectResult*>(0x1234));
        auto* pIAlgo = reinterpret_cast<IQxEyeAlgo*>(0x5678);
        EXPECT_EQ(detect->GetAlgo(&pIAlgo), -59994);
        EXPECT_EQ(pIAlgo, reinterpret_cast<IQxEyeAlgo*>(0x5678));
    }
    EXPECT_TRUE(Commands().empty());
    // Values 3 and 11 sit right beside the accepted range of 4 to 10. A refused kind also leaves
    // the out-pointer alone.
    for (int eKind : {0, 1, 2, 3, 11, 12, 24, -1}) {
        auto* pIDetect = reinterpret_cast<IQxDetect*>(0x42);
        EXPECT_FALSE(m_factory->CreateDetect(eKind, &pIDetect)) << eKind;
        EXPECT_EQ(pIDetect, reinterpret_cast<IQxDetect*>(0x42)) << eKind;
    }
    EXPECT_FALSE(m_factory->CreateDetect(4, nullptr));
}

TEST_F(DalboxDetectorTest, DetectSendsEachKindsBlock)
{
    std::vector<SQxDetectTriangleParam> vetTriangles(2);
    for (size_t i = 0; i < vetTriangles.size(); ++i) {
        // The records are filled with 0xA0 and 0xA1, so a swapped, missing or repeated record
        // shows in the payload.
        std::memset(vetTriangles[i].byData, static_cast<int>(0xA0 + i), sizeof(vetTriangles[i].byData));
    }
    auto rect = MakeBound<CQxDetectRect>(5);
    auto triangle = MakeBound<CQxDetectTriangle>(6);
    ASSERT_EQ(triangle->SetDetectPoints(vetTriangles), 0);
    auto line = MakeBound<CQxDetectLine>(4);
    auto nipple = MakeBound<CQxDetectCowNipple>(8);
    auto dates = MakeBound<CQxDetectRedDates>(9);
    auto asparagus = MakeBound<CQxDetectAsparagus>(10);
    EXPECT_EQ(dates->ConfigDetectParam(2.5), 0);
    EXPECT_EQ(dates->GetDetectParam(), 2.5);
    EXPECT_TRUE(Commands().empty()) << "setting records or parameters sends nothing";

    // The cow nipple, red dates and asparagus detectors all send command 91, so this one answer
    // reaches all three, while the shape detectors still get 0.
    Answer(91, 7);
    EXPECT_EQ(rect->Detect(), 0);
    EXPECT_EQ(triangle->Detect(), 0);
    EXPECT_EQ(line->Detect(), 0);
    EXPECT_EQ(nipple->Detect(), 7) << "the head's answer";
    EXPECT_EQ(dates->Detect(), 7);
    EXPECT_EQ(asparagus->Detect(), 7);

    // Three integers come before the records, the last agreeing with the two records set. They
    // take 12 of the 60 bytes, which leaves 24 for each record.
    std::vector<uint8_t> vetTriangleBlock = Ints({3, 1, 2});
    for (const auto& r : vetTriangles) {
        vetTriangleBlock.insert(vetTriangleBlock.end(), r.byData, r.byData + sizeof(r.byData));
    }
    const auto vet = Commands();
    ASSERT_EQ(vet.size(), 6u);
    // No points were set on the rectangle, so its block ends after the three integers, with 0 in
    // the last.
    ExpectSent(vet[0], 65, Ints({4, 1, 0}));
    ExpectSent(vet[1], 66, vetTriangleBlock);
    EXPECT_EQ(vet[1].nLength, 60u);
    ExpectSent(vet[2], 62, Ints({1}));
    for (size_t i = 3; i < 6; ++i) {
        ExpectSent(vet[i], 91, {});
    }
}

TEST_F(DalboxDetectorTest, LineDistanceSendsThePreparingCommandThenThePairOnce)
{
    auto line = MakeBound<CQxDetectLine>(4);
    // The line needs a minimum strictly below the maximum: an equal pair is refused like a
    // reversed one, before even the preparing command goes out.
    EXPECT_EQ(line->ConfigDetectDistance(100, 100), -1);
    EXPECT_EQ(line->ConfigDetectDistance(500, 100), -1);
    EXPECT_TRUE(Commands().empty());

    Answer(19, -3);  // not examined
    // The pair is sent and accepted although command 19 answered -3. Only the answer to command 70
    // decides the result.
    EXPECT_EQ(line->ConfigDetectDistance(100, 500), 0);
    auto vet = Commands();
    ASSERT_EQ(vet.size(), 2u);
    ExpectSent(vet[0], 19, {});
    ExpectSent(vet[1], 70, Ints({1, 0, 100, 500}));
    int32_t nMin = 0;
    int32_t nMax = 0;
    line->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 100);
    EXPECT_EQ(nMax, 500);

    ClearCommands();
    // The line answers 0 for an unchanged pair, where the rectangle answers -1 for the same case.
    EXPECT_EQ(line->ConfigDetectDistance(100, 500), 0);
    EXPECT_TRUE(Commands().empty()) << "an unchanged pair is not sent again";
}

TEST_F(DalboxDetectorTest, DistanceRulesOfRectangleTriangleAndCowNipple)
{
    auto rect = MakeBound<CQxDetectRect>(5);
    EXPECT_EQ(rect->ConfigDetectDistance(0, 0), -1) << "equals the stored zeros";
    EXPECT_EQ(rect->ConfigDetectDistance(200, 100), -1);
    EXPECT_EQ(rect->ConfigDetectDistance(100, 200), 0);
    EXPECT_EQ(rect->ConfigDetectDistance(100, 200), -1) << "unchanged";

    auto triangle = MakeBound<CQxDetectTriangle>(6);
    // The triangle does not compare the two values, so a reversed pair is sent as given, and it
    // does not skip a pair it already has.
    EXPECT_EQ(triangle->ConfigDetectDistance(500, 100), 0);
    EXPECT_EQ(triangle->ConfigDetectDistance(500, 100), 0) << "the triangle resends";

    auto nipple = MakeBound<CQxDetectCowNipple>(8);
    // The cow nipple accepts equal values and refuses only a minimum above the maximum.
    EXPECT_EQ(nipple->ConfigDetectDistance(200, 200), 0);
    EXPECT_EQ(nipple->ConfigDetectDistance(300, 200), -1);
    EXPECT_EQ(nipple->ConfigDetectDistance(200, 200), 0) << "unchanged: not sent";
    int32_t nMin = 0;
    int32_t nMax = 0;
    EXPECT_EQ(nipple->GetDetectDistance(&nMin, &nMax), 0);
    EXPECT_EQ(nMin, 200);
    EXPECT_EQ(nMax, 200);

    // Four of the nine calls reach the device: one from the rectangle, two from the triangle and
    // one from the cow nipple, whose block has three integers instead of four.
    const auto vet = Commands();
    ASSERT_EQ(vet.size(), 4u);
    ExpectSent(vet[0], 71, Ints({4, 0, 100, 200}));
    ExpectSent(vet[1], 84, Ints({3, 0, 500, 100}));
    ExpectSent(vet[2], 84, Ints({3, 0, 500, 100}));
    ExpectSent(vet[3], 77, Ints({0, 200, 200}));
}

// A refused pair is not stored, so the same call reaches the head again, and the caller
// learns the head's code (the cow nipple's as well).
TEST_F(DalboxDetectorTest, RefusedDistanceAnswersTheHeadsCodeAndIsSentAgain)
{
    auto line = MakeBound<CQxDetectLine>(4);
    auto nipple = MakeBound<CQxDetectCowNipple>(8);
    Answer(70, -79970);
    Answer(77, -79971);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(line->ConfigDetectDistance(100, 500), -79970);
        EXPECT_EQ(nipple->ConfigDetectDistance(10, 20), -79971);
    }
    // Starting from -1 shows that the zeros are really written, and so that the refused 100 and
    // 500 were not stored.
    int32_t nMin = -1;
    int32_t nMax = -1;
    line->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 0);
    EXPECT_EQ(nMax, 0);
    const auto vet = Commands();
    ASSERT_EQ(vet.size(), 6u) << "19 and 70, 77, twice";
    // Each round sends 19, 70 and 77 in that order, so command 70 sits at 1 and 4 and command 77
    // at 2 and 5.
    for (size_t i : {1u, 4u}) {
        ExpectSent(vet[i], 70, Ints({1, 0, 100, 500}));
    }
    for (size_t i : {2u, 5u}) {
        ExpectSent(vet[i], 77, Ints({0, 10, 20}));
    }

    // The fake now accepts the pair. The first call must still send it, since nothing was stored,
    // and only the next one may skip it.
    Answer(70, 0);
    EXPECT_EQ(line->ConfigDetectDistance(100, 500), 0);
    ClearCommands();
    EXPECT_EQ(line->ConfigDetectDistance(100, 500), 0);
    EXPECT_TRUE(Commands().empty()) << "stored once accepted";
}

TEST_F(DalboxDetectorTest, BindingRules)
{
    auto rect = Make<CQxDetectRect>(5);
    std::vector<SQxDetectRectParam> vetRects(1);
    // Points can be set only while a device is bound.
    EXPECT_EQ(rect->SetDetectPoints(vetRects), -1);
    // Three entries to start with show that the getter replaces the vector's content instead of
    // leaving it.
    std::vector<SQxDetectRectParam> vetOut(3);
    rect->GetDetectPoints(&vetOut);
    EXPECT_TRUE(vetOut.empty());
    auto nipple = Make<CQxDetectCowNipple>(8);
    EXPECT_EQ(nipple->ConfigDetectDistance(1, 2), -1);

    // A device of another family is no Dalbox detection device.
    QxRef<IQxDevice> dalbox(m_oDevice.Get());
    // The ref above took the pointer without counting it. This reference keeps the device alive
    // when the fixture's own is dropped on the next line, leaving a count of 1.
    dalbox->AddRef();
    m_oDevice.Reset();
    MakeCorvane();
    EXPECT_EQ(rect->AttachDevice(m_oDevice.Get()), -1);
    EXPECT_EQ(rect->Detect(), -1);
    const int32_t nCorvaneRefs = m_oDevice->RefCount();

    EXPECT_EQ(rect->AttachDevice(dalbox.Get()), 0);
    EXPECT_EQ(dalbox->RefCount(), 2) << "one reference held";
    // Even the same device is refused while one is bound. A detach has to come first.
    EXPECT_EQ(rect->AttachDevice(dalbox.Get()), -1) << "bound already";
    EXPECT_EQ(rect->SetDetectPoints(vetRects), 0);
    rect->GetDetectPoints(&vetOut);
    EXPECT_EQ(vetOut.size(), 1u);
    rect->DetachDevice();
    EXPECT_EQ(dalbox->RefCount(), 1);
    EXPECT_EQ(rect->Detect(), -1);
    // Detaching again with nothing bound is allowed, and it must not touch the other device's
    // count.
    rect->DetachDevice();
    EXPECT_EQ(m_oDevice->RefCount(), nCorvaneRefs);

    auto triangle = Make<CQxDetectTriangle>(6);
    EXPECT_EQ(triangle->AttachDevice(dalbox.Get()), 0);
    triangle.Reset();
    EXPECT_EQ(dalbox->RefCount(), 1) << "destruction lets the device go";
}

TEST_F(DalboxDetectorTest, StoredDistanceSurvivesARebind)
{
    auto rect = MakeBound<CQxDetectRect>(5);
    EXPECT_EQ(rect->ConfigDetectDistance(10, 20), 0);
    rect->DetachDevice();
    EXPECT_EQ(rect->AttachDevice(m_oDevice.Get()), 0);
    // The pair is kept in the detector and not with the binding, so after a rebind it still counts
    // as unchanged and is refused with -1.
    EXPECT_EQ(rect->ConfigDetectDistance(10, 20), -1);
    rect->SetShapeOption(9);
    EXPECT_EQ(rect->GetShapeOption(), 9);
    EXPECT_EQ(Commands().size(), 1u) << "the shape option is never sent";
}

TEST_F(DalboxDetectorTest, WorkPieceSlotCommands)
{
    auto slot = MakeBound<CQxDetectWorkpieceSlot>(7);
    auto vet = Commands();
    ASSERT_EQ(vet.size(), 1u);
    // Binding a slot detector sends command 80 with no payload. The list is cleared so that the
    // counts below start at zero.
    ExpectSent(vet[0], 80, {});
    ClearCommands();

    EXPECT_EQ(slot->ConfigDetectDistance(100, 900), 0);
    EXPECT_EQ(slot->ConfigDetectDistance(100, 900), -1);
    EXPECT_EQ(slot->ConfigDetectDistance(900, 100), -1);
    slot->EnableSlotOption(true);
    // The second call changes nothing and sends nothing: only one command 78 appears among the
    // three below.
    slot->EnableSlotOption(true);
    EXPECT_TRUE(slot->IsEnableSlotOption());
    Answer(67, 5);
    EXPECT_EQ(slot->Detect(), 5);

    vet = Commands();
    ASSERT_EQ(vet.size(), 3u);
    EXPECT_EQ(vet[0].nCommand, 76);
    // The distances travel as text with the numbers as quoted decimals. The string is built from
    // the whole payload, so the closing zero counts in its size.
    const std::string strText(vet[0].vetPayload.begin(), vet[0].vetPayload.end());
    EXPECT_EQ(vet[0].nLength, strText.size());
    EXPECT_EQ(strText.back(), '\0') << "the closing zero is sent";
    const size_t nMax = strText.find("\"name\":\"Max Distance\",\"value\":\"900\"");
    const size_t nMin = strText.find("\"name\":\"Min Distance\",\"value\":\"100\"");
    EXPECT_NE(nMax, std::string::npos) << strText;
    EXPECT_NE(nMin, std::string::npos) << strText;
    EXPECT_LT(nMax, nMin);
    // The first zero is also the last byte, so no zero is embedded in the text.
    EXPECT_EQ(std::strlen(strText.c_str()) + 1, strText.size());
    EXPECT_EQ(vet[1].nCommand, 78);
    EXPECT_EQ(vet[1].vetPayload, std::vector<uint8_t>{1});
    EXPECT_EQ(vet[1].bWait, 0) << "the switch is not waited for";
    EXPECT_EQ(vet[1].nTimeOut, -1);
    ExpectSent(vet[2], 67, {});
}

TEST_F(DalboxDetectorTest, WorkPieceSlotUploadsFilesAsTheyAre)
{
    auto slot = MakeBound<CQxDetectWorkpieceSlot>(7);
    ClearCommands();
    // Zero, CR, LF and 0x1A are bytes that text-mode reading or string handling can change or stop
    // at. They must arrive unchanged.
    const std::vector<uint8_t> vetBytes = {0x00, 0x0D, 0x0A, 0xFF, 0x1A, 0x42};
    {
        // Both streams are temporaries, so each file is closed at the end of its statement and is
        // complete on disk before the upload reads it.
        std::ofstream("slot1.bin", std::ios::binary).write(reinterpret_cast<const char*>(vetBytes.data()), 6);
        std::ofstream("empty.bin", std::ios::binary);
    }
    Answer(81, -1);  // not examined
    slot->UploadSlotFile1("slot1.bin");
    slot->UploadSlotFile2("slot1.bin");
    // An empty file, a missing file and a null name send nothing, so only the first two uploads
    // are in the list.
    slot->UploadSlotFile1("empty.bin");
    slot->UploadSlotFile2("missing.bin");
    slot->UploadSlotFile1(nullptr);
    const auto vet = Commands();
    ASSERT_EQ(vet.size(), 2u);
    ExpectSent(vet[0], 81, vetBytes);
    ExpectSent(vet[1], 82, vetBytes);

    // This detector is never attached, so not even command 80 is added, and the count stays at the
    // two uploads.
    auto unbound = Make<CQxDetectWorkpieceSlot>(7);
    unbound->UploadSlotFile1("slot1.bin");
    unbound->EnableSlotOption(true);
    EXPECT_EQ(unbound->ConfigDetectDistance(1, 2), -1);
    EXPECT_EQ(Commands().size(), 2u) << "nothing without a device";
}

}  // namespace dalbox_detector_test
