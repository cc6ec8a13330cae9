// Six diagnostic switches, read once from three optional files in the current directory and
// changed by the host afterwards:
//   QxGlobalSetting.ini  EnableDebugMode:%d, EnableTransPic:%d, EnableLogisticsImg:%d
//   LaserProfile.ini     DebugInfo:%d
//   MarkProfile.ini      EnableDebugMode:%d (mark debug mode), SaveMarkInterval:%d
// A key is looked for anywhere in a line, but its value is parsed from the line's start with
// the pattern: "MyDebugInfo:1" names the key and turns the switch off. The last line naming a
// key wins; a line longer than 255 characters ends the reading of its file.
//
// Thread safety: every field is a single atomic value; the host may change a switch while
// the SDK's threads read it. Nothing is written back to the files.
#pragma once

#include <string>

class IQxDebugProfile {
public:
    // Capture and tools save test-data batches into "Result" of the current directory.
    virtual void SetDebugInfo(bool bEnable) = 0;
    virtual bool IsDebugInfo() = 0;
    virtual void SetDebugMode(bool bEnable) = 0;
    virtual bool IsDebugMode() = 0;
    // Captures start with the head's picture transfer on.
    virtual void SetTransPic(bool bEnable) = 0;
    virtual bool IsTransPic() = 0;
    virtual void SetMarkDebugMode(bool bEnable) = 0;
    virtual bool IsMarkDebugMode() = 0;
    // Least number of seconds between two mark logs; 1 by default.
    virtual void SetSaveMarkInterval(int nSeconds) = 0;
    virtual int GetSaveMarkInterval() = 0;
    // The logistics tool writes its clipped image to QxLogisticsImagePath(); set by the file only.
    virtual bool IsLogisticsImg() = 0;
    virtual ~IQxDebugProfile() = default;
};

// A profile with the defaults, then the three files applied. The caller deletes it.
bool QxCreateDebugProfile(IQxDebugProfile** ppIProfile);

// "test.bmp" in the current directory.
std::string QxLogisticsImagePath();
