/*
 * Moves bytes through one position over either a borrowed buffer or an own vector; _Capacity and
 * _Data hide which. Open sets the mode that Read, Write and Seek check, so these fail before Open
 * and after Close. A write first passes _Reserve, which can enlarge only the own vector, then
 * raises m_nWritten, the size a later read of an own buffer sees.
 */
#include "kernel/mem_file.h"

#include <algorithm>
#include <cstring>

// A null buffer leaves m_pExternal null, so the stream then works on its own, empty vector.
CQxMemFile::CQxMemFile(void* pBuffer, uint32_t nSize)
    : m_pExternal(static_cast<uint8_t*>(pBuffer)), m_nExternalSize(pBuffer != nullptr ? nSize : 0)
{
}

// The const is cast away only to share one pointer member; m_bReadOnly makes Open refuse the write
// modes.
CQxMemFile::CQxMemFile(const void* pBuffer, uint32_t nSize)
    : m_pExternal(static_cast<uint8_t*>(const_cast<void*>(pBuffer))), m_nExternalSize(pBuffer != nullptr ? nSize : 0),
      m_bReadOnly(true)
{
}

CQxMemFile::CQxMemFile(uint32_t nCapacity) : m_vetOwn(std::min(nCapacity, kMaxSize), 0) {}

uint32_t CQxMemFile::_Capacity() const
{
    return m_pExternal != nullptr ? m_nExternalSize : static_cast<uint32_t>(m_vetOwn.size());
}

uint8_t* CQxMemFile::_Data()
{
    return m_pExternal != nullptr ? m_pExternal : m_vetOwn.data();
}

bool CQxMemFile::Open(int nMode)
{
    if (nMode != keModeRead && nMode != keModeWrite && nMode != keModeWriteGrow) {
        return false;
    }
    if (nMode != keModeRead && m_bReadOnly) {
        return false;
    }
    // Reading an own buffer reads back what was written into it, so only writing resets.
    if (nMode != keModeRead) {
        m_nWritten = 0;
    }
    m_nMode = nMode;
    m_nPos = 0;
    return true;
}

void CQxMemFile::Close()
{
    m_nMode = 0;
    m_nPos = 0;
}

uint32_t CQxMemFile::GetFileSize() const
{
    // A caller's buffer of 100 bytes with 10 written reports 10 while writing but 100 once opened
    // for reading.
    if (m_nMode == keModeRead && m_pExternal != nullptr) {
        return m_nExternalSize;
    }
    return m_nWritten;
}

bool CQxMemFile::Read(void* pBuffer, uint32_t& nCount)
{
    const uint32_t nWanted = nCount;
    nCount = 0;
    if (m_nMode != keModeRead || (pBuffer == nullptr && nWanted != 0)) {
        return false;
    }
    const uint32_t nSize = GetFileSize();
    // Subtracting avoids a 32-bit wrap of position plus count. With size 10 and position 8, a
    // request for 3 exceeds the 2 left and fails.
    if (m_nPos > nSize || nWanted > nSize - m_nPos) {
        return false;
    }
    if (nWanted != 0) {
        std::memcpy(pBuffer, _Data() + m_nPos, nWanted);
    }
    m_nPos += nWanted;
    nCount = nWanted;
    return true;
}

bool CQxMemFile::_Reserve(uint64_t nEnd)
{
    if (nEnd <= _Capacity()) {
        return true;
    }
    if (m_nMode != keModeWriteGrow || m_pExternal != nullptr || nEnd > kMaxSize) {
        return false;
    }
    // Doubling keeps a long run of small writes linear.
    const uint64_t nNew = std::min<uint64_t>(kMaxSize, std::max<uint64_t>(nEnd, 2ull * m_vetOwn.size()));
    // An own buffer of 100 bytes grows to 200 for an end of 101, and to 500 for an end of 500.
    // Growing may move the bytes, so pointers from GetBuffer must be fetched again.
    m_vetOwn.resize(static_cast<size_t>(nNew), 0);
    return true;
}

bool CQxMemFile::Write(const void* pData, uint32_t nCount)
{
    if ((m_nMode != keModeWrite && m_nMode != keModeWriteGrow) || (pData == nullptr && nCount != 0)) {
        return false;
    }
    const uint64_t nEnd = static_cast<uint64_t>(m_nPos) + nCount;
    if (!_Reserve(nEnd)) {
        return false;
    }
    if (nCount != 0) {
        std::memcpy(_Data() + m_nPos, pData, nCount);
    }
    m_nPos = static_cast<uint32_t>(nEnd);
    // Rewriting earlier bytes after a Seek back does not shrink the file.
    m_nWritten = std::max(m_nWritten, m_nPos);
    return true;
}

bool CQxMemFile::Seek(uint32_t nPosition)
{
    switch (m_nMode) {
    case keModeRead:
        if (nPosition > GetFileSize()) {
            return false;
        }
        break;
    case keModeWrite:
        if (nPosition > _Capacity()) {
            return false;
        }
        break;
    case keModeWriteGrow:
        if (nPosition > (m_pExternal != nullptr ? _Capacity() : kMaxSize)) {
            return false;
        }
        break;
    default:
        return false;
    }
    m_nPos = nPosition;
    return true;
}

uint8_t* CQxMemFile::GetBuffer(uint32_t nPosition)
{
    // The bound is the buffer's size, not m_nWritten, so bytes not yet written can be reached.
    if (nPosition >= _Capacity()) {
        return nullptr;
    }
    return _Data() + nPosition;
}

void CQxMemFile::Clear()
{
    m_nPos = 0;
    m_nWritten = 0;
}
