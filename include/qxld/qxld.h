/* Umbrella header of the QxLd SDK. */
#ifndef QXLD_H
#define QXLD_H

#include "qxld_platform.h"
#include "qxld_errors.h"
#include "qxld_types.h"
#include "qxld_points.h"
#include "qxld_sdk.h"
#include "qxld_device.h"
#include "qxld_relay.h"
#include "qxld_logistics.h"
#include "qxld_circle_mark.h"
#include "qxld_debug.h"
#include "qxld_algo_param.h"
#include "qxld_capture.h"
#include "qxld_camera.h"
#include "qxld_rgb_calib.h"
#include "qxld_laser.h"
#include "qxld_laser_tool.h"
#include "qxld_cover.h"
#include "qxld_light.h"
#include "qxld_swing.h"
#include "qxld_tracking.h"
#include "qxld_roi.h"
#include "qxld_results.h"
#include "qxld_bulk.h"
#include "qxld_laser_output.h"
#include "qxld_profile.h"
#include "qxld_trigger.h"
#include "qxld_ethernet.h"
#include "qxld_multi_device.h"

#endif
