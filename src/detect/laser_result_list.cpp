/*
 * Drops the one reference that each entry holds, after swapping the entries into a local vector,
 * so the caller's list is already empty when the first Release runs.
 */
#include "detect/laser_result_list.h"

#include "detect/detect_laser_result.h"

void ReleaseLaserResultList(std::vector<IQxDetectLaserResult*>* pvetList)
{
    if (pvetList == nullptr) {
        return;
    }
    std::vector<IQxDetectLaserResult*> vetTaken;
    vetTaken.swap(*pvetList);
    for (IQxDetectLaserResult* p : vetTaken) {
        if (p != nullptr) {
            p->Release();
        }
    }
}
