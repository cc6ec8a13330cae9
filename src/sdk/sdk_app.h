// The SDK's initialised state: one process-wide application object.
#pragma once

class CQxApplication;

// The application without a reference, or null before QxLd_Init / after QxLd_Destroy.
CQxApplication* GetApplication();
// 0, or -60000 when the application cannot be made or started. A second call returns 0.
int SDKInit(int nInitValue);
// Shuts the application down and releases it; closes the log and the kernel in every case.
void SDKDestroy();
