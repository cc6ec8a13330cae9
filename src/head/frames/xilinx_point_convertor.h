// Per-device colour projection: a 3D point of the head's frame goes through the colour
// camera's rotation-translation and intrinsics to a pixel, which the head's RGB remap table
// moves to the pixel of the delivered colour image.
//
// Remap table: W x H entries of 4 bytes (W x H the colour image size), entry u x H + v for
// the projected pixel (u, v): uint16 target column, then uint16 target row, little-endian.
// Cached as "./MapData/<id>_RMap.dat" (a camera data file with one payload).
//
// Thread safety: the table and calibration are written at creation and by SetRGBCalibParam
// (switch-on of colour output) only; projections and table copies may then run on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/unknown.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_types.h"

class IQxDeviceCalibDataOpera;
class IQxRGBCamera;

constexpr uint32_t kQxColorPixelNone = 0xFFFFFFFF;  // both halves of a pixel that has no colour

class CQxXilinxPointConvertor : public IQxUnknown {
public:
    CQxXilinxPointConvertor() = default;

    // Sizes the table from the camera's resolution and fills it from the cache file (with
    // bUseFileCache, written after a read from the head) or from the head's centre map.
    // False, with an empty table, when neither gave it or the resolution is unusable.
    bool _Init(IQxRGBCamera* pICamera, IQxDeviceCalibDataOpera* pICalibData, bool bUseFileCache,
               const SQxLdEyeDeviceInfoEx* pInfo);

    // {fx, cx, fy, cy} (16 bytes) and the 3 x 4 rotation-translation, row by row (48 bytes).
    void SetRGBCalibParam(const float* pfCamInfo, const float* pfRTMatrix);
    void GetRGBCalibParam(float* pfCamInfo, float* pfRTMatrix) const;

    // The colour pixel {u', v'} of a point, or {0xFFFFFFFF, 0xFFFFFFFF} when the point does not
    // project inside the table, its entry points outside the image, or the projection is not
    // finite (Z = 0 and the like: the point itself is the caller's to keep). Float points
    // compute in float; double points compute each sum in double and narrow it to float.
    void CalcColor2DFrom3D(float fX, float fY, float fZ, uint32_t* pnPixel) const;
    void CalcColor2DFrom3D(double dX, double dY, double dZ, uint32_t* pnPixel) const;
    void CalcColor2DFrom3D(const SQxLd3DPointF& sPoint, uint32_t* pnPixel) const
    {
        CalcColor2DFrom3D(sPoint.fX, sPoint.fY, sPoint.fZ, pnPixel);
    }
    void CalcColor2DFrom3D(const SQxLd3DPoint& sPoint, uint32_t* pnPixel) const
    {
        CalcColor2DFrom3D(sPoint.dX, sPoint.dY, sPoint.dZ, pnPixel);
    }

    // A heap copy of the table with its size {W, H}: 0; -79993 (null argument, nothing
    // allocated), -79919 (no table: size 0 x 0, null copy), -79992 (no memory). Each failure
    // is logged at level 1. Free the copy with ReleaseRGBMapData.
    int GetRGBMapData(uint32_t* pnSize, void** ppData) const;
    // Frees a copy made by GetRGBMapData and nulls the pointer; null is fine.
    static void ReleaseRGBMapData(void** ppData);

    uint32_t MapWidth() const { return m_nMapWidth; }
    uint32_t MapHeight() const { return m_nMapHeight; }

protected:
    ~CQxXilinxPointConvertor() override = default;

private:
    void _Lookup(float fU, float fV, uint32_t* pnPixel) const;

    float m_fCamInfo[4] = {};
    float m_fRTMatrix[12] = {};
    uint32_t m_nMapWidth = 0;
    uint32_t m_nMapHeight = 0;
    std::vector<uint8_t> m_vetMap;
};

// Makes a convertor and runs _Init; false and null when that fails.
bool QxCreateXilinxPointConvertor(IQxRGBCamera* pICamera, IQxDeviceCalibDataOpera* pICalibData,
                                  CQxXilinxPointConvertor** ppIConvertor, bool bUseFileCache,
                                  const SQxLdEyeDeviceInfoEx* pInfo);
