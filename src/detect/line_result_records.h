// A line as the Dalbox detections hand it to the host: the public records of the shape results.
#pragma once

#include "qxld/qxld_shapes.h"
