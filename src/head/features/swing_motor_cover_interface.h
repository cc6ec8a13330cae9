// The dust cover in front of a swing head's cameras, moved by the swing board's second motor
// or by a linear actuator. Reached from IQxSwingMotorDevice by a checked cast.
#pragma once

#include <cstdint>

class IQxSwingMotorCoverInterface {
public:
    // Deletes the whole object behind it.
    virtual ~IQxSwingMotorCoverInterface() = default;
    virtual int EnableLinearActuatorCover(bool bEnable) = 0;
    // The board does not report it: 0, and the out-value is left as it is.
    virtual int IsEnableLinearActuatorCover(bool* pbEnabled) = 0;
    virtual int OpenCover() = 0;
    virtual int CloseCover() = 0;
    virtual int LinearActuatorFindZero() = 0;
    virtual int LinearActuatorMFindZero() = 0;
    virtual int SetOpenCoverRound(int8_t nRound) = 0;  // -100 .. -1
    virtual int GetOpenCoverRound(int8_t* pnRound) = 0;
    virtual int SetDustOpenAngle(int8_t nOpening) = 0;  // 1 .. 100
    virtual int GetDustOpenAngle(int8_t* pnOpening) = 0;
    virtual int SetCloseCoverOffset(uint16_t nOffset) = 0;
    virtual int GetCloseCoverOffset(int16_t* pnOffset) = 0;
    virtual int SetSupportLinearActuatorOn() = 0;
    virtual int SetSupportLinearActuatorOff() = 0;
    virtual bool IsSupportLinearActuatorCover() = 0;
    virtual int LinearActuatorSaveClosePos() = 0;
};
