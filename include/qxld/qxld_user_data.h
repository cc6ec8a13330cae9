/* Bytes a host keeps on a head, moved unread: the 128 KiB user area of a built-in head, the
 * custom data of the sibling libraries' heads, the multi-device record and order that tie a
 * head into a group of heads, and the raw user-profile blocks of a built-in head (ten slots
 * and a head block of at most 512 KiB each).
 *
 * Codes: 0 or the head's code; -60000 before QxLd_Init; -79995 for a null handle.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_USER_DATA_H
#define QXLD_USER_DATA_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* User area (0x20000 bytes) of a built-in head (others: -79995): -79945 when nOffset +
 * nLength passes 0x20000, and nothing is moved. */
QXLD_API int QxLd_WriteUserData(QxLdDeviceHandle hDevice, unsigned int nOffset, const void* pData,
                                unsigned int nLength);
QXLD_API int QxLd_ReadUserData(QxLdDeviceHandle hDevice, unsigned int nOffset, void* pBuffer, unsigned int nLength);

/* Custom data of the sibling libraries' heads; the built-in head answers -80000, as does a
 * handle that names no device. *pnLength: the capacity in, the length delivered out; a null
 * pnLength is -59998. */
QXLD_API int QxLd_WriteCustomData(QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength);
QXLD_API int QxLd_ReadCustomData(QxLdDeviceHandle hDevice, void* pBuffer, unsigned int* pnLength);

/* Multi-device record: the group index (-1: none), 96 bytes of group data (the convert matrix,
 * twelve doubles) and 16 bytes of extra data (the Y range, two doubles); and the order. These
 * four test neither QxLd_Init nor a null handle: a handle that names no device answers -80000.
 * The writers answer -59998 for null data. The readers answer 0 whatever the head holds: with
 * no record the index is -1 and the bytes are zero, with no order the order is -1; null
 * outputs are skipped. */
QXLD_API int QxLd_WriteMultiDevData(QxLdDeviceHandle hDevice, int nIndex, const void* pGroupData,
                                    const void* pExtraData);
QXLD_API int QxLd_WriteMultiDevOrder(QxLdDeviceHandle hDevice, int nOrder);
QXLD_API int QxLd_ReadMultiDevData(QxLdDeviceHandle hDevice, int* pnIndex, void* pGroupData, void* pExtraData);
QXLD_API int QxLd_ReadMultiDevOrder(QxLdDeviceHandle hDevice, int* pnOrder);

/* Raw user-profile blocks of a built-in head (others: -80000). Count 10, length 0x80000;
 * a null out-pointer is -59998. Slots 0 to 9 (else -79945); a null buffer is -79931; a
 * length below 0 or above 0x80000 is -79945, and nothing is moved. */
QXLD_API int QxLd_QueryUserProfileCount(QxLdDeviceHandle hDevice, int* pnCount);
QXLD_API int QxLd_QueryUserProfileMaxLength(QxLdDeviceHandle hDevice, int* pnLength);
QXLD_API int QxLd_ReadUserProfile(QxLdDeviceHandle hDevice, int nSlot, void* pBuffer, int nLength);
QXLD_API int QxLd_WriteUserProfile(QxLdDeviceHandle hDevice, int nSlot, const void* pData, int nLength);
QXLD_API int QxLd_ReadUseProfileHeadBlock(QxLdDeviceHandle hDevice, void* pBuffer, int nLength);
QXLD_API int QxLd_WriteUseProfileHeadBlock(QxLdDeviceHandle hDevice, const void* pData, int nLength);

QXLD_END_DECLS

#endif
