// SCSI pass-through: the request structure and its control code.
#pragma once

#include <winioctl.h>

// Gives callers the request block and the control code for sending a raw SCSI command to a drive
// through DeviceIoControl.
#define IOCTL_SCSI_BASE 0x00000004
// Works out to 0x4D014: 0x40000 from the device type, 0xC000 from the access bits and 0x1014 from
// the function.
#define IOCTL_SCSI_PASS_THROUGH_DIRECT \
  CTL_CODE(IOCTL_SCSI_BASE, 0x0405, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

typedef struct _SCSI_PASS_THROUGH_DIRECT {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  PVOID DataBuffer;
  // Counted in bytes from the start of this structure; the sense area must lie behind the
  // structure, inside the same input buffer.
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
} SCSI_PASS_THROUGH_DIRECT, *PSCSI_PASS_THROUGH_DIRECT;
