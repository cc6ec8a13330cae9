// Text helpers: GUID texts, leading decimal numbers.
#pragma once

#include <cstdint>
#include <string_view>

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

// The decimal number at the start of a text, as configuration files are read: spaces and tabs,
// an optional sign, then the leading digits; whatever follows them is ignored ("010" is 10,
// "12ab" is 12, "0x10" is 0). False when no digit comes. Beyond the range of int the value is
// held at INT_MIN or INT_MAX.
bool LeadingDecimal(std::string_view strText, int* pnValue);

}  // namespace QxStringUtils
