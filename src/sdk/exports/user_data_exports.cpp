// Bytes a host keeps on a head: the built-in head's user area, custom data of kind 4, the
// multi-device record and order in the head's product store, and the raw user-profile blocks
// (on the store frame of profile_frame.h). Nothing is interpreted; limits are tested before
// any transfer.
#include <cstring>

#include "capture/algo_factory.h"
#include "capture/product_data_reader.h"
#include "capture/product_data_writer.h"
#include "head/chain/eye_device.h"
#include "head/chain/kestrin_device.h"
#include "profile/user_profile.h"
#include "qxld/qxld_user_data.h"
#include "sdk/exports/export_rows.h"
#include "sdk/exports/profile_frame.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// Writing and reading must pass the same kind, or a host would not get back what it stored.
constexpr int32_t kHostCustomData = 4;
// Twelve doubles of 8 bytes, the size of dMatrix in QxLd_ReadMultiDevData.
constexpr size_t kGroupDataSize = 96;
// Two doubles of 8 bytes, the size of dRange. Both sizes must change together with those arrays,
// because memcpy relies on them.
constexpr size_t kExtraDataSize = 16;

// Multi-device frame: the handle as T (-80000 when it does not resolve; no SDK or null-handle
// test), the one algorithm factory, a store of the device opened by open, fn(store). Without
// a factory or a store the result stays -80000.
template <typename T, typename TStore, typename Fn>
int ProductStoreCall(const char* szExport, void* hDevice, int (IQxEyeAlgoFactory::*open)(TStore**), Fn&& fn)
{
    return DeviceCall<T>(ResolveOnly(szExport), hDevice, [&](T* p) -> int {
        // Declared before the store so that it is destroyed after it: the factory reference
        // outlasts the store it opened.
        QxRef<IQxEyeAlgoFactory> factory;
        if (!QxGetEyeAlgoFactory(factory.Out()) || !factory) {
            return QXLD_E_NOT_SUPPORTED;
        }
        QxRef<TStore> store;
        // The open function is picked by the caller through a member pointer, which lets reader
        // and writer share this frame. Code and pointer are both tested before the store is used.
        if ((factory.Get()->*open)(store.Out()) != 0 || !store) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // The store must be attached before fn runs. A failed attach returns without a detach, so
        // DetachDevice is called only after an attach that succeeded.
        if (store->AttachDevice(p) != 0) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // The code is kept in a local because the store has to be detached before returning; fn's
        // own code then reaches the host unchanged.
        const int nRet = fn(store.Get());
        store->DetachDevice();
        return nRet;
    });
}

}  // namespace

