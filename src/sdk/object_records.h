// The heap records of 3D-object results handed to hosts: by the result getters (until the host
// releases them) and by the result sink (for the length of the callback). Every array is a
// fresh copy on the C heap, so the host may keep a record after the result is gone.
//
// Thread safety: the functions keep no state (the test fault aside); a record belongs to its
// one holder.
#pragma once

#include "detect/detect_3d_object_result.h"
#include "qxld/qxld_results.h"

// Fills *pRecord with copies of the object's parts: 0; -79950 when an array cannot be
// allocated, and then everything allocated for it is freed again and the record is all zero.
// Empty lists stay null; the grab points are always allocated.
int QxFill3DObjectRecord(const SQx3DObject3DInfo& sInfo, SQxLd3DObjectResult* pRecord);
// The left and right lists go out with one count: the shorter list's.
int QxFill2DObjectRecord(const SQx3DObject2DInfo& sInfo, SQxLd2DObjectResult* pRecord);

// Frees what a fill allocated and zeroes the record; the record itself stays.
void QxFree3DObjectRecord(SQxLd3DObjectResult* pRecord);
void QxFree2DObjectRecord(SQxLd2DObjectResult* pRecord);

// A new record on the C heap: 0 with *ppOut set; -79950 with *ppOut unchanged and nothing
// left allocated.
int QxNew3DObjectRecord(const SQx3DObject3DInfo& sInfo, SQxLd3DObjectResult** ppOut);
int QxNew2DObjectRecord(const SQx3DObject2DInfo& sInfo, SQxLd2DObjectResult** ppOut);
// Frees a record made by QxNew... with everything it points to, and nulls the pointer.
void QxDelete3DObjectRecord(SQxLd3DObjectResult** ppRecord);
void QxDelete2DObjectRecord(SQxLd2DObjectResult** ppRecord);

// Tests: the nth allocation from now (1 the next) fails; 0 switches the fault off.
void QxSetObjectRecordAllocFault(int nAllocation);
