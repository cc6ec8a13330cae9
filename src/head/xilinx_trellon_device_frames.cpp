// Pushed laser frames into result blocks with this head's layout values and counters.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "kernel/convert_suites.h"
#include "head/features/rgb_camera.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/xilinx_trellon_device.h"
#include "head/xilinx_trellon_mem_block.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/surface.h"

// Turns a pushed frame into the block that the host gets: a laser result, an infrared mark or a
// logistics block. A snapshot of the layout members tells the assembling functions where the
// frame's parts lie, and the device adds converted counters, geometry and calibration parameters.
// Laser and infrared frames share the kept left and right images, so both are assembled under
// m_oKeptImagesLock. Map and parameters are held by reference while a block is made, so either can
// be replaced meanwhile. Laser and logistics frames share the converter suites, which a frame
// reaches only after it has been accepted.
SQxHeadFrameLayout CQxXilinxTrellonDevice::_FrameLayout() const
{
    SQxHeadFrameLayout l;
    l.nHeaderLength = static_cast<uint32_t>(m_nHeaderLength);
    l.nSectionLength = static_cast<uint32_t>(m_nSectionLength);
    l.nProjectType = static_cast<uint32_t>(m_nProjectType);
    l.nFrameHeaderVersion = m_nFrameHeaderVersion;
    l.nCapability = m_nCapability;
    l.nImageBitDepth = static_cast<uint32_t>(m_nImageBitDepth);
    l.nConvertShift = static_cast<uint32_t>(m_nImageConvertAlignPos);
    l.nFrameHeight = static_cast<uint32_t>(m_sOriResolution.nHeight);
    l.eLeftImageType = static_cast<uint32_t>(m_nLeftSensorImageType);
    l.eRightImageType = static_cast<uint32_t>(m_nRightSensorImageType);
    l.fSwingAngleStep = m_fAngleResolution;
    return l;
}

// Gives a shared copy of the device record, or null when there is no record. The copy is read-only
// once it is in m_spParamVersion, so a block can read it without this lock.
std::shared_ptr<const SQxPointConvertParam> CQxXilinxTrellonDevice::_FrameParamVersion()
{
    std::lock_guard<std::mutex> lock(m_mtxParamVersion);
    if (m_pFrameParamData == nullptr) {
        return nullptr;
    }
    // Blocks already made keep their version; a changed device record makes a new one.
    if (m_spParamVersion == nullptr ||
        std::memcmp(m_spParamVersion.get(), m_pFrameParamData, sizeof(SQxPointConvertParam)) != 0) {
        // Copied as raw bytes, padding included, because the comparison above is also by bytes. A
        // member-wise copy could leave different padding and make a new version for an unchanged
        // record.
        auto sp = std::make_shared<SQxPointConvertParam>();
        std::memcpy(static_cast<void*>(sp.get()), m_pFrameParamData, sizeof(SQxPointConvertParam));
        m_spParamVersion = std::move(sp);
    }
    return m_spParamVersion;
}

// The result holds pIMap as a plain pointer, so the caller must keep its own reference until the
// block is made. Without a map the rectification is left out and the other steps still apply.
// Infrared mark frames pass bLaserFrame as false and so get neither the scaling nor the target
// taken from the map.
SQxImageGeometry CQxXilinxTrellonDevice::_FrameGeometry(bool bRotate, bool bRectify, IQxMapData* pIMap,
                                                        bool bLaserFrame)
{
    SQxImageGeometry g;
    g.bRotate = bRotate;
    if (bRectify && pIMap != nullptr) {
        g.pIMap = pIMap;
        g.sTarget[0] = m_sCalibROI[0];
        g.sTarget[1] = m_sCalibROI[1];
        g.sFull = m_sOriResolution;
        g.bTargetFromMap = bLaserFrame && _IsSwingMotorEnabled();
    }
    // With bin scaling in force the images go out at the stream resolution, as the ROIs do.
    bool bBin = false;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    {
        // The flag and both factors are read under one lock, so a frame cannot mix the flag of one
        // setting with the factors of another.
        std::lock_guard<std::mutex> guard(m_oResolutionLock);
        bBin = m_bBinResolution;
        fScaleX = m_fBinScaleX;
        fScaleY = m_fBinScaleY;
    }
    // Factors of zero or below are kept out of the divisions, and a pair of 1.0 needs no scaling.
    // For example, 0.5 across and 1.0 down give g.fScaleX 2.0 and g.fScaleY 1.0.
    if (bLaserFrame && bBin && fScaleX > 0.0f && fScaleY > 0.0f && (fScaleX != 1.0f || fScaleY != 1.0f)) {
        g.bScale = true;
        g.fScaleX = 1.0f / fScaleX;
        g.fScaleY = 1.0f / fScaleY;
    }
    return g;
}

