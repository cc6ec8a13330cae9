/*
 * Checks the adapters that turn device status reports into user callbacks on notifier threads. A
 * report is queued by the adapter, a notifier thread later calls into a Recorder, and the test
 * waits on the recorder before it inspects a copy of what arrived. The threads must run before
 * anything is posted, so the fixture starts and stops them around each test. A recorder can also
 * hold a call in progress, which makes ordering, closing and stopping observable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/safe.h"
#include "sdk/delivery_gate.h"
#include "sdk/device_notify.h"
#include "sdk/notify_thread.h"

namespace {

using namespace std::chrono_literals;

struct Seen {
    int nCode;
    std::vector<uint8_t> vetData;  // a copy of what the pointer showed during the call
    bool bNullData;
    int nValue;
    std::thread::id idThread;
};

// The adapters hand each status to the notifier threads: the recorder waits for them.
struct Recorder {
    std::mutex oLock;
    std::condition_variable cv;
    std::vector<Seen> vetSeen;
    // Held: a call waits here until Let().
    bool bHold = false;
    int nHeld = 0;

    // The entry is stored before the hold, so WaitFor() counts a call that is still held. Waiting
    // on cv gives up oLock, which lets the test thread read the entries and call Let() meanwhile.
    void Add(Seen s)
    {
        std::unique_lock<std::mutex> lock(oLock);
        vetSeen.push_back(std::move(s));
        cv.notify_all();
        if (bHold) {
            ++nHeld;
            cv.notify_all();
            cv.wait(lock, [&] { return !bHold; });
        }
    }
    static void Plain(int nStatus, void* pUser)
    {
        // The value -1 marks the plain style, since an extended call for a plain status records 0.
        static_cast<Recorder*>(pUser)->Add({nStatus, {}, true, -1, std::this_thread::get_id()});
    }
    static void Extended(int nCode, void* pData, int nValue, void* pUser)
    {
        std::vector<uint8_t> vet;
        // The bytes are copied during the callback because the pointer is not relied on
        // afterwards. A null pointer or a length of zero or less gives an empty vector.
        if (pData != nullptr && nValue > 0) {
            vet.assign(static_cast<uint8_t*>(pData), static_cast<uint8_t*>(pData) + nValue);
        }
        static_cast<Recorder*>(pUser)->Add({nCode, vet, pData == nullptr, nValue, std::this_thread::get_id()});
    }
    bool WaitFor(size_t n, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock<std::mutex> lock(oLock);
        // The predicate is tested before sleeping, so calls that arrived before the wait are
        // counted too.
        return cv.wait_for(lock, timeout, [&] { return vetSeen.size() >= n; });
    }
    // nHeld is not lowered on release: it counts the calls that were ever held. A true result for
    // a first hold means a notifier thread is inside the callback.
    bool WaitHeld(int n)
    {
        std::unique_lock<std::mutex> lock(oLock);
        return cv.wait_for(lock, 5s, [&] { return nHeld >= n; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(oLock);
        bHold = false;
        cv.notify_all();
    }
    std::vector<Seen> Copy()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetSeen;
    }
};

class DeviceNotify : public ::testing::Test {
protected:
    void SetUp() override { QxNotifyThread::Start(); }
    // One test stops the threads itself, so this can be the second Stop() in a row.
    void TearDown() override { QxNotifyThread::Stop(); }
};

TEST_F(DeviceNotify, PlainStyleIgnoresExtendedEvents)
{
    Recorder rec;
    QxRef<IQxDeviceNotify> notify(new CQxDeviceNotify(&rec, &Recorder::Plain, &rec));
    notify->OnDeviceStatus(nullptr, 4);
    notify->OnDeviceStatusEx(2, &rec, 9);
    notify->OnDeviceStatusEx(3, &rec, 9);
    // This plain status also acts as a fence. Delivery keeps its order within a device, so once it
    // arrives the two extended events have had their turn, and a size of exactly 2 shows they were
    // dropped.
    notify->OnDeviceStatus(nullptr, 2);  // behind them in the queue
    ASSERT_TRUE(rec.WaitFor(2));
    const std::vector<Seen> vet = rec.Copy();
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nCode, 4);
    EXPECT_EQ(vet[1].nCode, 2);
    EXPECT_NE(vet[0].idThread, std::this_thread::get_id()) << "called on the reporting thread";
}

TEST_F(DeviceNotify, ExtendedStyleMapsEventsTwoAndThree)
{
    Recorder rec;
    uint8_t byData[6] = {1, 2, 3, 4, 5, 6};
    QxRef<IQxDeviceNotify> notify(new CQxDeviceNotify(&rec, &Recorder::Extended, &rec));
    notify->OnDeviceStatus(nullptr, 2);
    notify->OnDeviceStatusEx(2, byData, 5);
    notify->OnDeviceStatusEx(3, byData, 6);
    notify->OnDeviceStatusEx(4, byData, 7);  // dropped
    // Posted last, so its arrival proves that event 4 before it was dropped and is not merely
    // late.
    notify->OnDeviceStatus(nullptr, 4);
    // The reporter's bytes are its own only during its call.
    std::memset(byData, 0, sizeof(byData));
    ASSERT_TRUE(rec.WaitFor(4));
    const std::vector<Seen> vet = rec.Copy();
    ASSERT_EQ(vet.size(), 4u);
    EXPECT_EQ(vet[0].nCode, 2);
    EXPECT_TRUE(vet[0].bNullData);
    // In the extended style a plain status keeps its code and comes with null data and value 0.
    EXPECT_EQ(vet[0].nValue, 0);
    // Extended event 2 reaches the user as code 19 and event 3 as code 20; the length passes
    // through, so five bytes give the value 5.
    EXPECT_EQ(vet[1].nCode, 19);
    EXPECT_EQ(vet[1].vetData, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(vet[1].nValue, 5);
    EXPECT_EQ(vet[2].nCode, 20);
    EXPECT_EQ(vet[2].vetData, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(vet[2].nValue, 6);
    EXPECT_EQ(vet[3].nCode, 4);
}

TEST_F(DeviceNotify, MultiDeviceAdapterPassesStatus)
{
    Recorder rec;
    QxRef<IQxMulDevNotify> notify(new CQxMulDevNotify(&rec, &Recorder::Plain, &rec));
    notify->OnDeviceStatus(7);
    ASSERT_TRUE(rec.WaitFor(1));
    EXPECT_EQ(rec.Copy()[0].nCode, 7);
    QxRef<IQxMulDevNotify> none(new CQxMulDevNotify(&rec, nullptr, nullptr));
    none->OnDeviceStatus(7);  // no callback: nothing happens
    notify->OnDeviceStatus(8);
    ASSERT_TRUE(rec.WaitFor(2));
    EXPECT_EQ(rec.Copy().size(), 2u);
}

// A notifier in progress holds back only its own device's statuses; a status still queued when
// its notifier is shut is never called, and the close waits for the call in progress.
TEST_F(DeviceNotify, OneDeviceAtATimeInOrderAndNothingAfterTheClose)
{
    Recorder recSlow;
    Recorder recOther;
    int nSlowOwner = 0;
    int nOtherOwner = 0;
    // The first argument is the owner that CloseFor() later names. Two owners give two independent
    // sequences.
    QxRef<IQxDeviceNotify> slow(new CQxDeviceNotify(&nSlowOwner, &Recorder::Plain, &recSlow));
    QxRef<IQxDeviceNotify> other(new CQxDeviceNotify(&nOtherOwner, &Recorder::Plain, &recOther));
    // Set before the first post, while no notifier thread can reach this recorder; the later
    // change goes through Let(), which takes the lock.
    recSlow.bHold = true;
    slow->OnDeviceStatus(nullptr, 4);
    ASSERT_TRUE(recSlow.WaitHeld(1));
    slow->OnDeviceStatus(nullptr, 2);  // queued behind the held call
    for (int i = 0; i < 5; ++i) {
        // Codes 21 to 25 must all arrive while the other callback is held, which a single
        // delivering thread could not manage.
        other->OnDeviceStatus(nullptr, 21 + i);
    }
    ASSERT_TRUE(recOther.WaitFor(5)) << "another device's statuses waited for the held notifier";
    const std::vector<Seen> vetOther = recOther.Copy();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vetOther[i].nCode, 21 + i) << "out of order";
    }

    std::atomic<bool> bClosed{false};
    // The close needs its own thread: it blocks until the held call returns, and Let() is called
    // only further down, so closing on the test thread would deadlock.
    std::thread oClose([&] {
        CQxDeliveryGate::CloseFor(&nSlowOwner, kQxGateDeviceStatus, "test");
        bClosed = true;
    });
    // Gives the close time to return too early. The check proves nothing about a closing thread
    // that was slow to start.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(bClosed.load()) << "the close did not wait for the call in progress";
    recSlow.Let();
    oClose.join();
    std::this_thread::sleep_for(100ms);  // the queued status's chance
    const std::vector<Seen> vetSlow = recSlow.Copy();
    ASSERT_EQ(vetSlow.size(), 1u) << "a status queued before the close reached the closed notifier";
    EXPECT_EQ(vetSlow[0].nCode, 4);
}

// At the stop what is queued goes uncalled, and a post after it is dropped.
TEST_F(DeviceNotify, NothingIsCalledAfterTheStop)
{
    Recorder rec;
    int nOwner = 0;
    QxRef<IQxDeviceNotify> notify(new CQxDeviceNotify(&nOwner, &Recorder::Plain, &rec));
    rec.bHold = true;
    notify->OnDeviceStatus(nullptr, 4);
    ASSERT_TRUE(rec.WaitHeld(1));
    notify->OnDeviceStatus(nullptr, 2);
    // Stop() blocks this thread until the held call returns, so another thread has to release it.
    // The delay lets Stop() begin while status 2 is still queued.
    std::thread oLet([&] {
        std::this_thread::sleep_for(50ms);
        rec.Let();
    });
    QxNotifyThread::Stop();  // joins the thread in the held call
    oLet.join();
    notify->OnDeviceStatus(nullptr, 9);
    // Only status 4 counts: 2 was still queued at the stop and 9 was posted after it.
    EXPECT_EQ(rec.Copy().size(), 1u);
}

}  // namespace
