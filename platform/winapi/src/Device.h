// An open CD/DVD drive: a device node spoken to with SG_IO, or a simulated
// drive reached over its socket.
#pragma once

#include <ntddscsi.h>
#include <scsi/sg.h>

#include "Kernel.h"

namespace winapi {

class DeviceObject : public KernelObject {
 public:
  enum class Kind { DeviceNode, Simulated };

  DeviceObject(Kind kind, std::string target, int fd) : kind_(kind), target_(std::move(target)), fd_(fd) {}
  ~DeviceObject() override;

  Kind kind() const { return kind_; }
  const std::string& target() const { return target_; }
  int fd() const { return fd_; }  // -1 when opened for its attributes only
  std::mutex& lock() { return lock_; }
  // Holds the kernel's media polling of the device node off, or lets it
  // go; false, with the last error set, when the setting cannot be read
  // or changed.
  bool KeepMediaPollingOff(bool off);
  // After a lost exchange the stream may hold a late reply: no later
  // request may read it as its own.
  void Break();

 private:
  Kind kind_;
  std::string target_;
  int fd_;
  std::mutex lock_;  // one request at a time per handle
  std::string pollingControl_;  // the polling setting this handle holds off; empty: none
};

HANDLE OpenDevice(char letter, DWORD desiredAccess);

// The kernel's media polling of a drive: the file events_poll_msecs of its
// block device under the sysfs root. Held off by any number of handles, it
// gets back the value it had when the last of them lets go, and when the
// process ends: exit, ExitProcess, SIGTERM, SIGINT or SIGHUP.
void UseSysfsRoot(const std::string& root);  // "/sys"; tests give a tree of their own
std::optional<std::string> MediaPollingControl(const std::string& deviceNode);
bool HoldMediaPollingOff(const std::string& control);  // false (errno set) when it cannot
void ReleaseMediaPolling(const std::string& control);
void RestoreMediaPolling();  // async-signal-safe

// SG_IO translation of a pass-through request; sense is where the sense
// data goes (inside the caller's request block).
void BuildSgIoHeader(SCSI_PASS_THROUGH_DIRECT& request, UCHAR* sense, sg_io_hdr_t& header);
// Copies the outcome into the request; false (with *error set) when the
// kernel reports a transport failure rather than a SCSI status.
bool ApplySgIoResult(const sg_io_hdr_t& header, SCSI_PASS_THROUGH_DIRECT& request, DWORD* error);

}  // namespace winapi
