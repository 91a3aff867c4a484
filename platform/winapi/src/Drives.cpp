/*
 * Opens CD/DVD drives by letter and tells GetDriveTypeA what a letter stands for. CdromTarget maps
 * the letter to a socket or a device node, which decides the kind of DeviceObject that OpenDevice
 * registers as a handle. That object owns its descriptor and its hold on media polling, and gives
 * up both when destroyed.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Device.h"
#include "SimProtocol.h"

namespace winapi {

DeviceObject::~DeviceObject() {
  if (!pollingControl_.empty()) ReleaseMediaPolling(pollingControl_);
  if (fd_ >= 0) close(fd_);
}

bool DeviceObject::KeepMediaPollingOff(bool off) {
  // A repeated request must not take a second hold, since the handle releases only one.
  if (off == !pollingControl_.empty()) return true;  // already so
  if (!off) {
    ReleaseMediaPolling(pollingControl_);
    pollingControl_.clear();
    return true;
  }
  auto control = MediaPollingControl(target_);
  if (!control || !HoldMediaPollingOff(*control)) {
    SetLastErrorFromErrno();
    return false;
  }
  // Stored only once the hold has succeeded, so the destructor cannot release one that was never
  // taken.
  pollingControl_ = *control;
  return true;
}

void DeviceObject::Break() {
  // Shuts the stream down but leaves the descriptor open until the destructor, so its number
  // cannot be reused while this object still refers to it.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

HANDLE OpenDevice(char letter, DWORD desiredAccess) {
  auto target = CdromTarget(letter);
  if (!target) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool forCommands = (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) != 0;
  if (drivesim::IsSocket(*target)) {
    int fd = forCommands ? drivesim::ConnectToDrive(*target) : -1;
    if (forCommands && fd < 0) {
      SetLastErrorFromErrno();
      return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(std::make_unique<DeviceObject>(DeviceObject::Kind::Simulated, *target, fd));
  }
  // A device node is always opened, so that a missing drive fails here as on Windows.
  int fd = open(target->c_str(), (forCommands ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (!forCommands) {
    // The open only proved that the drive is there; with -1 in its place, PassThrough refuses
    // commands on this handle.
    close(fd);
    fd = -1;
  }
  return RegisterHandle(std::make_unique<DeviceObject>(DeviceObject::Kind::DeviceNode, *target, fd));
}

}  // namespace winapi

UINT WINAPI GetDriveTypeA(LPCSTR rootPathName) {
  std::string root = rootPathName ? rootPathName : "C:\\";
  bool wellFormed = root.size() >= 2 && root[1] == ':' && (root.size() == 2 || root.substr(2) == "\\" || root.substr(2) == "/");
  // Setting bit 0x20 lowers the case: 'D' (0x44) becomes 'd' (0x64). A malformed path gives 0,
  // which fails the range check below.
  char letter = wellFormed ? static_cast<char>(root[0] | 0x20) : 0;
  if (letter < 'a' || letter > 'z') return DRIVE_NO_ROOT_DIR;
  // Asked before the rule for C:, so a CD drive mapped to that letter is still reported as one.
  if (winapi::CdromTarget(letter)) return DRIVE_CDROM;
  return letter == 'c' ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}
