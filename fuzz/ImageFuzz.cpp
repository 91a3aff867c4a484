// The image loader and the download worker on an image given as bytes: the
// worker writes it to a recording drive, which checks what it is sent.
// The first byte also picks a chunk that the drive fails (or none).
#include <algorithm>
#include <memory>

#include "FuzzMainForm.h"
#include "MovarekThread.h"
#include "RecordingDrive.h"
#include "Require.h"
#include "wnaspi32.h"

namespace {

constexpr int kBootImageOffset = 4096;  // what stays on the host
constexpr uint8_t kFirstChunk = 0x00;
constexpr uint8_t kMiddleChunk = 0xFF;

// Runs the worker's body on this thread; Synchronize then calls at once.
class InlineWorker : public TThreadDown {
 public:
  InlineWorker() : TThreadDown(true) {}
  void Run() { Execute(); }
};

std::unique_ptr<InlineWorker> WorkerFor(const TMainForm& form) {
  auto worker = std::make_unique<InlineWorker>();
  worker->Flags = form.Flags;
  worker->FwFileName = form.FwFileName;
  worker->FwFileSize = form.FwFileSize;
  worker->Image = form.FwImage;
  worker->CmdCount = form.CmdCount;
  worker->BlockKB = form.BlockKB;
  return worker;
}

void ListOneAcceptedDrive(TMainForm& form) {
  form.ListViewDrvInfo->Items->Clear();
  form.AddDriveRow("QV", "1.00");
  form.ListViewDrvInfo->Items->Item[0]->Checked = true;
  form.DriveSelected[0] = 1;
}

// What was sent: whole chunks of the image in file order, none beyond the
// transfer buffer, none after a failed one, each with its mode byte.
void CheckChunks(const std::vector<SentCommand>& sent, const uint8_t* image, size_t size, bool bootImage,
                 int32_t cmdCount, int32_t result) {
  size_t offset = bootImage ? kBootImageOffset : 0;
  size_t limit = bootImage ? DOWN_BUFFER_SIZE : MAX_CHUNK_KB * 1024;
  int chunk = 0;
  bool failed = false;
  for (const SentCommand& command : sent) {
    if (!IsDownloadChunk(command.cdb)) continue;
    Require(!failed, "no chunk after a failed one");
    // A chunk table may ask for an empty chunk (a KB count of 0): it is sent as such.
    Require(command.data.size() <= limit && command.data.size() % 1024 == 0,
            "a chunk is whole kilobytes within the transfer buffer");
    Require(offset + command.data.size() <= size, "no chunk reaches past the image");
    Require(std::equal(command.data.begin(), command.data.end(), image + offset),
            "chunks carry the image in file order");
    if (!bootImage) {
      bool last = chunk == cmdCount - 1 && chunk > 0;
      uint8_t mode = chunk == 0 ? kFirstChunk : last ? static_cast<uint8_t>(command.data.size() / 1024) : kMiddleChunk;
      Require(command.cdb[5] == mode, "each chunk has its mode byte");
    }
    offset += command.data.size();
    failed = command.status != SS_COMP;
    ++chunk;
  }
  Require(!bootImage || chunk <= 1, "a boot image goes in one command");
  Require(chunk <= (bootImage ? 1 : cmdCount), "no more chunks than the table holds");
  if (failed) Require(result == RES_FAIL, "a failed chunk fails the download");
  if (result == RES_NEED) Require(chunk == (bootImage ? 1 : cmdCount), "a download reported done sent every chunk");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMainForm& form = FuzzMainForm();
  ForgetShownForms();
  WriteScratchFile("IMAGE.BIN", data, size);
  RecordingDrive& drive = RecordingDrive::Install();
  drive.Reset(nullptr, 0);
  form.FwFileName = "C:\\IMAGE.BIN";
  if (form.LoadFirmwareFile(form.FwFileName) != 1) return 0;
  Require(form.FwFileSize >= 0 && static_cast<size_t>(form.FwFileSize) == size, "an accepted image has its own size");
  drive.FailChunk(size ? data[0] % 5 - 1 : -1);
  ListOneAcceptedDrive(form);
  std::unique_ptr<InlineWorker> worker = WorkerFor(form);
  form.ThreadResult = RES_NONE;
  worker->Run();
  CheckChunks(drive.sent, data, size, form.Flags & OPT_BOOT_IMAGE, form.CmdCount, form.ThreadResult);
  return 0;
}
