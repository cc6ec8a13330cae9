// The travel of the scanned object frame by frame, shared by the laser-line tools of one head
// and of a group of heads: by the run speed over the frames' time stamps, by the encoder count
// or by a fixed step per frame.
#pragma once

#include <cstdint>

class IQxDetectLaserResult;
class IQxEncoderSuite;
struct SQxLaserResultAfterProcParam;

// What one travel path remembers of its previous frame.
struct SQxLaserTravelTrack {
    int64_t nPreTimeStamp = -1;       // -1: no frame yet
    int64_t nPreTimeStampDelta = -1;  // the run's reference difference; -1: none yet
    double dPreEncoderDistance = 0.0;
    bool bHasPreEncoderDistance = false;
};

// A time-stamp difference that jumped more than tenfold against the run's reference.
struct SQxTimeStampJump {
    int64_t nPreTimeStamp = 0;
    int64_t nTimeStamp = 0;
    int64_t nPreDelta = 0;
};

// The travel settings one frame is placed by.
struct SQxLaserTravelRule {
    int32_t nMode = 1;  // 1 speed, 2 encoder, 3 fixed step; others leave the travel alone
    double dSpeed = 0.0;
    double dFixedStep = 0.0;
};

// Adds the travel of one frame to sParam (dStep and dTotleStep); the first frame of a path
// travels nothing. Mode 2 needs the encoder suite (without one nothing happens). Answers true
// when the time-stamp difference jumped (*pJump says how; the jump becomes the reference and
// its step is applied all the same).
bool QxAddLaserFrameTravel(const SQxLaserTravelRule& sRule, IQxEncoderSuite* pISuite, IQxDetectLaserResult* pIResult,
                           SQxLaserTravelTrack& sTrack, SQxLaserResultAfterProcParam& sParam, SQxTimeStampJump* pJump);
