// Lists of laser results that hold one reference per entry.
#pragma once

#include <vector>

class IQxDetectLaserResult;

// Releases every result of the list once and empties it.
void ReleaseLaserResultList(std::vector<IQxDetectLaserResult*>* pvetList);
