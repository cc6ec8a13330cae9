/*
 * Loads the image codec module with dlopen and hands out its entry points as a table of function
 * pointers. The first Get sets the decoder's pixel limit, tries the candidate paths in order and
 * resolves five symbols; later calls return the stored outcome. Success needs all five, and a
 * failure is final for the process.
 */
#include "kernel/image_codecs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/log.h"

namespace QxImageCodecs {
namespace {

std::string DirectoryOfThisCode()
{
    // The address of Get lies in the library or program that holds this code, so dladdr names that
    // file.
    Dl_info sInfo{};
    if (dladdr(reinterpret_cast<void*>(&Get), &sInfo) == 0 || sInfo.dli_fname == nullptr) {
        return {};
    }
    const std::string strPath(sInfo.dli_fname);
    const size_t nSlash = strPath.rfind('/');
    // The slash is kept so a module name can be appended: "/a/b/c.so" gives "/a/b/". A name
    // without a slash gives an empty string.
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

void* OpenModule(std::string* pstrError)
{
    std::vector<std::string> vetCandidates;
    const std::string strHere = DirectoryOfThisCode();
    // A relative directory is skipped, since dlopen would resolve it against the current working
    // directory.
    if (!strHere.empty() && strHere.front() == '/') {
        vetCandidates.push_back(strHere + QX_CODEC_MODULE_NAME);
    }
#ifdef QXLD_CODECS_BUILD_DIR
    vetCandidates.push_back(std::string(QXLD_CODECS_BUILD_DIR "/") + QX_CODEC_MODULE_NAME);
#endif
    vetCandidates.push_back(QX_CODEC_MODULE_NAME);  // the library path
    for (const std::string& strPath : vetCandidates) {
        if (void* pModule = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return pModule;
        }
        // dlerror clears its message when read, so it is called once and kept. Each failed
        // candidate overwrites the text, which leaves the last one for the log.
        const char* szError = dlerror();
        *pstrError = szError != nullptr ? szError : strPath;
    }
    return nullptr;
}

// The codec library reads its pixel limit once, as it loads: set it first, unless the host did.
void CapDecoderPixels()
{
    const char* szName = "OPENCV_IO_MAX_IMAGE_PIXELS";
    const char* szHost = std::getenv(szName);
    if (szHost != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "image codecs: the host set %s=%s", szName, szHost);
        return;
    }
    setenv(szName, std::to_string(kMaxDecodedPixels).c_str(), 0);
}

}  // namespace

const SCodecs* Get()
{
    static SCodecs s_sCodecs;
    static bool s_bLoaded = false;
    static std::once_flag s_oOnce;
    std::call_once(s_oOnce, [] {
        std::string strError;
        // Must come before OpenModule, because the limit is read while the library loads.
        CapDecoderPixels();
        void* pModule = OpenModule(&strError);  // kept for the process's life
        if (pModule != nullptr) {
            s_sCodecs.pfnDecode = reinterpret_cast<FnQxCodecDecode>(dlsym(pModule, "QxCodecDecode"));
            s_sCodecs.pfnWrite = reinterpret_cast<FnQxCodecWrite>(dlsym(pModule, "QxCodecWrite"));
            s_sCodecs.pfnEncodePng = reinterpret_cast<FnQxCodecEncodePng>(dlsym(pModule, "QxCodecEncodePng"));
            s_sCodecs.pfnWriteDepthTiff =
                reinterpret_cast<FnQxCodecWriteDepthTiff>(dlsym(pModule, "QxCodecWriteDepthTiffRows"));
            s_sCodecs.pfnReadDepthTiff =
                reinterpret_cast<FnQxCodecReadDepthTiff>(dlsym(pModule, "QxCodecReadDepthTiff"));
            s_bLoaded = s_sCodecs.pfnDecode != nullptr && s_sCodecs.pfnWrite != nullptr &&
                        s_sCodecs.pfnEncodePng != nullptr && s_sCodecs.pfnWriteDepthTiff != nullptr &&
                        s_sCodecs.pfnReadDepthTiff != nullptr;
            if (!s_bLoaded) {
                strError = "entry points missing";
            }
        }
        if (!s_bLoaded) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "image codecs not available (%s): image files cannot be read or written",
                                 strError.c_str());
        }
    });
    // call_once does not run again after a normal return, so a failed load is not retried.
    return s_bLoaded ? &s_sCodecs : nullptr;
}

}  // namespace QxImageCodecs
