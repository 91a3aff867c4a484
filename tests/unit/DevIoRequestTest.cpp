// The request blocks that the drive layer hands to the platform: this test
// stands in for the pass-through control call and for the ASPI layer, so
// that every field can be read back.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h: MinGW's header is not self-contained
#include <ntddscsi.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Atapilib.h"
#include "DevIo.h"

namespace {

// Replaces the two exits of the drive layer, the DriveControl and SendASPI32Command pointers, with
// functions that record each request, so no device is needed. On the pass-through side
// RecordControlCall saves the request in lastCall and answers from preset globals. On the ASPI
// side FakeAspi::Send saves the block, and a worker thread writes the final status while the code
// under test polls for it. Tests set the answers first, send, then compare the saved block field
// by field. This state is shared between tests, so the fixtures reset the answers, and a worker
// must be joined before another request starts one.
struct ControlCall {
  DWORD code = 0;
  std::vector<uint8_t> block;  // the request as it was handed over
  DWORD inSize = 0;
  DWORD outSize = 0;
  bool sameBuffer = false;
};

// Keeps its content from one test to the next; a test that expects no call has to clear it first.
ControlCall lastCall;
BOOL controlResult = TRUE;
UCHAR scsiStatusToReturn = 0;
uint8_t senseToReturn[24] = {};

// Stands in for the driver's control call.
BOOL WINAPI RecordControlCall(HANDLE, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                            LPOVERLAPPED) {
  auto* bytes = static_cast<uint8_t*>(in);
  // Copied before the answer is written, so the block shows the request as sent and remains
  // readable after the caller's memory is gone.
  lastCall = {code, std::vector<uint8_t>(bytes, bytes + inSize), inSize, outSize, in == out};
  // A failed call leaves status and sense unwritten.
  if (!controlResult) return FALSE;
  auto* request = static_cast<SCSI_PASS_THROUGH_DIRECT*>(in);
  request->ScsiStatus = scsiStatusToReturn;
  // The sense area is found by its offset from the start of the block. The requested length must
  // not exceed the 24 bytes of senseToReturn.
  std::memcpy(bytes + request->SenseInfoOffset, senseToReturn, request->SenseInfoLength);
  if (returned) *returned = outSize;
  return TRUE;
}

// Needs a recorded call, since the block is empty before that; the next call replaces what the
// reference points to.
const SCSI_PASS_THROUGH_DIRECT& SentRequest() {
  return *reinterpret_cast<const SCSI_PASS_THROUGH_DIRECT*>(lastCall.block.data());
}

// Fills the drive table by hand instead of searching, so that index 0 is valid and leads to the
// recording function.
class PassThroughRequest : public testing::Test {
 protected:
  void SetUp() override {
    controlResult = TRUE;
    DriveControl = RecordControlCall;
    scsiStatusToReturn = 0;
    std::memset(senseToReturn, 0, sizeof senseToReturn);
    UseSptd = 1;
    DriveCount = 1;
    DriveHandle[0] = fakeHandle;
  }
  void TearDown() override {
    DriveControl = DeviceIoControl;
    // The fake value was never opened as a handle, so it must not stay in the table for later
    // code.
    DriveHandle[0] = nullptr;
    DriveCount = 0;
  }
  HANDLE fakeHandle = reinterpret_cast<HANDLE>(0x1234);
};

TEST_F(PassThroughRequest, FieldsFollowTheCommand) {
  // A command without data is still marked as a read, with length 0.
  struct {
    const char* name;
    int32_t length;
    uint8_t dirOut;
    UCHAR dataIn;
  } cases[] = {{"read", 96, 0, SCSI_IOCTL_DATA_IN}, {"write", 64512, 1, SCSI_IOCTL_DATA_OUT}, {"no data", 0, 0, SCSI_IOCTL_DATA_IN}};
  static uint8_t buffer[65536];
  const uint8_t cdb[12] = {0xFF, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (const auto& c : cases) {
    ASSERT_EQ(SptdExecScsiCmd(fakeHandle, cdb, 12, buffer, c.length, c.dirOut), 1) << c.name;
    const auto& sent = SentRequest();
    EXPECT_EQ(lastCall.code, static_cast<DWORD>(IOCTL_SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(sent.Length, sizeof(SCSI_PASS_THROUGH_DIRECT));
    EXPECT_EQ(sent.PathId, 0);
    EXPECT_EQ(sent.TargetId, 1);
    EXPECT_EQ(sent.Lun, 0);
    EXPECT_EQ(sent.CdbLength, 12);
    EXPECT_EQ(sent.SenseInfoLength, 24);
    EXPECT_EQ(sent.DataIn, c.dataIn) << c.name;
    EXPECT_EQ(sent.DataTransferLength, static_cast<ULONG>(c.length)) << c.name;
    EXPECT_EQ(sent.TimeOutValue, 60u);
    EXPECT_EQ(sent.DataBuffer, buffer);
    EXPECT_EQ(0, std::memcmp(sent.Cdb, cdb, 12));
    // The command field has room for 16 bytes; those after the 12 used must be zero.
    for (size_t i = 12; i < sizeof sent.Cdb; ++i) EXPECT_EQ(sent.Cdb[i], 0);
    // The sense area follows the structure and one filler word; the block
    // goes in and comes back in the same memory.
    EXPECT_EQ(sent.SenseInfoOffset, sizeof(SCSI_PASS_THROUGH_DIRECT) + sizeof(ULONG));
    EXPECT_EQ(lastCall.inSize, lastCall.outSize);
    EXPECT_GE(lastCall.inSize, sent.SenseInfoOffset + 24);
    EXPECT_TRUE(lastCall.sameBuffer);
    // With 4-byte pointers the numbers are fixed: 44 bytes of structure plus a 4-byte filler put
    // the sense area at 48. Its 24 bytes end at 72, inside the 80-byte block.
    if (sizeof(void*) == 4) {
      EXPECT_EQ(sizeof(SCSI_PASS_THROUGH_DIRECT), 44u);
      EXPECT_EQ(sent.SenseInfoOffset, 48u);
      EXPECT_EQ(lastCall.inSize, 80u);
    }
  }
}

TEST_F(PassThroughRequest, CheckConditionCopiesThreeSenseBytesWhateverTheLength) {
  scsiStatusToReturn = 0x02;
  senseToReturn[2] = 0x05;
  senseToReturn[12] = 0x24;
  senseToReturn[13] = 0x01;
  senseToReturn[3] = 0x77;  // not copied
  uint8_t buffer[512];
  std::memset(buffer, 0xAA, sizeof buffer);
  const uint8_t cdb[6] = {0x1B, 0, 0, 0, 0x02, 0};
  // The data length is 0, yet bytes 2, 12 and 13 are written. A caller therefore has to pass a
  // buffer of at least 14 bytes even for a command without data.
  EXPECT_EQ(SptdExecScsiCmd(fakeHandle, cdb, 6, buffer, 0, 0), 4);
  EXPECT_EQ(buffer[2], 0x05);
  EXPECT_EQ(buffer[12], 0x24);
  EXPECT_EQ(buffer[13], 0x01);
  for (int i : {0, 1, 3, 11, 14, 511}) EXPECT_EQ(buffer[i], 0xAA) << i;
}

TEST_F(PassThroughRequest, AnyStatusOtherThanGoodIsACheckCondition) {
  uint8_t buffer[512] = {};
  const uint8_t cdb[6] = {};
  // Besides check condition (0x02) these are busy, reservation conflict and task set full. Callers
  // get the same code for all of them.
  for (UCHAR status : {0x02, 0x08, 0x18, 0x28}) {
    scsiStatusToReturn = status;
    EXPECT_EQ(AtapiLib->ExecCmd(0, cdb, 6, buffer, 0, 0), CMD_CHECK_CONDITION) << int(status);
  }
}

TEST_F(PassThroughRequest, FailedControlCallIsIoFailed) {
  controlResult = FALSE;
  uint8_t buffer[512] = {};
  const uint8_t cdb[6] = {};
  // The low-level function reports -1, which ExecCmd turns into CMD_IO_FAILED.
  EXPECT_EQ(SptdExecScsiCmd(fakeHandle, cdb, 6, buffer, 0, 0), -1);
  EXPECT_EQ(AtapiLib->ExecCmd(0, cdb, 6, buffer, 0, 0), CMD_IO_FAILED);
}

TEST_F(PassThroughRequest, IndexBeyondTheEnumerationSendsNothing) {
  lastCall = {};
  uint8_t buffer[512] = {};
  const uint8_t cdb[6] = {};
  // One drive is enumerated, so 1 is the first index out of range. The code field staying 0 proves
  // that no call was made.
  EXPECT_EQ(AtapiLib->ExecCmd(1, cdb, 6, buffer, 0, 0), CMD_IO_FAILED);
  EXPECT_EQ(AtapiLib->ExecCmd(200, cdb, 6, buffer, 0, 0), CMD_IO_FAILED);
  EXPECT_EQ(lastCall.code, 0u);
}

// A stand-in ASPI layer: completes requests on a thread of its own after a
// delay, or never, and answers aborts.
struct FakeAspi {
  static inline std::vector<uint8_t> lastBlock;
  static inline int completeAfterMs = 0;  // negative: never
  static inline BYTE finalStatus = SS_COMP;
  static inline uint8_t sense[SENSE_LEN] = {};
  static inline std::atomic<int> aborts{0};
  // Must be joined before the next request: assigning to a std::thread that is still joinable ends
  // the program.
  static inline std::thread worker;

  static DWORD Send(LPVOID block) {
    auto* srb = static_cast<SRB_ExecSCSICmd*>(block);
    // Aborts are answered before anything is recorded, so lastBlock keeps the request that was
    // aborted.
    if (srb->SRB_Cmd == SC_ABORT_SRB) {
      ++aborts;
      auto* target = static_cast<SRB_ExecSCSICmd*>(static_cast<SRB_Abort*>(block)->SRB_ToAbort);
      // The polling code watches the status of the original request, not that of the abort block.
      std::atomic_ref<BYTE>(target->SRB_Status).store(SS_ABORTED, std::memory_order_release);
      return SS_COMP;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    // Reads 256 bytes whatever the structure's size, so the sender must provide an area that
    // large.
    lastBlock.assign(bytes, bytes + 256);
    if (completeAfterMs < 0) return SS_PENDING;
    // Holds only a pointer to the request, which must stay alive until the status has been stored.
    worker = std::thread([srb] {
      std::this_thread::sleep_for(std::chrono::milliseconds(completeAfterMs));
      std::memcpy(srb->SenseArea, sense, sizeof sense);
      // Stored last and with release order, so a poller that sees the final status through an
      // acquire load also sees the sense bytes.
      std::atomic_ref<BYTE>(srb->SRB_Status).store(finalStatus, std::memory_order_release);
    });
    return SS_PENDING;
  }
};

class AspiRequest : public testing::Test {
 protected:
  void SetUp() override {
    SendASPI32Command = &FakeAspi::Send;
    FakeAspi::completeAfterMs = 20;
    FakeAspi::finalStatus = SS_COMP;
    FakeAspi::aborts = 0;
    std::memset(FakeAspi::sense, 0, sizeof FakeAspi::sense);
  }
  void TearDown() override {
    // A request that never completes starts no worker, hence the check.
    if (FakeAspi::worker.joinable()) FakeAspi::worker.join();
    SendASPI32Command = nullptr;
    // One test shortens the limit, and that must not carry over to the others.
    AspiPollLimitMs = 65000;
  }
  const SRB_ExecSCSICmd& Sent() { return *reinterpret_cast<const SRB_ExecSCSICmd*>(FakeAspi::lastBlock.data()); }
};

TEST_F(AspiRequest, FieldsFollowTheCommandAndThePollEnds) {
  // The layer completes at once, while the poll still yields, and after it sleeps.
  struct {
    const char* name;
    int32_t length;
    uint8_t dirOut;
    BYTE flags;
    int completeAfterMs;
  } cases[] = {{"read", 36, 0, SRB_DIR_IN, 0},
               {"write", 1024, 1, SRB_DIR_OUT, 1},
               {"no data", 0, 0, SRB_DIR_IN, 20}};
  static uint8_t buffer[1024];
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
  for (const auto& c : cases) {
    FakeAspi::completeAfterMs = c.completeAfterMs;
    EXPECT_EQ(AspiExecScsiCmd(2, 5, cdb, 6, buffer, c.length, c.dirOut), SS_COMP) << c.name;
    // Frees the worker for the next case. The saved block needs no waiting, as Send filled it on
    // the calling thread.
    FakeAspi::worker.join();
    const auto& srb = Sent();
    EXPECT_EQ(srb.SRB_Cmd, SC_EXEC_SCSI_CMD);
    EXPECT_EQ(srb.SRB_HaId, 2);
    EXPECT_EQ(srb.SRB_Flags, c.flags) << c.name;
    EXPECT_EQ(srb.SRB_Target, 5);
    EXPECT_EQ(srb.SRB_Lun, 0);
    // Copied out because the expectation macros take references, which cannot bind to a packed
    // field.
    DWORD bufLen = srb.SRB_BufLen;
    EXPECT_EQ(bufLen, static_cast<DWORD>(c.length)) << c.name;
    // The block is packed: read its pointers by value.
    BYTE* bufPointer = srb.SRB_BufPointer;
    LPVOID postProc = srb.SRB_PostProc;
    EXPECT_EQ(bufPointer, buffer);
    EXPECT_EQ(srb.SRB_SenseLen, SENSE_LEN);
    EXPECT_EQ(srb.SRB_CDBLen, 6);
    EXPECT_EQ(postProc, nullptr);
    EXPECT_EQ(0, std::memcmp(srb.CDBByte, cdb, 6));
    // Everything else of the 256-byte area went out cleared.
    DWORD reserved = srb.SRB_Hdr_Rsvd;
    EXPECT_EQ(reserved, 0u);
    for (BYTE b : srb.SRB_Rsvd2) EXPECT_EQ(b, 0);
    for (size_t i = sizeof(SRB_ExecSCSICmd); i < 256; ++i) EXPECT_EQ(FakeAspi::lastBlock[i], 0) << i;
  }
}

TEST_F(AspiRequest, ErrorStatusCopiesSenseAndOtherStatusesPassThrough) {
  FakeAspi::finalStatus = SS_ERR;
  FakeAspi::sense[2] = 0x04;
  FakeAspi::sense[12] = 0x44;
  FakeAspi::sense[13] = 0x02;
  uint8_t buffer[512];
  std::memset(buffer, 0xAA, sizeof buffer);
  const uint8_t cdb[6] = {};
  EXPECT_EQ(AspiExecScsiCmd(0, 0, cdb, 6, buffer, 0, 0), SS_ERR);
  EXPECT_EQ(buffer[2], 0x04);
  EXPECT_EQ(buffer[12], 0x44);
  EXPECT_EQ(buffer[13], 0x02);
  EXPECT_EQ(buffer[3], 0xAA);
  // The first request's worker has to finish before the second request starts another.
  FakeAspi::worker.join();

  FakeAspi::finalStatus = SS_NO_DEVICE;
  std::memset(buffer, 0xAA, sizeof buffer);
  // The sense bytes set above are still in place, so an untouched buffer shows that this status
  // copies none of them.
  EXPECT_EQ(AspiExecScsiCmd(0, 0, cdb, 6, buffer, 0, 0), SS_NO_DEVICE);
  EXPECT_EQ(buffer[2], 0xAA);
}

TEST_F(AspiRequest, RequestPastTheBoundIsAbortedAndNotOk) {
  FakeAspi::completeAfterMs = -1;
  // Shortened so that the poll gives up after about 50 ms on a request that never completes.
  AspiPollLimitMs = 50;
  uint8_t buffer[512] = {};
  const uint8_t cdb[6] = {};
  // This status comes from the abort, which wrote it into the pending request.
  EXPECT_EQ(AspiExecScsiCmd(0, 0, cdb, 6, buffer, 0, 0), SS_ABORTED);
  EXPECT_EQ(FakeAspi::aborts.load(), 1);
}

TEST_F(AspiRequest, DispatchUsesTheRecordedAddress) {
  UseSptd = 0;
  DriveCount = 2;
  // Only entry 1 is filled, with values that differ from each other, so a wrong index or swapped
  // fields would show in the block.
  AspiHaId[1] = 3;
  AspiTarget[1] = 6;
  uint8_t buffer[512] = {};
  EXPECT_EQ(AtapiLib->StartStopUnit(1, 2), CMD_OK);
  EXPECT_EQ(Sent().SRB_HaId, 3);
  EXPECT_EQ(Sent().SRB_Target, 6);
  FakeAspi::worker.join();
  FakeAspi::finalStatus = SS_ERR;
  // An ASPI error status reaches the caller as the same code that a check condition gives on the
  // other transport.
  EXPECT_EQ(AtapiLib->ExecCmd(1, TEST_UNIT_READY_CDB, 6, buffer, 0, 0), CMD_CHECK_CONDITION);
  // The fixture's TearDown does not cover the drive tables, so the test clears its entry itself.
  DriveCount = 0;
  AspiHaId[1] = AspiTarget[1] = 0;
}

}  // namespace
