// The capture object of a data source: starts and stops the source and hands every result it
// produces to the receiver, from its own thread. It hands out no signal. A receiver may stop or
// restart the capture from inside a delivery: the call does not wait for the loop it runs on.
#pragma once

#include "capture/data_capture.h"

// The capture keeps the source with a reference; false (nothing made) for a null source or
// out-pointer.
bool QxCreateSourceDataCapture(IQxDataSource* pIDataSource, IQxDataCapture** ppICapture);
