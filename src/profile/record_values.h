// The records stored field by field by MemFileWrite (kernel/mem_file.h): each visitor hands
// the fields to fn in their stored order.
#pragma once

#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_types.h"

template <typename Fn>
bool QxMemFileFields(const SQxLdROIRect& r, Fn&& fn)
{
    return fn(r.nLeft) && fn(r.nRight) && fn(r.nTop) && fn(r.nBottom);
}

template <typename Fn>
bool QxMemFileFields(const SQxLaserFilterRange& r, Fn&& fn)
{
    return fn(r.dMin) && fn(r.dMax);
}
