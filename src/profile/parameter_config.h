// The named parameter configurations of a Kestrin head, kept in the head's memory: 200 slots
// of configuration records, an index of names to slots, a default configuration, and the
// same records as files. Made on the caller's storage for one call: Init (which reads the
// index), one operation, destruction.
//
// Head memory (each area 0x20000 bytes):
//   default configuration 0x2020000; index 0x2120000; slot n at 0x2200000 + n x 0x20000.
// The default configuration once lay at 0x2000000, where the data store keeps its backup
// records from 0x2000200 (64 bytes a key): a default saved there destroyed them and every
// data-store write garbled the default. It moved behind them; 0x2000000 is only read, by a
// restore that finds no default at the new place and no data-store record inside the old one.
//
// Thread safety: none of its own; the callers hold the head's profile lock for the whole call.
// That lock holds within one process: another host may write the index between this object's
// read and its write. Saves and removals check that the index is still the one read before
// they write, and a save reads its entry and slot back after writing; either failing answers
// -89983 with a log line. A write of another host that lands after that read-back is not seen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/unknown.h"
#include "profile/config_index.h"

class IQxDevice;
class IQxDetectLaser;
class IQxKestrinDevice;

class CQxParameterConfig : public IQxUnknown {
public:
    static constexpr uint32_t kDefaultConfigAddress = 0x2020000;
    static constexpr uint32_t kOldDefaultConfigAddress = 0x2000000;
    static constexpr uint32_t kIndexAddress = 0x2120000;
    static constexpr uint32_t kSlotBase = 0x2200000;
    static constexpr uint32_t kAreaSize = 0x20000;
    static constexpr uint32_t kSlotCount = 200;
    static constexpr uint32_t kInfoSize = 320;  // 64-byte name, 256-byte remark

    CQxParameterConfig() = default;
    ~CQxParameterConfig() override;

    // Keeps the device as a Kestrin head and the laser tool (may be null), one reference each,
    // and reads the index. 0, or -1 when the device is no Kestrin head.
    int Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser);

    // Row nID of pNameList (200 rows of 320 bytes) gets each entry's name and remark; rows no
    // entry addresses keep their bytes. *pnCount (may be null) = number of entries. 0,
    // -59998 for a null list, or the head's code when the index could not be read.
    int ReadConfigNameList(char* pNameList, int32_t* pnCount);
    int RemoveAllConfig();
    // -89981 when the name is not in the index; -89983 when the index on the head is no longer
    // the one read (nothing written).
    int RemoveConfigByName(const char* szName);

    // The restores hand the custom data out through ppExtData/pnExtLength (either may be
    // null: nothing handed out) in a new[] block the caller frees.
    int RestoreDefaultConfig(char** ppExtData, int32_t* pnExtLength);
    // -79945 for a slot of 200 or more, without head traffic.
    int RestoreConfigBySlot(uint32_t nSlot, char** ppExtData, int32_t* pnExtLength);
    // The head's code when the index could not be read; -89981 for a name not in it.
    int RestoreConfigByName(const char* szName, char** ppExtData, int32_t* pnExtLength);
    // -79931 for a null or empty file name.
    int RestoreConfigFromFile(const char* szFile, char** ppExtData, int32_t* pnExtLength);

    // -59998 for a negative length, a null block with a length, or data the record cannot
    // hold; nothing is written then.
    int SaveDefaultConfig(const char* pExtData, int32_t nExtLength);
    // pNameInfo: 320 bytes, a name of at most 63 characters and its NUL, then the remark.
    // -59998 for a null or empty name or one without NUL; -79897 when a new name finds no free
    // slot; the code of an unreadable index (nothing is written). -89983 when the index on the
    // head is no longer the one read, before the slot or before the index is written (the
    // index is left as the other writer left it), and when after writing the index does not
    // give the name this slot or the slot does not hold the record written.
    int SaveConfigByName(const char* pNameInfo, const char* pExtData, int32_t nExtLength);
    // -79931 for a null or empty file name; the folder must exist (a bare name is in the
    // working directory).
    int SaveConfigToFile(const char* szFile, const char* pExtData, int32_t nExtLength);

    // The record of the head's current settings (padded), and applying one. Parse: -89997
    // for a record that is not framed, nothing applied.
    int SerializeConfig(std::vector<uint8_t>& vetOut, const char* pExtData, int32_t nExtLength);
    int ParseConfig(const uint8_t* pData, uint32_t nLength, char** ppExtData, int32_t* pnExtLength);

private:
    void _LoadConfigIndex();
    int _WriteConfigIndex();
    // 0 while the index area on the head holds the bytes read last; -89983 and a log line
    // naming szName when another writer changed it; the head's code when it cannot be read.
    int _CheckIndexUnchanged(const char* szName);
    // After a save: the index gives strName slot nSlot, and the slot holds vetRecord.
    int _CheckSaved(const std::string& strName, uint32_t nSlot, const std::vector<uint8_t>& vetRecord);
    int _ReadConfigSlot(uint32_t nAddress, char** ppExtData, int32_t* pnExtLength);
    int _WriteConfigSlot(uint32_t nAddress, const char* pExtData, int32_t nExtLength);
    int _RestoreOldDefault(char** ppExtData, int32_t* pnExtLength);

    IQxKestrinDevice* m_pIDevice = nullptr;
    IQxDetectLaser* m_pIDetectLaser = nullptr;
    QxConfigIndex::SQxIndex m_oIndex;
    std::vector<uint8_t> m_vetIndexArea;  // the index area as last read from the head
    bool m_bIndexLoaded = false;
    int m_nIndexReadError = 0;  // the head's code when the index could not be read
};
