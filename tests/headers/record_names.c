/* A host may name these records either way: each pair is one type (a pointer of one converts to
 * the other without a cast, which -Werror would refuse between distinct types). */
#include <qxld/qxld.h>

QXLD_STATIC_ASSERT(sizeof(SQxLdLaserLineData) == 72, "SQxLdLaserLineData is 72 bytes");
QXLD_STATIC_ASSERT(sizeof(SQxLd3DObject2DResult) == 80, "SQxLd3DObject2DResult is 80 bytes");
QXLD_STATIC_ASSERT(sizeof(SQxLd3DObject3DResult) == 72, "SQxLd3DObject3DResult is 72 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineData, fSwingAngle) == 60, "SQxLdLaserLineData.fSwingAngle");

int RecordNames(SQxLdReFusionFrame* pLine, SQxLd2DObjectResult* p2D, SQxLd3DObjectResult* p3D,
                SQxLdGrainInfo* pGrain);

int RecordNames(SQxLdReFusionFrame* pLine, SQxLd2DObjectResult* p2D, SQxLd3DObjectResult* p3D,
                SQxLdGrainInfo* pGrain)
{
    SQxLdLaserLineData* pLineData = pLine;
    SQxLd3DObject2DResult* pObject2D = p2D;
    SQxLd3DObject3DResult* pObject3D = p3D;
    SQxLaserGrainsData* pGrains = pGrain;
    /* The 3D-object getters and releases take the records under either name. */
    return QxLd_Release3DObject2DResult(&pObject2D) + QxLd_Release3DObject3DResult(&pObject3D) +
           (int)pLineData->nPointCnt + pGrains->nIndex;
}