extern "C" {

// In the last of these rows *pnLength has two roles: its value goes in as the buffer size, and the
// same variable is passed as the place for the length that comes out. That is why a null pointer
// is refused first. The custom-data rows resolve the handle as a plain IQxDevice.
QXLD_COMMAND_ROW(QxLd_WriteUserData,
                 (QxLdDeviceHandle hDevice, unsigned int nOffset, const void* pData, unsigned int nLength), Checked,
                 kBad, K, p->WriteUserData(nOffset, pData, nLength))
QXLD_COMMAND_ROW(QxLd_ReadUserData,
                 (QxLdDeviceHandle hDevice, unsigned int nOffset, void* pBuffer, unsigned int nLength), Checked, kBad,
                 K, p->ReadUserData(nOffset, pBuffer, nLength))
QXLD_COMMAND_ROW(QxLd_WriteCustomData, (QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength), Checked,
                 kNo, IQxDevice, p->WriteCustomData(kHostCustomData, pData, nLength))
QXLD_ARGS_ROW(QxLd_ReadCustomData, (QxLdDeviceHandle hDevice, void* pBuffer, unsigned int* pnLength), Checked, kNo,
              IQxDevice, pnLength != nullptr, kArg,
              p->ReadCustomData(kHostCustomData, pBuffer, *pnLength, reinterpret_cast<uint32_t*>(pnLength)))

QXLD_API int QxLd_WriteMultiDevData(QxLdDeviceHandle hDevice, int nIndex, const void* pGroupData,
                                    const void* pExtraData)
{
    // A write needs both blocks and is refused before the device is looked up; the matching read
    // lets either pointer be null.
    if (pGroupData == nullptr || pExtraData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // The writers resolve the handle as IQxEyeDevice, while the two readers below accept any
    // IQxDevice.
    return ProductStoreCall<IQxEyeDevice>("QxLd_WriteMultiDevData", hDevice, &IQxEyeAlgoFactory::GetProductDataWriter,
                                          [&](IQxEyeProductDataWriter* pStore) {
                                              return pStore->WriteMulDevData(nIndex, pGroupData, pExtraData);
                                          });
}

QXLD_API int QxLd_WriteMultiDevOrder(QxLdDeviceHandle hDevice, int nOrder)
{
    return ProductStoreCall<IQxEyeDevice>("QxLd_WriteMultiDevOrder", hDevice, &IQxEyeAlgoFactory::GetProductDataWriter,
                                          [&](IQxEyeProductDataWriter* pStore) {
                                              return pStore->WriteMulDevOrder(nOrder);
                                          });
}

QXLD_API int QxLd_ReadMultiDevData(QxLdDeviceHandle hDevice, int* pnIndex, void* pGroupData, void* pExtraData)
{
    return ProductStoreCall<IQxDevice>(
        "QxLd_ReadMultiDevData", hDevice, &IQxEyeAlgoFactory::GetProductDataReader, [&](IQxEyeProductDataReader* p) {
            // Results are gathered in locals first, so the host's buffers are filled in one go
            // after both reads and never hold a half-read record.
            double dMatrix[12] = {};
            double dRange[2] = {};
            const int nIndex = p->ReadMulDevInfo(dMatrix);
            // A negative index means no record. The matrix is cleared again because the reader may
            // have written part of it before giving up.
            if (nIndex < 0) {
                std::memset(dMatrix, 0, sizeof(dMatrix));  // no record: zeros
            }
            // The || skips the range read when there is no record. With a record but no readable
            // range, index and matrix are kept and only the range becomes zeros.
            if (nIndex < 0 || p->ReadMulDevYRange(dRange) != 0) {
                std::memset(dRange, 0, sizeof(dRange));
            }
            // Any negative index is reported as -1, so a reader's -3 also arrives as -1. Each of
            // the three outputs is optional and tested by itself.
            if (pnIndex != nullptr) {
                *pnIndex = nIndex < 0 ? -1 : nIndex;
            }
            if (pGroupData != nullptr) {
                // The host's buffer must have room for 96 bytes. Copying bytes puts no alignment
                // demand on it.
                std::memcpy(pGroupData, dMatrix, kGroupDataSize);
            }
            if (pExtraData != nullptr) {
                std::memcpy(pExtraData, dRange, kExtraDataSize);
            }
            // A missing record still answers 0; the host recognises it by the index -1. Nonzero
            // results come from the frame, when the store could not be reached.
            return 0;
        });
}

QXLD_API int QxLd_ReadMultiDevOrder(QxLdDeviceHandle hDevice, int* pnOrder)
{
    return ProductStoreCall<IQxDevice>("QxLd_ReadMultiDevOrder", hDevice, &IQxEyeAlgoFactory::GetProductDataReader,
                                       [&](IQxEyeProductDataReader* p) {
                                           int32_t nOrder = -1;
                                           // On failure the order is set back to -1 in case the
                                           // reader had already changed it. The export still
                                           // returns 0, so -1 is the host's only sign that no
                                           // order was read.
                                           if (p->ReadMulDevOrder(&nOrder) != 0) {
                                               nOrder = -1;
                                           }
                                           if (pnOrder != nullptr) {
                                               *pnOrder = nOrder;
                                           }
                                           return 0;
                                       });
}

QXLD_API int QxLd_QueryUserProfileCount(QxLdDeviceHandle hDevice, int* pnCount)
{
    // The null test is passed as a code instead of being returned here, which leaves its place
    // among the other checks to ProfileCall.
    return ProfileCall("QxLd_QueryUserProfileCount", hDevice, pnCount == nullptr ? kArg : 0,
                       [&](CQxUserProfile& o) { return o.QueryUserProfileCount(pnCount); });
}

QXLD_API int QxLd_QueryUserProfileMaxLength(QxLdDeviceHandle hDevice, int* pnLength)
{
    return ProfileCall("QxLd_QueryUserProfileMaxLength", hDevice, pnLength == nullptr ? kArg : 0,
                       [&](CQxUserProfile& o) { return o.QueryUserProfileMaxLength(pnLength); });
}

QXLD_API int QxLd_ReadUserProfile(QxLdDeviceHandle hDevice, int nSlot, void* pBuffer, int nLength)
{
    // No argument code is raised here: slot, buffer and length go to CQxUserProfile as given, and
    // its result is the answer.
    return ProfileCall("QxLd_ReadUserProfile", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.ReadUserProfile(nSlot, pBuffer, nLength); });
}

QXLD_API int QxLd_WriteUserProfile(QxLdDeviceHandle hDevice, int nSlot, const void* pData, int nLength)
{
    return ProfileCall("QxLd_WriteUserProfile", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.WriteUserProfile(nSlot, pData, nLength); });
}

QXLD_API int QxLd_ReadUseProfileHeadBlock(QxLdDeviceHandle hDevice, void* pBuffer, int nLength)
{
    // The head block takes no slot number, unlike the profile blocks above, so only buffer and
    // length are passed.
    return ProfileCall("QxLd_ReadUseProfileHeadBlock", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.ReadUseProfileHeadBlock(pBuffer, nLength); });
}

QXLD_API int QxLd_WriteUseProfileHeadBlock(QxLdDeviceHandle hDevice, const void* pData, int nLength)
{
    return ProfileCall("QxLd_WriteUseProfileHeadBlock", hDevice, 0,
                       [&](CQxUserProfile& o) { return o.WriteUseProfileHeadBlock(pData, nLength); });
}

}  // extern "C"
