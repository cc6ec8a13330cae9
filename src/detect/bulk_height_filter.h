// The height test of the aggregate and grain tools: points below the threshold H are kept,
// renumbered from 0; the frame is a detection when H exceeds the mean z of all its points.
#pragma once

#include <cstdint>
#include <vector>

#include "qxld/qxld_types.h"

// Appends the kept points to *pvetKept (emptied first); true when the frame is a detection.
// No points: no detection.
bool QxBulkFilterByHeight(const SQxLd3DPosition* pPoints, int32_t nCount, double dHeight,
                          std::vector<SQxLd3DPosition>* pvetKept);
