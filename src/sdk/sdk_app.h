// The SDK's initialised state: one process-wide application object.
#pragma once

class CQxApplication;

// The application without a reference, or null before QxLd_Init / after QxLd_Destroy.
CQxApplication* GetApplication();
// 0, or -60000 when the application cannot be made or started. A second call returns 0.
int SDKInit(int nInitValue);
// Shuts the application down and releases it; closes the log and the kernel in every case.
void SDKDestroy();

struct SQxLdDalboxInfo;
struct SQxLdOpenParam;

// Opens a found device and registers a handle for it; null with the code in *pError.
void* SDKOpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, int* pError);
// Closes the handle's device (when the device manager still lists it) and forgets the handle;
// QXLD_E_BUSY when a callback it would wait for waits for this thread's own: the deliveries
// have ended, and the finisher thread completes the close once that callback has returned.
int SDKCloseDevice(void* hDevice);
