#include <gtest/gtest.h>

#include <vector>

#include "kernel/safe.h"
#include "sdk/device_notify.h"

namespace {

struct Seen {
    int nCode;
    void* pData;
    int nValue;
};

struct Recorder {
    std::vector<Seen> vetSeen;
    static void Plain(int nStatus, void* pUser) { static_cast<Recorder*>(pUser)->vetSeen.push_back({nStatus, nullptr, -1}); }
    static void Extended(int nCode, void* pData, int nValue, void* pUser)
    {
        static_cast<Recorder*>(pUser)->vetSeen.push_back({nCode, pData, nValue});
    }
};

TEST(DeviceNotify, PlainStyleIgnoresExtendedEvents)
{
    Recorder rec;
    QxRef<IQxDeviceNotify> notify(new CQxDeviceNotify(&rec, &Recorder::Plain, &rec));
    notify->OnDeviceStatus(nullptr, 4);
    notify->OnDeviceStatusEx(2, &rec, 9);
    notify->OnDeviceStatusEx(3, &rec, 9);
    ASSERT_EQ(rec.vetSeen.size(), 1u);
    EXPECT_EQ(rec.vetSeen[0].nCode, 4);
}

TEST(DeviceNotify, ExtendedStyleMapsEventsTwoAndThree)
{
    Recorder rec;
    int nData = 0;
    QxRef<IQxDeviceNotify> notify(new CQxDeviceNotify(&rec, &Recorder::Extended, &rec));
    notify->OnDeviceStatus(nullptr, 2);
    notify->OnDeviceStatusEx(2, &nData, 5);
    notify->OnDeviceStatusEx(3, &nData, 6);
    notify->OnDeviceStatusEx(4, &nData, 7);  // dropped
    ASSERT_EQ(rec.vetSeen.size(), 3u);
    EXPECT_EQ(rec.vetSeen[0].nCode, 2);
    EXPECT_EQ(rec.vetSeen[0].pData, nullptr);
    EXPECT_EQ(rec.vetSeen[0].nValue, 0);
    EXPECT_EQ(rec.vetSeen[1].nCode, 19);
    EXPECT_EQ(rec.vetSeen[1].pData, &nData);
    EXPECT_EQ(rec.vetSeen[1].nValue, 5);
    EXPECT_EQ(rec.vetSeen[2].nCode, 20);
    EXPECT_EQ(rec.vetSeen[2].nValue, 6);
}

TEST(DeviceNotify, MultiDeviceAdapterPassesStatus)
{
    Recorder rec;
    QxRef<IQxMulDevNotify> notify(new CQxMulDevNotify(&rec, &Recorder::Plain, &rec));
    notify->OnDeviceStatus(7);
    ASSERT_EQ(rec.vetSeen.size(), 1u);
    EXPECT_EQ(rec.vetSeen[0].nCode, 7);
    QxRef<IQxMulDevNotify> none(new CQxMulDevNotify(&rec, nullptr, nullptr));
    none->OnDeviceStatus(7);  // no callback: nothing happens
}

}  // namespace