QxRef<IQxMapData> CQxXilinxTrellonDevice::_MapRef()
{
    // The reference is added while the lock is held. Otherwise _SetMap could release the map
    // between the reading of the pointer and the AddRef.
    std::lock_guard<std::mutex> guard(m_oMapLock);
    SafeAddRef(m_pIMapData);
    return QxRef<IQxMapData>(m_pIMapData);
}

// Takes over the caller's reference: the map is stored without an AddRef and released when a later
// call replaces it.
void CQxXilinxTrellonDevice::_SetMap(IQxMapData* pIMap)
{
    // Carried out of the locked part, so that whatever the last release sets off does not run
    // under m_oMapLock.
    IQxMapData* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oMapLock);
        pIOld = m_pIMapData;
        m_pIMapData = pIMap;
    }
    SafeRelease(&pIOld);  // a frame being made holds its own reference
}

uint64_t CQxXilinxTrellonDevice::_ConvertFrameIndex(uint32_t nRaw)
{
    IQxValueConvertSuite* pISuite = m_sSuites.pIFrame;
    if (pISuite == nullptr) {
        return nRaw;
    }
    // Frames of the old run may still be queued: the suite takes the first step back as the
    // restart, not the next frame.
    if (_TakeStreamRestart(&m_nIndexRestartsSeen)) {
        // Must come before Convert, as the frame in hand may already be the first of the new run.
        pISuite->ExpectRestart();
    }
    return pISuite->Convert(nRaw);
}

// Each user passes its own counter, so one restart is seen by every user and taken once by each.
// Several restarts between two calls count as one: with 3 seen and 5 counted it returns true,
// stores 5, and returns false next time.
bool CQxXilinxTrellonDevice::_TakeStreamRestart(uint32_t* pnSeen) const
{
    // Read once, so that a restart counted between the comparison and the store is still found by
    // the next call.
    const uint32_t nRestarts = m_nStreamRestarts;
    if (nRestarts == *pnSeen) {
        return false;
    }
    *pnSeen = nRestarts;
    return true;
}

