/*
 * Writes a text dump when the process gets one of five fatal signals, then lets the signal's
 * default action end it. QxInstallCrashHandler does beforehand what a signal handler must not do:
 * it reads the time zone, loads the unwinder and sets up a stack. OnCrashSignal picks a file name
 * and passes the open file to WriteDump, which builds text in a fixed buffer and writes it piece
 * by piece. Install state is guarded by g_oLock; the callback and the offset are atomic, because
 * the handler cannot take a lock.
 */
#include "capture/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 64;

std::atomic<QxDumpNameCallback> g_fnCallback{nullptr};
// Seconds east of UTC, kept because localtime_r is not async-signal-safe.
std::atomic<long> g_nUtcOffset{0};

std::mutex g_oLock;  // guards the install state below
int g_nInstalls = 0;
struct sigaction g_sPrevious[kSignalCount];
bool g_bOwnStack = false;
pthread_t g_oStackThread;
// Static, so it stays valid if the installing thread still has it set after the last remove.
alignas(16) char g_aAltStack[kAltStackSize];

// Async-signal-safe text output into a fixed buffer.
class CQxSafeText {
public:
    // Text beyond 255 characters is dropped, and the buffer stays null-terminated.
    void Add(const char* sz)
    {
        while (*sz != '\0' && m_nLength < sizeof(m_szText) - 1) {
            m_szText[m_nLength++] = *sz++;
        }
        m_szText[m_nLength] = '\0';
    }
    // Fills digits from the right end and pads with zeros to nWidth: Dec(7, 2) stores 7, then 0,
    // and adds "07". The do loop makes 0 come out as "0".
    void Dec(uint64_t n, int nWidth = 1)
    {
        char sz[24];
        int i = 23;
        sz[i] = '\0';
        do {
            sz[--i] = static_cast<char>('0' + n % 10);
            n /= 10;
            --nWidth;
        } while ((n != 0 || nWidth > 0) && i > 0);
        Add(sz + i);
    }
    void Hex(uint64_t n)
    {
        char sz[19] = "0x";
        for (int i = 0; i < 16; ++i) {
            // Takes the top four bits first: the shift runs from 60 down to 0, so 16 digits come
            // out, leading zeros included.
            sz[2 + i] = "0123456789abcdef"[(n >> (60 - 4 * i)) & 0xF];
        }
        sz[18] = '\0';
        Add(sz);
    }
    const char* Get() const { return m_szText; }
    size_t Length() const { return m_nLength; }
    void Clear()
    {
        m_nLength = 0;
        m_szText[0] = '\0';
    }

private:
    char m_szText[256] = {};
    size_t m_nLength = 0;
};

// Goes on after a short write and retries one interrupted by a signal; another error, or a write
// of nothing, ends it silently, leaving a shorter dump.
void WriteAll(int nFile, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t nDone = ::write(nFile, p, n);
        if (nDone <= 0) {
            if (nDone < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        p += nDone;
        n -= static_cast<size_t>(nDone);
    }
}

void Flush(int nFile, CQxSafeText& t)
{
    WriteAll(nFile, t.Get(), t.Length());
    t.Clear();
}

const char* SignalName(int nSignal)
{
    switch (nSignal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "?";
    }
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t nDays, int64_t* pnYear, unsigned* pnMonth, unsigned* pnDay)
{
    // Moves day 0 to 0000-03-01, so that the leap day falls at the end of a year. 1970-01-01
    // becomes 719468: era 4, day 135080 of it, year 369 and day 306 of that year. nMp is then 10,
    // which gives 1 January, and the one added for January and February makes the year 1600 + 369
    // + 1 = 1970.
    nDays += 719468;
    // Taking off 146096 first makes the division round down for negative days.
    const int64_t nEra = (nDays >= 0 ? nDays : nDays - 146096) / 146097;
    const unsigned nDoe = static_cast<unsigned>(nDays - nEra * 146097);
    const unsigned nYoe = (nDoe - nDoe / 1460 + nDoe / 36524 - nDoe / 146096) / 365;
    const unsigned nDoy = nDoe - (365 * nYoe + nYoe / 4 - nYoe / 100);
    const unsigned nMp = (5 * nDoy + 2) / 153;
    *pnDay = nDoy - (153 * nMp + 2) / 5 + 1;
    *pnMonth = nMp < 10 ? nMp + 3 : nMp - 9;
    *pnYear = static_cast<int64_t>(nYoe) + nEra * 400 + (*pnMonth <= 2);
}

// "QuilmLog/QxLdSDKDump_YYYY_MM_DD_hh_mm_ss.DMP" from the clock and the offset taken at install.
void DefaultName(CQxSafeText& t)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t nLocal = static_cast<int64_t>(ts.tv_sec) + g_nUtcOffset.load();
    int64_t nDays = nLocal / 86400;
    int64_t nSecond = nLocal % 86400;
    // C++ division rounds towards zero, so a time before 1970 needs a step back: -3600 gives day 0
    // and second -3600, corrected to day -1 and second 82800, which is 23:00.
    if (nSecond < 0) {
        nSecond += 86400;
        --nDays;
    }
    int64_t nYear = 0;
    unsigned nMonth = 0;
    unsigned nDay = 0;
    CivilFromDays(nDays, &nYear, &nMonth, &nDay);
    t.Add("QuilmLog/QxLdSDKDump_");
    t.Dec(static_cast<uint64_t>(nYear), 4);
    t.Add("_");
    t.Dec(nMonth, 2);
    t.Add("_");
    t.Dec(nDay, 2);
    t.Add("_");
    t.Dec(static_cast<uint64_t>(nSecond / 3600), 2);
    t.Add("_");
    t.Dec(static_cast<uint64_t>(nSecond / 60 % 60), 2);
    t.Add("_");
    t.Dec(static_cast<uint64_t>(nSecond % 60), 2);
    t.Add(".DMP");
}

