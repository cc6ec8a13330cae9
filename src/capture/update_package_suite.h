// Firmware package files: an image package (an image file checked against the MD5 of its
// information ini file) and an update package (a payload masked with 8 random bytes kept in
// the package). Both are framed by a GUID text at the head and again at the tail.
//
// Image package, little-endian:
//   0 head marker (38 chars, no NUL) | 38 u32 data length (bytes from 42 to the end of the
//   image) | 42 version byte 1 | 43 MD5 text (32) | 75 project (32) | 107 version (32) |
//   139 i32 type | 143 u32 partition count 1 | 147 u32 partition flag 0 |
//   151 u32 image offset 159 | 155 u32 image size n | 159 image bytes | 159+n tail marker
// Update package:
//   0 head marker | 38 u32 data length (bytes from 42 to the end of the payload) | 42 version
//   byte 1 | 43 MD5 text | 75 project | 107 version | 139 i32 type | 143 mask (8) |
//   151 u32 payload length n | 155 payload, byte i stored XOR mask[i % 8] | 155+n tail marker
//
// MD5 texts are lower-case hexadecimal (the kernel's digest text): the ini file's MD5 must be
// written in lower case too, as the comparison is exact.
//
// One suite is used by one thread; its owner deletes it.
#pragma once

#include <cstdint>

// A package record: the texts are NUL-terminated when shorter than their field.
struct SQxPackageInfo {
    char szProject[32];
    char szMD5[33];
    char szVersion[32];
    int32_t nType;
};
static_assert(sizeof(SQxPackageInfo) == 104, "SQxPackageInfo is 104 bytes");

// A caller's input for the stream readers.
class IQxPackageStream {
public:
    virtual ~IQxPackageStream() = default;
    // 0 on success with the count read in *pnRead (fewer bytes at the end of the data).
    virtual int Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) = 0;
    virtual uint32_t GetPosition() = 0;
    // nOrigin 1: from the start; 2: forward from the current position.
    virtual void Seek(uint32_t nOffset, int nOrigin) = 0;
    // Bytes of the whole input.
    virtual uint32_t GetLength() = 0;
};

class IQxUpdatePackageSuite {
public:
    virtual bool CreateImagePackage(const char* szIniPath, const char* szImagePath, const char* szOutPath) = 0;
    virtual bool CreateUpdatePackage(const SQxPackageInfo* pInfo, const uint8_t* pPayload, uint32_t nLength,
                                     const char* szOutPath) = 0;
    // Fills the record; with a buffer, reads min(*pnLength, payload length) bytes without
    // their mask. *pnLength then holds the whole payload length (a null buffer asks for it).
    virtual bool GetUpdatePackageData(const char* szPath, SQxPackageInfo* pInfo, uint8_t* pBuffer,
                                      uint32_t* pnLength) = 0;
    // The mask, the payload's offset from the start of the input and its length.
    virtual bool GetUpdatePackageHeader(IQxPackageStream* pIStream, uint8_t byMask[8], uint32_t* pnPosition,
                                        uint32_t* pnLength) = 0;
    virtual bool GetUpdatePackageHeader(const char* szPath, uint8_t byMask[8], uint32_t* pnPosition,
                                        uint32_t* pnLength) = 0;
    virtual bool CheckImagePackage(IQxPackageStream* pIStream, SQxPackageInfo* pInfo) = 0;
    virtual bool CheckImagePackage(const char* szPath, SQxPackageInfo* pInfo) = 0;
    // Reserved: always false.
    virtual bool Reserved(void* pFirst, void* pSecond) = 0;
    virtual bool CheckUpdatePackage(IQxPackageStream* pIStream, SQxPackageInfo* pInfo) = 0;
    virtual bool CheckUpdatePackage(const char* szPath, SQxPackageInfo* pInfo) = 0;
    virtual ~IQxUpdatePackageSuite() = default;
};

bool QxCreateUpdatePackageSuite(IQxUpdatePackageSuite** ppISuite);

// Reads [Global] Project, Version, MD5 and Type of a package information ini file. Lines of
// more than 255 characters end the reading; a key is found as a substring of the line (the
// first of Project, Version, MD5, Type that occurs counts) and its value runs from the first
// non-blank after the first '=' to the next blank. True when type, MD5 (exactly 32
// characters), project and version (each under 32 characters) were all given.
bool QxReadPackageInfo(const char* szIniPath, SQxPackageInfo* pInfo);
