// Laser data files: the kernel layer's file object handed to hosts as a handle. The handles
// live in a set, so an unknown one is answered with -89974 and never touched; each call holds
// its own reference, so a close on another thread cannot free the object under it.
#include <cstring>

#include "kernel/laser_file.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_laser_file.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/live_handles.h"

using namespace qxexp;

namespace {

CQxLiveHandles<IQxLaserFile>& LiveFiles()
{
    static CQxLiveHandles<IQxLaserFile> s_oLive;
    return s_oLive;
}

// The live file of h with a reference, or nothing.
QxRef<IQxLaserFile> HoldFile(const void* h)
{
    IQxLaserFile* p = h != nullptr ? LiveFiles().Find(h, [](IQxLaserFile* pFile) { pFile->AddRef(); }) : nullptr;
    return QxRef<IQxLaserFile>(p);
}

// fn(file) on a live file; nMissing for a null or unknown handle.
template <typename Fn>
int FileCall(const char* szExport, const void* h, int nMissing, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxLaserFile> file = HoldFile(h);
        return file ? fn(file.Get()) : nMissing;
    });
}

}  // namespace

extern "C" {

QXLD_API QxLdLaserFileHandle QxLd_CreateLaserFile(EQxLaserFileType eKind)
{
    return Guarded("QxLd_CreateLaserFile", static_cast<QxLdLaserFileHandle>(nullptr), [&]() -> QxLdLaserFileHandle {
        // A C caller may pass any int: read it as one, never as the enum.
        int nKind = 0;
        std::memcpy(&nKind, &eKind, sizeof(nKind));
        IQxLaserFile* pFile = nullptr;
        if (nKind != keLaserFile_Profiles || !QxCreateLaserFile(keLaserFile_Profiles, &pFile) || pFile == nullptr) {
            return nullptr;
        }
        LiveFiles().Add(pFile);  // the set keeps the creation reference until the close
        return pFile;
    });
}

QXLD_API EQxLaserFileType QxLd_IsSupportLaserType(const char* szPath)
{
    return Guarded("QxLd_IsSupportLaserType", keLaserFile_Unknown, [&]() { return QxIsSupportLaserType(szPath); });
}

QXLD_API int QxLd_OpenLaserFile(QxLdLaserFileHandle hFile, const char* szPath, unsigned int nWidth,
                                unsigned int nMode)
{
    // The file object takes the mode first.
    return FileCall("QxLd_OpenLaserFile", hFile, QXLD_E_LASER_FILE_OBJECT,
                    [&](IQxLaserFile* p) { return p->Open(szPath, nMode, nWidth); });
}

QXLD_API int QxLd_SetLaserFileParam(QxLdLaserFileHandle hFile, unsigned int nParam, const void* pValue,
                                    unsigned int nSize)
{
    return FileCall("QxLd_SetLaserFileParam", hFile, QXLD_E_LASER_FILE_OBJECT,
                    [&](IQxLaserFile* p) { return p->SetParam(nParam, pValue, nSize); });
}

QXLD_API int QxLd_WriteLaserFile(QxLdLaserFileHandle hFile, const void* pProfile)
{
    return FileCall("QxLd_WriteLaserFile", hFile, QXLD_E_LASER_FILE_OBJECT, [&](IQxLaserFile* p) {
        return pProfile != nullptr ? p->Write(pProfile) : QXLD_E_LASER_FILE_BUFFER;
    });
}

QXLD_API int QxLd_ReadLaserFile(QxLdLaserFileHandle hFile, void* pProfile)
{
    // A null buffer reads nothing and answers 0.
    return FileCall("QxLd_ReadLaserFile", hFile, QXLD_E_LASER_FILE_OBJECT,
                    [&](IQxLaserFile* p) { return pProfile != nullptr ? p->Read(pProfile) : 0; });
}

QXLD_API int QxLd_CloseLaserFile(QxLdLaserFileHandle hFile)
{
    return Guarded("QxLd_CloseLaserFile", QXLD_E_FAILED, [&]() -> int {
        IQxLaserFile* pFile = hFile != nullptr ? LiveFiles().Take(hFile) : nullptr;
        if (pFile == nullptr) {
            return QXLD_E_LASER_FILE_OBJECT;
        }
        pFile->Close();
        SafeRelease(&pFile);  // the set's reference: the object goes once no call holds it
        return 0;
    });
}

QXLD_API void* QxLd_CreateObjCenterHandle(void*)
{
    return nullptr;
}

QXLD_API void QxLd_DestroyObjectCenterHandle(void*) {}

}  // extern "C"
