#pragma once

// The SDK's own version, reported by QxLd_GetVersion and the start-up log line.
inline constexpr const char* kQxLdSDKVersion = "3.6.20.116";
