// The key profiles of the aggregate and grain adapters: a text file of lines "Key:value",
// read once at creation and never written.
#pragma once

#include <cstdint>
#include <initializer_list>

struct SQxProfileKey {
    const char* szKey;   // found anywhere in a line; parsed from the line's start as "Key:%d"
    int32_t* pnValue;    // unchanged when the line does not start with the key and its colon
};

// Nothing is read when the file does not exist; a line of 256 characters or more ends the reading.
void QxReadKeyProfile(const char* szPath, std::initializer_list<SQxProfileKey> keys);

// The run of the adapters' dump and profile files under the current directory: "<dir>/<name>".
bool QxCurDirPath(const char* szName, char* szOut, uint32_t nCapacity);
