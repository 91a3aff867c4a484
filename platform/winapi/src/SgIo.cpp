/*
 * Translates a SCSI pass-through request into the header of Linux's SG_IO call, and the finished
 * header back into the request.
 */
#include <cstring>

#include "Device.h"

namespace winapi {
namespace {

constexpr unsigned kDriverSense = 0x08;  // sense data is present: not a failure
constexpr unsigned kDriverStatusMask = 0x0F;

}  // namespace

void BuildSgIoHeader(SCSI_PASS_THROUGH_DIRECT& request, UCHAR* sense, sg_io_hdr_t& header) {
  std::memset(&header, 0, sizeof header);
  header.interface_id = 'S';
  if (request.DataTransferLength == 0) {
    header.dxfer_direction = SG_DXFER_NONE;
  } else {
    header.dxfer_direction = request.DataIn == SCSI_IOCTL_DATA_OUT ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
  }
  // The header borrows the request's buffers and the sense buffer, so they must outlive the SG_IO
  // call.
  header.cmd_len = request.CdbLength;
  header.mx_sb_len = request.SenseInfoLength;
  header.dxfer_len = request.DataTransferLength;
  header.dxferp = request.DataTransferLength == 0 ? nullptr : request.DataBuffer;
  header.cmdp = request.Cdb;
  header.sbp = sense;
  header.timeout = request.TimeOutValue * 1000u;
}

bool ApplySgIoResult(const sg_io_hdr_t& header, SCSI_PASS_THROUGH_DIRECT& request, DWORD* error) {
  // A driver status of 0x08 alone passes, while 0x06 fails. The device's own status is no failure
  // here but is handed on.
  if (header.host_status != 0 || ((header.driver_status & kDriverStatusMask) & ~kDriverSense) != 0) {
    *error = ERROR_IO_DEVICE;
    return false;
  }
  request.ScsiStatus = header.status;
  if (header.resid > 0 && static_cast<ULONG>(header.resid) <= request.DataTransferLength) {
    // With 512 bytes asked for and 112 left over, the caller sees 400.
    request.DataTransferLength -= static_cast<ULONG>(header.resid);
  }
  return true;
}

}  // namespace winapi
