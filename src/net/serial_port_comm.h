// One serial port of the host (termios): opened by name with its line settings, written on
// the caller's thread, read by a receive thread that hands every byte to a callback, and
// watched by a thread that closes the port on a line error (hang-up, unplugged adapter) and
// reopens it as soon as it can. The two threads start with the first successful open and
// stay until the object goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/event.h"

// Implemented by the port's owner; the port neither counts nor deletes it.
// OnRecvData runs on the receive thread, OnPortStatus on the watch thread. Neither may call
// ConnectDevice, DisconnectDevice or ReConnectDevice of the same port.
class IQxSerailPortCallBack {
public:
    virtual ~IQxSerailPortCallBack() = default;
    // The bytes held by the port (those left over from earlier calls first). Returns how many
    // it consumed; the rest is offered again, in front of the next bytes that arrive.
    virtual int OnRecvData(const uint8_t* pData, int nLength) = 0;
    // 0: the port was closed after a line error; 1: the watch thread reopened it.
    virtual void OnPortStatus(int nStatus) = 0;
};

// Parity codes of the line settings.
enum EQxSerialParity { keParityNone = 0, keParityOdd = 1, keParityEven = 2, keParityMark = 3, keParitySpace = 4 };
// Stop-bit codes. One and a half stop bits have no termios form: that code opens the port
// with two stop bits (and is still read back as 1).
enum EQxSerialStopBits { keStopBitsOne = 0, keStopBitsOneHalf = 1, keStopBitsTwo = 2 };

// Thread safety: every operation may be called from any thread except from inside the
// callback. Connect, disconnect and the watch thread's close and reopen are serialised.
class CQxSerialPortComm {
public:
    CQxSerialPortComm();
    // Stops both threads and closes the port.
    ~CQxSerialPortComm();
    CQxSerialPortComm(const CQxSerialPortComm&) = delete;
    CQxSerialPortComm& operator=(const CQxSerialPortComm&) = delete;

    // Opens the port for exclusive use (TIOCEXCL and an flock) in raw mode with the settings:
    // baud rate in bits per second, data bits 5 to 8, parity and stop bits as the codes above.
    // True at once, with name and settings unchanged, when the port is already open. The name
    // (at most 63 characters; a longer one fails) is stored first, for ReConnectDevice. False,
    // with the port closed, when the name is not listed by GetSerialPortList, the device cannot
    // be opened or is in use, or it refuses the settings.
    bool ConnectDevice(const char* szPortName, int nBaudRate, int nDataBits, int nParity, int nStopBits);
    // Closes the port when it is open, after both threads have stopped using its descriptor.
    // Always true. A port that the watch thread closed after a line error counts as not open:
    // this call leaves it alone and the watch thread goes on trying to reopen it.
    bool DisconnectDevice();
    // ConnectDevice with the stored name and settings.
    bool ReConnectDevice();
    // Writes every byte, waiting for the port to take them (50 ms per byte plus 5000 ms in
    // all). False for null data, a length of 0 or below, a port that is not open or closes on
    // the way, a failed write, the time-out, or pIAbort set (tested before and while waiting).
    bool SendData(const void* pData, int nLength, IQxEvent* pIAbort);
    // The stored settings; each pointer may be null.
    void GetCommParam(int* pnBaudRate, int* pnDataBits, int* pnParity, int* pnStopBits) const;
    // Null removes the callback; set it before the port opens.
    void SetSerialPortCallBack(IQxSerailPortCallBack* pICallBack);
    // True while the port is open.
    bool _IsConnectDevice() const;
    // The stored port name.
    std::string GetPortName() const;

protected:
    // Stops and joins both threads and closes the port; later calls do nothing. A derived
    // class whose members the callback uses calls it first in its own destructor.
    void _Shutdown();

private:
    bool _OpenPort(const std::string& strName, int nBaudRate, int nDataBits, int nParity, int nStopBits);
    // Takes the descriptor away from the threads, waits until none uses it, then closes it.
    // With nOnlyFd >= 0 only that descriptor is closed (the watch thread's error close).
    bool _ClosePort(int nOnlyFd);
    void _OnReadLoop();
    void _OnWatchLoop();
    // Takes the current descriptor for one use; -1 when the port is closed.
    int _AcquireFd(std::unique_lock<std::mutex>& lock);
    void _ReleaseFd(std::unique_lock<std::mutex>& lock);
    void _Wake(int nEventFd);

    // Serialises opening and closing (callers and the watch thread).
    mutable std::mutex m_oOpenLock;
    // Guards everything below it.
    mutable std::mutex m_oLock;
    std::condition_variable m_cvState;
    std::string m_strPortName;
    int m_nBaudRate = 115200;
    int m_nDataBits = 8;
    int m_nParity = keParityNone;
    int m_nStopBits = keStopBitsOne;
    int m_nFd = -1;
    uint64_t m_nGeneration = 0;   // counts opens: the receive thread empties its buffer on a new one
    int m_nFdUsers = 0;           // threads between taking the descriptor and giving it back
    bool m_bLineError = false;    // the receive thread saw the line fail on the current descriptor
    bool m_bErrorClosed = false;  // the watch thread closed the port and keeps trying to reopen it
    bool m_bStop = false;
    bool m_bThreadsStarted = false;
    IQxSerailPortCallBack* m_pICallBack = nullptr;

    // Readable while a close or the stop is in progress: wakes every poll on the descriptor.
    int m_nCloseEvent = -1;
    // Wakes the watch thread when the receive thread saw a line error.
    int m_nWatchEvent = -1;
    std::thread m_oReadThread;
    std::thread m_oWatchThread;
};

// Appends the device nodes of the host's serial ports ("/dev/ttyS0", "/dev/ttyUSB0", ...):
// the entries of sysfs's tty class that have a device link, except 8250 ports whose type
// reads 0 (no hardware behind them), in natural order (ttyS2 before ttyS10), then the extra
// names set for tests. Lists only when bit 1 of nFlags is set. True when the vector is not
// empty afterwards. Thread-safe.
bool GetSerialPortList(std::vector<std::string>& vetNames, int nFlags);

// Internal hooks for tests (not exported).
namespace QxSerialPortList {
// The tty class folder read by GetSerialPortList ("/sys/class/tty" by default).
void SetSysfsRoot(const std::string& strRoot);
// Names appended after the system's ports (pseudo-terminals and links to them).
void SetExtraNames(const std::vector<std::string>& vetNames);
// Back to the real folder and no extra names.
void Reset();
}  // namespace QxSerialPortList