void WriteRegisters(int nFile, const void* pContext)
{
    CQxSafeText t;
    t.Add("Registers:\n");
    Flush(nFile, t);
    if (pContext == nullptr) {
        return;
    }
    const auto* pUc = static_cast<const ucontext_t*>(pContext);
#if defined(__x86_64__)
    static const struct {
        const char* szName;
        int nIndex;
    } kRegs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                 {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                 {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                 {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    // Flushed line by line, since the whole table would not fit in the 256-byte buffer.
    for (const auto& r : kRegs) {
        t.Add("  ");
        t.Add(r.szName);
        t.Add(" ");
        t.Hex(static_cast<uint64_t>(pUc->uc_mcontext.gregs[r.nIndex]));
        t.Add("\n");
        Flush(nFile, t);
    }
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) {
        t.Add("  x");
        t.Dec(static_cast<uint64_t>(i));
        t.Add(" ");
        t.Hex(pUc->uc_mcontext.regs[i]);
        t.Add("\n");
        Flush(nFile, t);
    }
    t.Add("  sp ");
    t.Hex(pUc->uc_mcontext.sp);
    t.Add("\n  pc ");
    t.Hex(pUc->uc_mcontext.pc);
    t.Add("\n");
    Flush(nFile, t);
#else
    (void)pUc;
#endif
}

void WriteDump(int nFile, int nSignal, const siginfo_t* pInfo, const void* pContext)
{
    CQxSafeText t;
    t.Add("QxLdSDK crash dump\nSignal: ");
    t.Dec(static_cast<uint64_t>(nSignal));
    t.Add(" (");
    t.Add(SignalName(nSignal));
    t.Add(")\nCode: ");
    // Going through uint32_t, a negative code prints in its unsigned form: -1 becomes 4294967295.
    t.Dec(static_cast<uint64_t>(static_cast<uint32_t>(pInfo != nullptr ? pInfo->si_code : 0)));
    t.Add("\nFault address: ");
    t.Hex(reinterpret_cast<uintptr_t>(pInfo != nullptr ? pInfo->si_addr : nullptr));
    t.Add("\nProcess: ");
    t.Dec(static_cast<uint64_t>(::getpid()));
    t.Add(" thread: ");
    t.Dec(static_cast<uint64_t>(::syscall(SYS_gettid)));
    t.Add("\n");
    Flush(nFile, t);
    WriteRegisters(nFile, pContext);
    t.Add("Backtrace:\n");
    // The symbols go straight to the file descriptor, so buffered text must be out before them.
    Flush(nFile, t);
    void* aFrames[kMaxFrames];
    const int nFrames = ::backtrace(aFrames, kMaxFrames);
    ::backtrace_symbols_fd(aFrames, nFrames, nFile);
}

void OnCrashSignal(int nSignal, siginfo_t* pInfo, void* pContext)
{
    const int nSavedErrno = errno;
    char szName[256] = {};
    if (QxDumpNameCallback fn = g_fnCallback.load()) {
        fn(szName);
        szName[sizeof(szName) - 1] = '\0';  // the callback may fill every byte
    }
    CQxSafeText tDefault;
    const char* szPath = szName;
    if (szName[0] == '\0') {
        struct stat st{};
        // Without the directory tDefault stays empty, and an empty path means no dump; the handler
        // does not create the directory.
        if (::stat("QuilmLog", &st) == 0 && S_ISDIR(st.st_mode)) {
            DefaultName(tDefault);
        }
        szPath = tDefault.Get();
    }
    if (szPath[0] != '\0') {
        const int nFile = ::open(szPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (nFile >= 0) {
            WriteDump(nFile, nSignal, pInfo, pContext);
            ::close(nFile);
        }
    }
    // End with the signal: the default action takes it when the handler returns (a fault
    // repeats its instruction, a sent signal is pending again).
    struct sigaction sDefault{};
    sDefault.sa_handler = SIG_DFL;
    sigemptyset(&sDefault.sa_mask);
    ::sigaction(nSignal, &sDefault, nullptr);
    ::raise(nSignal);
    errno = nSavedErrno;
}

bool IsOurs(const struct sigaction& s)
{
    // The flag is checked first because sa_handler and sa_sigaction may share storage.
    return (s.sa_flags & SA_SIGINFO) != 0 && s.sa_sigaction == OnCrashSignal;
}

}  // namespace

void QxSetDumpNameCallback(QxDumpNameCallback fnCallback)
{
    g_fnCallback.store(fnCallback);
}

bool QxInstallCrashHandler()
{
    std::lock_guard<std::mutex> guard(g_oLock);
    tzset();
    // Taken before the count is checked, so a later install also refreshes the offset.
    const time_t tNow = time(nullptr);
    tm sLocal{};
    if (localtime_r(&tNow, &sLocal) != nullptr) {
        g_nUtcOffset.store(sLocal.tm_gmtoff);
    }
    // The call counts even if it goes on to return false, so it still needs its matching remove.
    if (g_nInstalls++ > 0) {
        return true;
    }
    // The first backtrace loads the unwinder; done here so the handler does not allocate.
    void* aWarm[2];
    ::backtrace(aWarm, 2);
    stack_t sCurrent{};
    // A thread that already has an alternate stack keeps it; ours goes in just where none is set.
    if (::sigaltstack(nullptr, &sCurrent) == 0 && (sCurrent.ss_flags & SS_DISABLE) != 0) {
        stack_t sOwn{};
        sOwn.ss_sp = g_aAltStack;
        sOwn.ss_size = sizeof(g_aAltStack);
        g_bOwnStack = ::sigaltstack(&sOwn, nullptr) == 0;
        g_oStackThread = pthread_self();
    }
    struct sigaction sAction{};
    sAction.sa_sigaction = OnCrashSignal;
    sAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sAction.sa_mask);
    bool bOk = true;
    for (int i = 0; i < kSignalCount; ++i) {
        // sigaction stands before bOk so that one failure does not skip the remaining signals.
        bOk = ::sigaction(kSignals[i], &sAction, &g_sPrevious[i]) == 0 && bOk;
    }
    return bOk;
}

void QxRemoveCrashHandler()
{
    std::lock_guard<std::mutex> guard(g_oLock);
    // A remove without an install does nothing; after two installs, the first remove leaves the
    // handler in place and the second takes it out.
    if (g_nInstalls == 0 || --g_nInstalls > 0) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction sCurrent{};
        // A handler set by others since the install stays; putting the old one back would drop
        // theirs.
        if (::sigaction(kSignals[i], nullptr, &sCurrent) == 0 && IsOurs(sCurrent)) {
            ::sigaction(kSignals[i], &g_sPrevious[i], nullptr);
        }
    }
    // Another thread's alternate stack cannot be changed from here; ours is static memory.
    if (g_bOwnStack && pthread_equal(g_oStackThread, pthread_self())) {
        stack_t sOff{};
        sOff.ss_flags = SS_DISABLE;
        ::sigaltstack(&sOff, nullptr);
        g_bOwnStack = false;
    }
}
