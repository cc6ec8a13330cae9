// Text helpers: GUID texts.
#pragma once

#include <cstdint>

// GUID text form, both functions: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters
// (upper-case hexadecimal digits, braces, hyphens) and a NUL, so the buffer needs 39 bytes;
// callers give 64. The 16 bytes are written in order, byte 0 first, two digits each, and
// carry RFC 4122 version and variant bits:
// - CreateGUID: 16 bytes from the system's random source (getrandom), version 4 (random).
// - GUIDFromText: the MD5 of the text's bytes (without the NUL), version 3 (name-based):
//   the same text always gives the same GUID, e.g. a head's serial number gives the head's
//   GUID on every host.
// Thread safety: both may be called from any thread at once.
namespace QxStringUtils {

constexpr uint32_t kGUIDTextLength = 38;

// False (and *szOut "" when there is room) when the buffer is null or shorter than 39 bytes,
// or no random bytes could be had.
bool CreateGUID(char* szOut, uint32_t nCapacity = 64);
bool GUIDFromText(const char* szText, char* szOut, uint32_t nCapacity = 64);

}  // namespace QxStringUtils
