/*
 * Stands in for the ASPI driver: Install routes requests to one static drive, and Serve answers
 * each from the script and records it in sent. Script bytes are used up in order, so the same
 * input gives the same replies.
 */
#include "RecordingDrive.h"

#include <algorithm>
#include <cstring>

#include "Atapilib.h"
#include "DevIo.h"
#include "wnaspi32.h"

namespace {

RecordingDrive drive;
constexpr uint8_t kStatuses[] = {SS_COMP, SS_COMP, SS_ERR, SS_ABORTED};

}  // namespace

RecordingDrive& RecordingDrive::Install() {
  SendASPI32Command = [](LPVOID srb) -> DWORD { return drive.Serve(srb); };
  UseSptd = 0;
  DriveCount = 1;
  AspiHaId[0] = 0;
  AspiTarget[0] = 0;
  return drive;
}

void RecordingDrive::Reset(const uint8_t* script, size_t size) {
  // The script is not copied, so the caller's bytes must outlive the commands served from it.
  script_ = script;
  left_ = size;
  // Clears an earlier FailChunk, which therefore has to be called after Reset.
  failChunk_ = -1;
  chunks_ = 0;
  sent.clear();
}

uint8_t RecordingDrive::Take() {
  if (left_ == 0) return 0;
  --left_;
  return *script_++;
}

unsigned long RecordingDrive::Serve(void* request) {
  auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
  SentCommand command;
  command.cdb.assign(srb->CDBByte, srb->CDBByte + srb->SRB_CDBLen);
  bool out = srb->SRB_Flags & SRB_DIR_OUT;
  if (out) command.data.assign(srb->SRB_BufPointer, srb->SRB_BufPointer + srb->SRB_BufLen);
  // One script byte picks the status by its remainder: 6 % 4 = 2 gives SS_ERR.
  uint8_t status = left_ ? kStatuses[Take() % sizeof kStatuses] : SS_COMP;
  // The count rises only for download chunks, whatever their status; it starts at 0, so -1 matches
  // none.
  if (IsDownloadChunk(command.cdb) && chunks_++ == failChunk_) status = SS_ERR;
  if (status == SS_ERR) {
    for (BYTE& b : srb->SenseArea) b = Take();
  } else if (!out && status == SS_COMP && left_ > 0) {
    // The reply is cut to the shorter of buffer and script; the rest of the buffer stays as the
    // caller left it.
    size_t n = std::min<size_t>(srb->SRB_BufLen, left_);
    std::memcpy(srb->SRB_BufPointer, script_, n);
    script_ += n;
    left_ -= n;
  }
  command.status = status;
  sent.push_back(std::move(command));
  srb->SRB_Status = status;
  return status;
}

bool IsDownloadChunk(const std::vector<uint8_t>& cdb) {
  return cdb.size() >= 3 && cdb[0] == 0xFF && cdb[1] == 0x00 && cdb[2] == 0x01;
}