int CQxXilinxTrellonDevice::_CreateResultBlock(bool bKindWord, IQxMemBlock* pIFrame, bool bSingleCapture,
                                               IQxTrellonResultBlock** ppIBlock, bool bRotate, bool bCalibROI,
                                               bool bNoColorMap)
{
    if (ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIBlock = nullptr;
    // One snapshot serves both the assembly and the making of the block, so a layout value set
    // meanwhile cannot make the two disagree.
    const SQxHeadFrameLayout sLayout = _FrameLayout();
    QxNotifyFrameTestData(this, sLayout, pIFrame);
    SQxAssembledFrame sFrame;
    int nResult = 0;
    {
        std::lock_guard<std::mutex> guard(m_oKeptImagesLock);
        nResult = QxAssembleLaserFrame(sLayout, pIFrame, bKindWord, m_pIMemPool, &m_sLastLeftImage, &m_sLastRightImage,
                                       &sFrame);
    }
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_CreateResultBlock: frame refused (%d)", nResult);
        return nResult;
    }
    // fetch_add gives the count before the addition, so only the first disagreeing frame since the
    // last report stores its three indexes.
    if (sFrame.bSectionsDisagree && m_nSectionsDisagree.fetch_add(1) == 0) {
        m_nFirstDisagree[0] = sFrame.nLeftFrameIndex;
        m_nFirstDisagree[1] = sFrame.nRightFrameIndex;
        m_nFirstDisagree[2] = sFrame.n3DFrameIndex;
    }
    SQxResultBlockContext c;
    IQxSurface* pIColor = nullptr;
    // Taken only after the frame was accepted, so a refused frame uses up no colour image. An
    // empty queue is no error: the block is made without one.
    if (!m_oCenterSurfaceQueue.TryPop(pIColor)) {
        pIColor = nullptr;
    }
    c.pIColor = pIColor;
    c.pISurfacePool = m_pISurfacePool;
    // Grey sensors' images become 3-byte colour unless the host takes grey images: then the
    // conversion (and its conversion back) is skipped.
    c.bConvertSideImages = !(m_nLeftSensorImageType == keLdImage_Mono8 && m_nRightSensorImageType == keLdImage_Mono8 &&
                             QxGlobalSetting::GetSetting()->eOutputImageType == keLdImage_Mono8);
    c.sSideSteps.bAWB = m_bISPAWB;
    c.sSideSteps.bColorCorrection = m_bISPCCM;
    c.sSideSteps.bBeautify = m_bISPBeautify;
    c.sSideSteps.sISPParams = m_sISPParams;
    c.sSideSteps.bAWBAuto = m_bAWBAuto;
    std::copy(std::begin(m_fAWBCoeffs), std::end(m_fAWBCoeffs), c.sSideSteps.fAWBCoeffs);
    c.bBin = !bSingleCapture && m_bBinMode;
    // Without an enabled colour camera the colour words carry grey values. Points take their
    // colour from the colour image with colour 2D output on (side-capture heads have none).
    const bool bRGB = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
    c.bGreyColor = !bRGB;
    // Otherwise a colour side sensor colours its points from the second colour image, when
    // the head has pushed one.
    IQxSurface* pISecond = nullptr;
    // bNoColorMap rules out both sources. A side-capture head with its colour camera enabled falls
    // through to the second image.
    if (!bNoColorMap && bRGB && !m_bSupportSideCapture) {
        c.bColorFromImage = m_bOutputColor2D;
    } else if (!bNoColorMap && m_nLeftSensorImageType != keLdImage_Mono8 && m_pISecondSurface != nullptr) {
        pISecond = m_pISecondSurface;
        // Holds the surface until the block is made; the matching Release is below.
        pISecond->AddRef();
        c.bColorFromImage = true;
        c.pIPointColor = pISecond;
    }
    c.sMapper = QxColorPixelMapperOf(m_pPointConvertor);
    // Without a 3D section the converters are left alone, so such a frame cannot disturb their run
    // of values.
    if (sFrame.bHas3D) {
        const SQxDeviceConvertSuites& s = m_sSuites;
        c.nEncoder = s.pIEncoder != nullptr ? s.pIEncoder->Convert(sFrame.nRawEncoder) : sFrame.nRawEncoder;
        if (m_bEncoderTimeStamp) {
            // For example, a count of 2000 with a period of 0.001 gives 2000000000 and then a time
            // stamp of 2000000.
            const uint64_t nMicro = c.nEncoder * 1000000ull;
            c.nTimeStamp = static_cast<uint64_t>(static_cast<double>(nMicro) * m_dEncoderPeriod);
        } else {
            c.nTimeStamp = s.pITimeStamp != nullptr
                               ? s.pITimeStamp->ConvertAt(sFrame.nRawTimeStamp, QxBlockReceivedUs(pIFrame))
                               : sFrame.nRawTimeStamp;
        }
        c.nFrameIndex = _ConvertFrameIndex(sFrame.n3DFrameIndex);
    }
    // A negative capacity is raised to 0 before the cast; -1 would become 4294967295 and no frame
    // would ever count as too large. The frame is only counted here and still goes on to be made.
    if (!bSingleCapture && sFrame.nPointCount > static_cast<uint32_t>(std::max(m_nPointCapacity, 0))) {
        _CountOverCapacityFrame(sFrame.nPointCount);
    }
    c.pIPool = m_pIMemPool;
    c.nCapacity = m_nPointCapacity;
    c.spCompensation = m_spCompensation;
    c.spParam = _FrameParamVersion();
    // Must outlive the QxMakeResultBlock call, because c.sGeometry holds only the plain pointer.
    const QxRef<IQxMapData> pIMap = _MapRef();
    // Saving original data turns rectification off for laser frames, whatever the caller asked
    // for.
    c.sGeometry = _FrameGeometry(bRotate, bCalibROI && !m_bSaveOriData, pIMap.Get(), true);
    c.pSideRunner = &m_oSideRunner;
    // The result is kept until both surfaces are released, so a failed block gives them back too.
    const int nMade = QxMakeResultBlock(sLayout, pIFrame, sFrame, c, ppIBlock);
    if (pIColor != nullptr) {
        pIColor->Release();
    }
    if (pISecond != nullptr) {
        pISecond->Release();
    }
    return nMade;
}

