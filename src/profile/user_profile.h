// The user settings of a Kestrin head kept in the head's memory: two data areas for the host,
// a default settings record, ten numbered settings records (profiles) with a name directory.
// Made on the caller's storage for one call: Init, one operation, destruction.
//
// Head memory (addresses as IQxKestrinDevice takes them; each area at most 0x80000 bytes):
//   profile n settings 0x480200 + n x 0x100000 (n = 0..9), name directory 0xE80200,
//   default settings 0xF00200, default data 0xF80200, runtime data 0x1080200;
//   raw profile block n 0x400200 + n x 0x100000, the profile head block 0xE00200.
// Settings records (user_setting_record.h) are stored padded to 512-byte steps; a settings
// file holds the same bytes.
//
// Thread safety: none of its own; the callers hold the head's profile lock for the whole call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kernel/unknown.h"

class IQxDevice;
class IQxDetectLaser;
class IQxKestrinDevice;

class CQxUserProfile : public IQxUnknown {
public:
    static constexpr uint32_t kProfileCount = 10;
    static constexpr uint32_t kNameSize = 64;
    static constexpr uint32_t kAreaMaxLength = 0x80000;
    static constexpr uint32_t kUserSettingBase = 0x480200;
    static constexpr uint32_t kUserSettingStep = 0x100000;
    static constexpr uint32_t kNameDirectoryAddress = 0xE80200;
    static constexpr uint32_t kDefaultSettingAddress = 0xF00200;
    static constexpr uint32_t kDefaultDataAddress = 0xF80200;
    static constexpr uint32_t kRuntimeDataAddress = 0x1080200;
    static constexpr uint32_t kProfileBlockBase = 0x400200;
    static constexpr uint32_t kProfileHeadBlockAddress = 0xE00200;

    CQxUserProfile() = default;
    // Releases the tool, then the head.
    ~CQxUserProfile() override;

    // Keeps the device as a Kestrin head and the laser tool (may be null), one reference each.
    // 0, or -1 when the device is no Kestrin head. The name directory is read once, when an
    // operation first needs it.
    int Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser);

    // Data areas: -59985 for a null buffer, -79945 for a length above 0x80000; else the head's
    // memory transfer and its code.
    int ReadDefaultData(void* pBuffer, uint32_t nLength);
    int ReadRuntimeData(void* pBuffer, uint32_t nLength);
    int WriteDefaultData(const void* pData, uint32_t nLength);
    int WriteRuntimeData(const void* pData, uint32_t nLength);

    // Stores the head's current settings / applies the stored ones: the head's memory code,
    // or -89997 for a stored record that fails its framing (nothing applied).
    int SaveDefaultSetting();
    int RestoreDefaultSetting();
    // -79945 unless nNumber < 10; -59998 for a null name or one of 64 bytes or more; -89982
    // for a name the directory gives another number (nothing written). Writes the settings,
    // then the directory with (szName, nNumber) in place of the number's old names; the
    // empty name is no name: the number ends without an entry and the other entries stay.
    // The directory write's code is the result. When the directory could not be read from
    // the head, its code and nothing written.
    int SaveUserSetting(uint32_t nNumber, const char* szName);
    // -79931 for a null or empty path; the folder must exist (a bare file name is in the
    // current folder); -59998 when the folder's name is too long.
    int SaveUserSettingToFile(const char* szPath);
    // -79945 unless nNumber < 10.
    int RestoreUserSettingFromIndex(uint32_t nNumber);
    // -59998 for a null name; -89981 for the empty name without asking the head (it names no
    // profile, whatever an older directory lists); the head's code when the directory could
    // not be read; -89981 when the directory has no such name; else as the number.
    int RestoreUserSettingFromName(const char* szName);
    // -79931 for a null or empty path; -1 when the file does not exist; -89997 for a file
    // that is no settings record.
    int RestoreUserSettingFromFile(const char* szPath);
    // For every directory entry numbered below 10 its name goes to szNames + 64 x number;
    // other cells are left as they are. *pnCount (may be null) = number of entries. An entry
    // with the empty name is neither filled in nor counted. 0, or the head's code when the
    // directory could not be read (nothing filled in).
    int ReadProfileNameList(char* szNames, int32_t* pnCount);

    // Raw profile blocks, moved unread: 10 slots of at most 0x80000 bytes each.
    int QueryUserProfileCount(int32_t* pnCount);
    int QueryUserProfileMaxLength(int32_t* pnLength);
    // -79945 for a slot outside 0..9, -79931 for a null buffer, -79945 for a length below 0
    // or above 0x80000 (nothing moved); else the head's memory transfer and its code.
    int ReadUserProfile(int32_t nSlot, void* pBuffer, int32_t nLength);
    int WriteUserProfile(int32_t nSlot, const void* pData, int32_t nLength);
    // The profile head block, with the buffer and length checks of the slots.
    int ReadUseProfileHeadBlock(void* pBuffer, int32_t nLength);
    int WriteUseProfileHeadBlock(const void* pData, int32_t nLength);

    // The record of the head's current settings into vetBuffer (0x80000 bytes, the record at
    // its start); *pnLength = its stored length. 0.
    int BuildSettingRecord(std::vector<uint8_t>& vetBuffer, uint32_t* pnLength);
    // 0, or -89997 when the framing fails (nothing applied).
    int ApplySettingRecord(const uint8_t* pData, uint32_t nLength);

private:
    // Reads the directory once, without entries of the empty name; a head that cannot be read
    // or a directory that is not framed leaves it empty. A read the head refused is remembered
    // apart (m_nDirectoryReadError).
    void _LoadNameDirectory();
    int _CheckArea(const void* pBuffer, uint32_t nLength) const;
    int _CheckBlock(const void* pBuffer, int32_t nLength) const;
    // The slot's checks, then the block's; *pnAddress = the slot's raw block.
    int _CheckSlotBlock(int32_t nSlot, const void* pBuffer, int32_t nLength, uint32_t* pnAddress) const;
    int _SaveSettingArea(uint32_t nAddress);
    // strWhat names the record in the log when it is refused.
    int _RestoreSettingArea(uint32_t nAddress, const std::string& strWhat);
    int _WriteNameDirectory();

    IQxKestrinDevice* m_pIDevice = nullptr;
    IQxDetectLaser* m_pIDetectLaser = nullptr;
    std::map<std::string, uint32_t> m_mapProfileName;
    bool m_bNameListLoaded = false;
    int m_nDirectoryReadError = 0;
};
