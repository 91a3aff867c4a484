#include "DevIo.h"

#include <ntddscsi.h>
#include <winioctl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

SendASPI32CommandFn SendASPI32Command = nullptr;
GetASPI32SupportInfoFn GetASPI32SupportInfo = nullptr;
DWORD AspiPollLimitMs = 65000;  // the pass-through path gives a command 60 s
BOOL(WINAPI* DriveControl)(HANDLE, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) = DeviceIoControl;

namespace {

constexpr ULONG kSenseRoom = 24;
constexpr ULONG kTimeOutSeconds = 60;
constexpr BYTE kAspiSenseLength = 14;
constexpr DWORD kAbortGraceMs = 5000;
// Most requests end within this: polled without sleeping until then, as a
// 1 ms sleep is most of a fast command's time.
constexpr auto kAspiYieldPolling = std::chrono::milliseconds(2);

// What the driver reads: the Linux layer's headers and MinGW-w64's must
// give the same codes and layout (44 bytes is the 32-bit size).
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(IOCTL_STORAGE_MCN_CONTROL == 0x2D0944);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == (sizeof(void*) == 8 ? 56 : 44));

struct PassThroughRequest {
  SCSI_PASS_THROUGH_DIRECT sptd;
  ULONG filler;
  UCHAR sense[32];
};

// One ASPI request block; the layer may write any of its 256 bytes.
union AspiRequest {
  SRB_ExecSCSICmd srb;
  BYTE raw[256];
};
static_assert(sizeof(SRB_ExecSCSICmd) <= 256);

// Notification handles stay open until the process ends; a later
// enumeration reuses the one of each letter instead of opening another.
HANDLE notificationHandle[26] = {};

std::string DevicePath(const char* root) { return std::string("\\\\.\\") + root; }

int LetterIndex(const char* root) {
  char c = static_cast<char>(root[0] | 0x20);
  return (c >= 'a' && c <= 'z') ? c - 'a' : -1;
}

void CopySenseBytes(const BYTE* sense, uint8_t* buf) {
  if (!buf) return;
  buf[2] = sense[2];
  buf[12] = sense[12];
  buf[13] = sense[13];
}

BYTE AspiStatus(SRB_ExecSCSICmd* srb) {
  return std::atomic_ref<BYTE>(srb->SRB_Status).load(std::memory_order_acquire);
}

// Polls until the request leaves SS_PENDING or the limit passes.
bool WaitForAspi(SRB_ExecSCSICmd* srb, DWORD limitMs) {
  auto start = std::chrono::steady_clock::now();
  auto end = start + std::chrono::milliseconds(limitMs);
  while (AspiStatus(srb) == SS_PENDING) {
    auto now = std::chrono::steady_clock::now();
    if (now >= end) return false;
    if (now - start < kAspiYieldPolling) {
      std::this_thread::yield();
    } else {
      Sleep(1);
    }
  }
  return true;
}

bool AbortAspi(SRB_ExecSCSICmd* srb) {
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_HaId = srb->SRB_HaId;
  abort.SRB_ToAbort = srb;
  SendASPI32Command(&abort);
  return WaitForAspi(srb, kAbortGraceMs);
}

// An entry point under its real type; the detour through void (*)() is the
// one cast between function types that the compiler accepts as deliberate.
template <class Fn>
Fn ProcAs(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

}  // namespace

HANDLE OpenCdDrive(const char* root) {
  if (GetDriveTypeA(root) != DRIVE_CDROM) return INVALID_HANDLE_VALUE;
  return CreateFileA(DevicePath(root).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

int32_t DisableMediaChangeNotify(const char* root, int32_t value) {
  int letter = LetterIndex(root);
  if (letter < 0 || GetDriveTypeA(root) != DRIVE_CDROM) return -1;
  HANDLE& handle = notificationHandle[letter];
  if (!handle) {
    HANDLE opened = CreateFileA(DevicePath(root).c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return -1;
    handle = opened;
  }
  DWORD returned = 0;
  BOOL done = DriveControl(handle, IOCTL_STORAGE_MCN_CONTROL, &value, sizeof value, nullptr, 0, &returned, nullptr);
  return done ? 1 : -1;
}

int32_t SptdExecScsiCmd(HANDLE handle, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len, uint8_t dirOut) {
  PassThroughRequest request;
  std::memset(&request, 0, sizeof request);
  request.sptd.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
  request.sptd.PathId = 0;
  request.sptd.TargetId = 1;
  request.sptd.Lun = 0;
  request.sptd.CdbLength = cdbLen;
  request.sptd.SenseInfoLength = kSenseRoom;
  request.sptd.DataIn = dirOut ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_IN;
  request.sptd.DataTransferLength = static_cast<ULONG>(len);
  request.sptd.TimeOutValue = kTimeOutSeconds;
  request.sptd.DataBuffer = buf;
  request.sptd.SenseInfoOffset = offsetof(PassThroughRequest, sense);
  std::memcpy(request.sptd.Cdb, cdb, cdbLen);

  DWORD returned = 0;
  if (!DriveControl(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, &request, sizeof request, &request, sizeof request, &returned,
                    nullptr)) {
    return -1;
  }
  if (request.sptd.ScsiStatus == 0) return 1;
  CopySenseBytes(request.sense, buf);
  return 4;
}

int32_t AspiInit() {
  HMODULE library = LoadLibraryA("WNASPI32.DLL");
  if (!library) return 0;
  SendASPI32Command = ProcAs<SendASPI32CommandFn>(library, "SendASPI32Command");
  GetASPI32SupportInfo = ProcAs<GetASPI32SupportInfoFn>(library, "GetASPI32SupportInfo");
  if (!SendASPI32Command || !GetASPI32SupportInfo) return 0;
  DWORD info = GetASPI32SupportInfo();
  BYTE count = LOBYTE(info);
  return (count != 0 && HIBYTE(info) == SS_COMP) ? count : 0;
}

uint8_t AspiExecScsiCmd(uint8_t haId, uint8_t target, const uint8_t* cdb, uint8_t cdbLen, uint8_t* buf, int32_t len,
                        uint8_t dirOut) {
  if (!SendASPI32Command) return SS_NO_ADAPTERS;
  auto* request = new AspiRequest;
  std::memset(request, 0, sizeof *request);
  SRB_ExecSCSICmd* srb = &request->srb;
  srb->SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb->SRB_HaId = haId;
  srb->SRB_Flags = dirOut ? SRB_DIR_OUT : SRB_DIR_IN;
  srb->SRB_Target = target;
  srb->SRB_Lun = 0;
  srb->SRB_BufLen = static_cast<DWORD>(len);
  srb->SRB_BufPointer = buf;
  srb->SRB_SenseLen = kAspiSenseLength;
  srb->SRB_CDBLen = cdbLen;
  srb->SRB_PostProc = nullptr;
  std::memcpy(srb->CDBByte, cdb, cdbLen);

  SendASPI32Command(srb);
  if (!WaitForAspi(srb, AspiPollLimitMs)) {
    // A request the layer never lets go keeps its block: freeing it would
    // hand the layer memory that is no longer ours.
    if (AbortAspi(srb)) delete request;
    return SS_ABORTED;
  }
  BYTE status = AspiStatus(srb);
  if (status == SS_ERR) CopySenseBytes(srb->SenseArea, buf);
  delete request;
  return status;
}