int CQxXilinxTrellonDevice::_CreateInfraredMarkBlock(IQxMemBlock* pIFrame, bool bRotate, bool bCalibROI,
                                                     IQxXilinxInfraredMarkDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxInfraredMarkContext c;
    c.pISurfacePool = m_pISurfacePool;
    const QxRef<IQxMapData> pIMap = _MapRef();
    c.sGeometry = _FrameGeometry(bRotate, bCalibROI, pIMap.Get(), false);
    // Keeps this version alive during the call below, as c.pParam is a plain pointer into it.
    const std::shared_ptr<const SQxPointConvertParam> spParam = _FrameParamVersion();
    c.pParam = spParam.get();
    int nResult = 0;
    {
        // Unlike a laser frame, the whole block is made under this lock, because assembly and
        // creation are one call here.
        std::lock_guard<std::mutex> guard(m_oKeptImagesLock);
        nResult = QxAssembleInfraredMarkFrame(_FrameLayout(), pIFrame, m_pIMemPool, &m_sLastLeftImage,
                                              &m_sLastRightImage, c, ppIBlock);
    }
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_CreateInfraredMarkBlock: frame refused (%d)", nResult);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::_CreateLogisticsLaserBlock(IQxMemBlock* pIFrame, IQxLogisticsLaserDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIBlock = nullptr;
    const SQxHeadFrameLayout sLayout = _FrameLayout();
    SQxLogisticsFrameHeader h;
    // A refused header returns before the suites are used, so its values never reach the time
    // stamp or index conversion.
    const int nResult = QxReadLogisticsFrameHeader(sLayout, pIFrame, &h);
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::_CreateLogisticsLaserBlock: frame refused (%d)", nResult);
        return nResult;
    }
    const SQxDeviceConvertSuites& s = m_sSuites;
    const uint64_t nTimeStamp =
        s.pITimeStamp != nullptr ? s.pITimeStamp->ConvertAt(h.nRawTimeStamp, QxBlockReceivedUs(pIFrame)) : h.nRawTimeStamp;
    // Uses the same suite and restart counter as laser frames, so a restart taken here is not
    // announced again by the next laser frame.
    const uint64_t nFrameIndex = _ConvertFrameIndex(h.nRawFrameIndex);
    if (!QxCreateLogisticsLaserDataBlock(m_pIMemPool, pIFrame, nTimeStamp, nFrameIndex, h.nEncodeNo, h.nScanNo,
                                         h.bLastLine, h.bExtFlag, static_cast<int>(sLayout.nHeaderLength),
                                         static_cast<int>(sLayout.nSectionLength), ppIBlock)) {
        return -1;
    }
    return 0;
}

void CQxXilinxTrellonDevice::_ReportRunWarnings()
{
    // Once per run, with the count: at stream rate a line per frame would bury the log.
    const uint32_t nDisagree = m_nSectionsDisagree.exchange(0);
    if (nDisagree != 0) {
        PrintLog(QxLogUtils::keLogWarning, "frame sections disagree in %u frames of this run (first: left %u, right %u, 3D %u)",
                 nDisagree, m_nFirstDisagree[0].load(), m_nFirstDisagree[1].load(), m_nFirstDisagree[2].load());
    }
}
