// Small steps the device captures share.
#pragma once

#include <chrono>

class IQxEyeDevice;
class IQxSurface;
class IQxSurfaceCollection;

// A capture that could not take an image pair.
constexpr int kCaptureNoImage = -79959;

// A new collection holding left and right (either may be null); null when none could be made.
IQxSurfaceCollection* QxCapturePairCollection(IQxSurface* pILeft, IQxSurface* pIRight);

// One pair now from the device (5000 ms) into a new collection: 0, or kCaptureNoImage
// whatever the device answered.
int QxCaptureImagePair(IQxEyeDevice* pIDevice, IQxSurfaceCollection** ppICollection);

// Seconds between two steady-clock times, from nanoseconds.
inline double QxCaptureSeconds(std::chrono::steady_clock::time_point tFrom, std::chrono::steady_clock::time_point tTo)
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(tTo - tFrom).count()) /
           1000000000.0;
}
