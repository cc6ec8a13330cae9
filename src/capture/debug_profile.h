// Diagnostic switches of the SDK, read from optional ini files at start. The test factory
// owns the profile; components ask it for the profile whenever they need a switch.
#pragma once

class IQxDebugProfile {
public:
    virtual void SetDebugInfo(bool bEnable) = 0;
    virtual bool IsDebugInfo() = 0;
    virtual void SetDebugMode(bool bEnable) = 0;
    virtual bool IsDebugMode() = 0;
    virtual void SetTransPic(bool bEnable) = 0;
    virtual bool IsTransPic() = 0;
    // The infrared-mark data block logs the marks it found.
    virtual void SetMarkDebugMode(bool bEnable) = 0;
    virtual bool IsMarkDebugMode() = 0;
    // Least number of seconds between two such logs.
    virtual void SetSaveMarkInterval(int nSeconds) = 0;
    virtual int GetSaveMarkInterval() = 0;
    virtual bool IsLogisticsImg() = 0;

protected:
    ~IQxDebugProfile() = default;
};
