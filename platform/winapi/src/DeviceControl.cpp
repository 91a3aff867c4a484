/*
 * Carries out the control codes that DeviceIoControl accepts for a drive handle. A SCSI
 * pass-through is validated first and then, under the handle's lock, goes to the kernel through
 * SG_IO or to a simulated drive as a message. Either way the outcome is written back into the
 * caller's request block. The media change code switches the kernel's polling of a device node
 * instead.
 */
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Device.h"
#include "SimProtocol.h"

namespace winapi {
namespace {

// Returns false so that a check can set the error and leave in one statement.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The request block must hold the structure and the sense area it points to.
bool ValidPassThrough(const SCSI_PASS_THROUGH_DIRECT* request, DWORD inSize) {
  // The sense bounds are added in 64 bits: in 32 bits an offset of 0xFFFFFFF0 plus a length of
  // 0x20 would wrap to 0x10 and pass. The lower bound on the offset keeps sense data from
  // overwriting the request itself.
  return request && inSize >= sizeof(SCSI_PASS_THROUGH_DIRECT) && request->Length == sizeof(SCSI_PASS_THROUGH_DIRECT) &&
         request->CdbLength > 0 && request->CdbLength <= sizeof request->Cdb &&
         (request->DataTransferLength == 0 || request->DataBuffer) &&
         static_cast<uint64_t>(request->SenseInfoOffset) + request->SenseInfoLength <= inSize &&
         (request->SenseInfoLength == 0 || request->SenseInfoOffset >= sizeof(SCSI_PASS_THROUGH_DIRECT));
}

bool PassThroughDeviceNode(DeviceObject& device, SCSI_PASS_THROUGH_DIRECT& request, UCHAR* sense) {
  sg_io_hdr_t header;
  BuildSgIoHeader(request, sense, header);
  if (ioctl(device.fd(), SG_IO, &header) != 0) return Fail(ErrorFromErrno(errno));
  DWORD error;
  // error has a value only when ApplySgIoResult returns false, and only then does the right-hand
  // side read it.
  return ApplySgIoResult(header, request, &error) || Fail(error);
}

drivesim::Direction DirectionOf(const SCSI_PASS_THROUGH_DIRECT& request) {
  // Checked before DataIn: without data the direction is None whatever the caller put there.
  if (request.DataTransferLength == 0) return drivesim::Direction::None;
  // SCSI_IOCTL_DATA_UNSPECIFIED counts as In, like every value other than SCSI_IOCTL_DATA_OUT.
  return request.DataIn == SCSI_IOCTL_DATA_OUT ? drivesim::Direction::Out : drivesim::Direction::In;
}

bool PassThroughSimulated(DeviceObject& device, SCSI_PASS_THROUGH_DIRECT& request, UCHAR* sense) {
  drivesim::Request message;
  // Relies on ValidPassThrough, which limits CdbLength to the 16 bytes of Cdb.
  std::memcpy(message.cdb, request.Cdb, request.CdbLength);
  message.cdbLength = request.CdbLength;
  message.direction = DirectionOf(request);
  message.dataLength = request.DataTransferLength;
  auto* data = static_cast<uint8_t*>(request.DataBuffer);
  if (message.direction == drivesim::Direction::Out) message.data.assign(data, data + request.DataTransferLength);

  drivesim::Reply reply;
  // Seconds become milliseconds in 64 bits: 4294968 seconds would wrap to 704 ms in 32 bits, but
  // here are capped at INT_MAX.
  int timeoutMs = static_cast<int>(std::min<uint64_t>(request.TimeOutValue * 1000ull, INT_MAX));
  if (!drivesim::Exchange(device.fd(), message, reply, timeoutMs)) {
    // Taken before Break, whose shutdown call may change errno.
    DWORD error = ErrorFromErrno(errno);
    device.Break();
    return Fail(error);
  }
  request.ScsiStatus = reply.scsiStatus;
  std::memcpy(sense, reply.sense, std::min<size_t>(reply.senseLength, request.SenseInfoLength));
  if (message.direction == drivesim::Direction::In) {
    if (!reply.data.empty()) std::memcpy(data, reply.data.data(), reply.data.size());
    // The length changes from the size requested to the size received, so a caller that reuses the
    // block must set it again.
    request.DataTransferLength = static_cast<ULONG>(reply.data.size());
  }
  return true;
}

bool PassThrough(DeviceObject& device, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                 LPDWORD bytesReturned) {
  auto* request = static_cast<SCSI_PASS_THROUGH_DIRECT*>(inBuffer);
  if (!ValidPassThrough(request, inSize) || (outBuffer && outSize < sizeof(SCSI_PASS_THROUGH_DIRECT))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The handle was opened without read or write access and has no descriptor to send on.
  if (device.fd() < 0) return Fail(ERROR_ACCESS_DENIED);
  UCHAR* sense = static_cast<UCHAR*>(inBuffer) + request->SenseInfoOffset;
  // Held for the whole exchange, so that threads sharing a handle cannot read each other's
  // replies.
  std::lock_guard<std::mutex> guard(device.lock());
  bool done = device.kind() == DeviceObject::Kind::Simulated ? PassThroughSimulated(device, *request, sense)
                                                             : PassThroughDeviceNode(device, *request, sense);
  if (!done) return false;
  // With 88 bytes in and 56 out, 56 are copied and the sense data behind them is left out. The
  // data itself travels through DataBuffer and is not counted.
  DWORD returned = std::min(inSize, outSize);
  if (outBuffer && outBuffer != inBuffer) std::memmove(outBuffer, inBuffer, returned);
  if (bytesReturned) *bytesReturned = returned;
  return true;
}

bool MediaChangeControl(DeviceObject& device, LPVOID inBuffer, DWORD inSize, LPDWORD bytesReturned) {
  if (!inBuffer || inSize < 1) return Fail(ERROR_INVALID_PARAMETER);
  // A nonzero first byte turns polling off; zero lets it resume.
  bool off = *static_cast<const BYTE*>(inBuffer) != 0;
  // A simulated drive has no kernel polling, so the request simply succeeds.
  if (device.kind() == DeviceObject::Kind::DeviceNode) {
    std::lock_guard<std::mutex> guard(device.lock());
    if (!device.KeepMediaPollingOff(off)) return false;
  }
  if (bytesReturned) *bytesReturned = 0;
  return true;
}

}  // namespace
}  // namespace winapi

BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                            DWORD outBufferSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
  auto device = winapi::LookupHandleAs<winapi::DeviceObject>(handle);
  if (!device) return FALSE;
  if (overlapped) return winapi::Fail(ERROR_NOT_SUPPORTED);
  switch (ioControlCode) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
      return winapi::PassThrough(*device, inBuffer, inBufferSize, outBuffer, outBufferSize, bytesReturned);
    case IOCTL_STORAGE_MCN_CONTROL:
      return winapi::MediaChangeControl(*device, inBuffer, inBufferSize, bytesReturned);
    default:
      return winapi::Fail(ERROR_INVALID_FUNCTION);
  }
}
