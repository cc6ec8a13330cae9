// What the map tools share: the point list and the result of one mapping, and the template
// the LR and RGB tools are built on (the pools, the image handed over, the caller's points
// until Map, the selection and its result).
//
// Thread safety: one caller at a time per tool; each mapping makes its own tool.
#pragma once

#include <cstdint>

#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "kernel/unknown.h"
#include "pointcloud/point_map_selection.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_errors.h"

class IQxImageAndPointCloudMapTool : public IQxUnknown {
public:
    virtual void SetPointCloud(uint32_t nPointCnt, const void* pData) = 0;
    virtual void Map() = 0;
    // The result surface (one reference) and the selected records (one reference; null when
    // no record was selected).
    virtual int GetResult(IQxSurface** ppISurface, IQxMemBlock** ppIBlock, bool bOutputFlag) = 0;
};

template <typename Interface>
class CQxPointMapTool : public Interface {
public:
    void SetPointCloud(uint32_t nPointCnt, const void* pData) override
    {
        m_nPointCnt = pData != nullptr ? nPointCnt : 0;
        m_pPoints = static_cast<const uint8_t*>(pData);
    }
    int GetResult(IQxSurface** ppISurface, IQxMemBlock** ppIBlock, bool bOutputFlag) override
    {
        return m_oSelection.MakeResult(m_pIImage, m_pISurfacePool, m_pIMemPool, bOutputFlag, ppISurface, ppIBlock);
    }

protected:
    CQxPointMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool)
        : m_pIMemPool(pIMemPool), m_pISurfacePool(pISurfacePool)
    {
        SafeAddRef(m_pIMemPool);
        SafeAddRef(m_pISurfacePool);
    }
    ~CQxPointMapTool() override
    {
        SafeRelease(&m_pIImage);
        SafeRelease(&m_pIMemPool);
        SafeRelease(&m_pISurfacePool);
    }
    // The checks of SetImage: 0, or the code that refuses the image or the type.
    static int _CheckImage(uint32_t eDataType, IQxSurface* pISurface)
    {
        if (pISurface == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return QxPointCloud::RecordSize(eDataType) == 0 ? QxPointCloud::kUnknownType : 0;
    }
    // Keeps the image (one reference) and the type for the mapping.
    void _KeepImage(uint32_t eDataType, IQxSurface* pISurface)
    {
        m_eDataType = eDataType;
        SafeRelease(&m_pIImage);
        pISurface->AddRef();
        m_pIImage = pISurface;
    }

    IQxRandomMemBlockPool* m_pIMemPool;
    IQxSurfacePool* m_pISurfacePool;
    IQxSurface* m_pIImage = nullptr;
    uint32_t m_eDataType = 0;
    uint32_t m_nPointCnt = 0;
    const uint8_t* m_pPoints = nullptr;  // the caller's, until Map
    CQxPointMapSelection m_oSelection;
};
