/*
 * Explicitly instantiates the integer-pixel projections, with plain and doubled left column, for
 * float and double coordinates. The arithmetic stays in the header templates; the overloads that
 * write float pixels are not instantiated here.
 */
#include "head/frames/coordinate_transforms.h"

// Out-of-line copies of the common forms for callers outside the conversion loops.
template void StereoProject3DTo2D<float>(const double*, const float*, SQxLd2DPoint&, SQxLd2DPoint&, int32_t);
template void StereoProject3DTo2D<double>(const double*, const double*, SQxLd2DPoint&, SQxLd2DPoint&, int32_t);
template void StereoProject3DTo2DDoubleColumn<float>(const double*, const float*, SQxLd2DPoint&,
                                                     SQxLd2DPoint&, int32_t);
template void StereoProject3DTo2DDoubleColumn<double>(const double*, const double*, SQxLd2DPoint&,
                                                      SQxLd2DPoint&, int32_t);
