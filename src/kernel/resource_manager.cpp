/*
 * Turns an error code into text by looking in two maps: replaceable test texts first, then a fixed
 * built-in table. Both maps belong to the process and not to a manager object, so managers carry
 * no state of their own and a test text set once shows through each of them. The test map can
 * change at run time and is reached under its mutex, while the built-in table is only read once
 * built and needs none.
 */
#include "kernel/resource_manager.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "qxld/qxld_errors.h"

namespace {

// The table is built on the first call; the language lets one thread construct a function-local
// static while others wait. The values are string literals, so the pointers stay valid for the
// whole run.
const std::unordered_map<int, const char*>& Texts()
{
    // Never destroyed: a thread of the SDK may still look a text up at exit.
    static const std::unordered_map<int, const char*>& map = *new std::unordered_map<int, const char*>{
        {QXLD_OK, "Success"},
        {QXLD_E_FAILED, "Operation failed"},
        {QXLD_E_ETH_NO_ENUMERATOR, "Ethernet configuration: no device enumerator"},
        {QXLD_E_ETH_NO_DEVICE_MANAGER, "Ethernet configuration: no device manager"},
        {QXLD_E_MARK_SPECIAL_MODE, "Automatic detection refused in this mode"},
        {QXLD_E_NULL_OUTPUT, "Required output pointer is null"},
        {QXLD_E_NULL_TOOL_OR_CALLBACK, "Null tool object or callback"},
        {QXLD_E_NO_ALGO, "The tool has no algorithm object"},
        {QXLD_E_BAD_OBJECT_HANDLE, "Handle of the wrong kind or null object handle"},
        {QXLD_E_INVALID_ARG, "Invalid argument"},
        {QXLD_E_NOT_INIT, "SDK not initialised"},
        {QXLD_E_SLOW_NETCARD, "No device found; a network card runs at 100 Mbit/s or less"},
        {QXLD_E_BAD_GATEWAY, "Bad gateway"},
        {QXLD_E_BAD_IP, "Bad IP address"},
        {QXLD_E_NO_NETMASK, "No net mask"},
        {QXLD_E_UDP_NO_REPLY, "No UDP reply in time"},
        {QXLD_E_UDP_SEND, "UDP send failed"},
        {QXLD_E_TCP_SEND, "TCP send failed"},
        {QXLD_E_TCP_NO_DATA, "Send without data"},
        {QXLD_E_TCP_CREATE, "TCP client creation failed"},
        {QXLD_E_TCP_CONNECT, "TCP connect failed"},
        {QXLD_E_NO_FREE_SLOT, "No free configuration slot"},
        {QXLD_E_RGB_NOT_READY, "RGB camera not ready"},
        {QXLD_E_NO_RGB_CAMERA, "The head has no RGB camera"},
        {QXLD_E_NO_DATA, "No data"},
        {QXLD_E_REG_LENGTH, "Register read length mismatch"},
        {QXLD_E_EMPTY, "Zero size or count, or empty path"},
        {QXLD_E_ALGO_TOO_OLD, "Algorithm object too old"},
        {QXLD_E_DEVICE_INFO, "Device information not valid"},
        {QXLD_E_BUFFER_TOO_SMALL, "Buffer too small"},
        {QXLD_E_BAD_SLOT, "Configuration slot out of range"},
        {QXLD_E_NO_MEMORY, "Out of memory"},
        {QXLD_E_REPLY_SIZE, "Reply size mismatch"},
        {QXLD_E_RESULT_TYPE, "Invalid result data type"},
        {QXLD_E_MAP_NO_DEVICE, "Mapped image: device missing"},
        {QXLD_E_NOT_REGISTERED, "Device not registered"},
        {QXLD_E_UNKNOWN_COMMAND, "Unknown command or packing failed"},
        {QXLD_E_BUSY, "Already detecting or capturing"},
        {QXLD_E_NULL_CALLBACK, "Result callback is null"},
        {QXLD_E_NO_CURRENT_RESULT, "The tool holds no current result"},
        {QXLD_E_TOOL_MISSING, "Tool not begun"},
        {QXLD_E_SHORT_PACKET, "Short packet"},
        {QXLD_E_OPEN_FAILED, "Open failed"},
        {QXLD_E_NOT_OPEN, "Device not open"},
        {QXLD_E_NO_RESULT, "No current result of that kind"},
        {QXLD_E_POOL, "Out of memory or pools missing"},
        {QXLD_E_NULL_INPUT, "Required input is null or empty"},
        {QXLD_E_RESOLUTION_INDEX, "Resolution index out of range"},
        {QXLD_E_BAD_HANDLE, "Null or unknown device handle"},
        {QXLD_E_OFFLINE, "Device offline or send failed"},
        {QXLD_E_TIMEOUT, "Command timed out"},
        {QXLD_E_NOT_SUPPORTED, "Not supported by this device"},
        {QXLD_E_HEAD_NOT_SUPPORTED, "The head does not support this operation"},
        {QXLD_E_LASER_FILE_BUFFER, "Laser file: data buffer null"},
        {QXLD_E_LASER_FILE_OBJECT, "Laser file: file object null"},
        {QXLD_E_NAME_NOT_FOUND, "Configuration or profile name not found"},
        {QXLD_E_NAME_TAKEN, "Profile name held by another profile"},
        {QXLD_E_STORE_CHANGED, "Stored index changed by another writer; not saved"},
        {QXLD_E_NO_TOOL, "No tool of that kind begun"},
        {QXLD_E_CREATE_TOOL, "Tool could not be created"},
        {QXLD_E_STORED_DATA, "Stored data invalid"},
    };
    return map;
}

// Guards g_mapTestTexts for both lookup and change; the built-in table is read outside it.
std::mutex g_oTestTextLock;
std::unordered_map<int, std::string> g_mapTestTexts;

class CQxResourceManager final : public IQxResourceManager {
public:
    // The result tells whether a text was found, not whether it fitted: a longer text is cut and
    // still gives true. With QXLD_OK, a capacity of 8 holds "Success" and its terminator exactly,
    // while 5 leaves "Succ".
    bool GetErrorText(int nCode, char* szBuffer, uint32_t nCapacity) override
    {
        // A zero capacity has no room even for the terminator, so nothing is written. This false
        // differs from the one for an unknown code, which does fill the buffer.
        if (szBuffer == nullptr || nCapacity == 0) {
            return false;
        }
        {
            // The lock is held through the copy, because a concurrent QxSetErrorTextForTest could
            // replace or erase the string that c_str() points into.
            std::lock_guard<std::mutex> guard(g_oTestTextLock);
            const auto itTest = g_mapTestTexts.find(nCode);
            // A test text wins over the built-in one, and also makes a code known that the table
            // lacks.
            if (itTest != g_mapTestTexts.end()) {
                std::snprintf(szBuffer, nCapacity, "%s", itTest->second.c_str());
                return true;
            }
        }
        const auto it = Texts().find(nCode);
        if (it == Texts().end()) {
            std::snprintf(szBuffer, nCapacity, "Unknown error %d", nCode);
            return false;
        }
        std::snprintf(szBuffer, nCapacity, "%s", it->second);
        return true;
    }
};

}  // namespace

// The caller receives the new object's first reference and must release it. Whatever *ppIManager
// held before is overwritten without being released.
bool QxCreateResourceManager(IQxResourceManager** ppIManager)
{
    if (ppIManager == nullptr) {
        return false;
    }
    *ppIManager = new CQxResourceManager();
    return true;
}

void QxSetErrorTextForTest(int nCode, const char* szText)
{
    std::lock_guard<std::mutex> guard(g_oTestTextLock);
    if (szText == nullptr) {
        // Erasing a code that has no test text does nothing, so taking back twice is harmless.
        g_mapTestTexts.erase(nCode);
    } else {
        // The text is copied into a std::string, so szText need not outlive the call. A second
        // text for the same code replaces the first, and an empty one still counts as a text.
        g_mapTestTexts[nCode] = szText;
    }
}
