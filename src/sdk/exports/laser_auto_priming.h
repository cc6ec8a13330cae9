// Priming of colour left/right sensors before a continuous laser run.
#pragma once

namespace qxexp {

// On a Kestrin head whose left/right sensors are colour sensors (sensor type 1): takes one
// image pair at the head's colour exposure over the whole sensor, with the strobe off and
// RGB output channel 3, then puts back exposure, detection windows, strobe and channel, also
// when the pair fails. Any other device or sensor type is left alone. Failures are logged,
// never reported: the start goes on.
void PrimeColorSensors(void* hDevice);

}  // namespace qxexp
