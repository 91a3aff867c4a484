// Proves WNASPI32.DLL on Windows (under Wine): loads it as the flash tool
// does and reaches the drive mapped at adapter 0, target 1.
//   aspiprobe VENDOR
// The drive must answer slowly (drivesim --slow) so that a request is seen
// pending, and report VENDOR in its INQUIRY reply. Exit status 0 when every
// check holds, 1 otherwise (each failed check is printed).
#include <windows.h>
#include <wnaspi32.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr BYTE kUntouched = 0xEE;
constexpr DWORD kPollLimitMs = 10000;

SendASPI32CommandFn sendCommand = nullptr;
GetASPI32SupportInfoFn supportInfo = nullptr;
int failures = 0;

void Check(bool holds, const char* what) {
  std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
  if (!holds) ++failures;
}

template <class Fn>
Fn ProcAs(HMODULE library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

struct Inquiry {
  SRB_ExecSCSICmd srb;
  BYTE data[36];

  Inquiry() {
    std::memset(&srb, 0, sizeof srb);
    std::memset(data, kUntouched, sizeof data);
    srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = SRB_DIR_IN;
    srb.SRB_Target = 1;
    srb.SRB_BufLen = sizeof data;
    srb.SRB_BufPointer = data;
    srb.SRB_SenseLen = SENSE_LEN;
    const BYTE cdb[6] = {0x12, 0, 0, 0, sizeof data, 0};
    srb.SRB_CDBLen = sizeof cdb;
    std::memcpy(srb.CDBByte, cdb, sizeof cdb);
  }

  BYTE Status() { return std::atomic_ref<BYTE>(srb.SRB_Status).load(std::memory_order_acquire); }

  // Polls as the tool does.
  BYTE Wait() {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollLimitMs);
    while (Status() == SS_PENDING && std::chrono::steady_clock::now() < end) Sleep(1);
    return Status();
  }

  bool Untouched() const {
    for (BYTE b : data) {
      if (b != kUntouched) return false;
    }
    return true;
  }
};

void PolledInquiry(const std::string& vendor) {
  Inquiry inquiry;
  Check(sendCommand(&inquiry.srb) == SS_PENDING, "an INQUIRY is pending at first");
  Check(inquiry.Wait() == SS_COMP, "the INQUIRY completes");
  Check(inquiry.data[0] == 0x05, "the target is a CD/DVD device");
  std::string padded = vendor + std::string(vendor.size() < 8 ? 8 - vendor.size() : 0, ' ');
  Check(std::string(reinterpret_cast<char*>(inquiry.data + 8), 8) == padded, "the vendor is the drive's");
}

void AbortedInquiry() {
  Inquiry aborted;
  Check(sendCommand(&aborted.srb) == SS_PENDING, "a second INQUIRY is pending");
  SRB_Abort abort;
  std::memset(&abort, 0, sizeof abort);
  abort.SRB_Cmd = SC_ABORT_SRB;
  abort.SRB_ToAbort = &aborted.srb;
  Check(sendCommand(&abort) == SS_COMP, "the abort is done");
  Check(aborted.Status() == SS_ABORTED, "the aborted request says so");

  // The drive answers in order: once a later request is back, the aborted
  // one's answer has come and gone.
  Inquiry later;
  sendCommand(&later.srb);
  Check(later.Wait() == SS_COMP, "a request after the abort completes");
  Check(aborted.Status() == SS_ABORTED && aborted.Untouched(), "the aborted request is left alone");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: aspiprobe VENDOR\n");
    return 2;
  }
  HMODULE library = LoadLibraryA("WNASPI32.DLL");
  sendCommand = ProcAs<SendASPI32CommandFn>(library, "SendASPI32Command");
  supportInfo = ProcAs<GetASPI32SupportInfoFn>(library, "GetASPI32SupportInfo");
  Check(library && sendCommand && supportInfo, "WNASPI32.DLL loads with both entry points");
  if (failures) return 1;

  DWORD info = supportInfo();
  std::printf("support info: 0x%04lX\n", static_cast<unsigned long>(info));
  Check(info == (SS_COMP << 8 | 1), "one host adapter");
  PolledInquiry(argv[1]);
  AbortedInquiry();
  return failures == 0 ? 0 : 1;
}
