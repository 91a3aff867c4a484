#include "MovarekThread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MovarekMain.h"

uint8_t DownBuffer[DOWN_BUFFER_SIZE];

namespace {

constexpr uint8_t kFirstChunk = 0x00;
constexpr uint8_t kMiddleChunk = 0xFF;
constexpr uint8_t kNormalArea = 0x00;
constexpr uint8_t kBootImageArea = 0xF0;
constexpr int32_t kBootImageBlockKB = 60;
constexpr size_t kBootImageSkipped = 4096;
constexpr int kProgressSpan = 90;
constexpr int kFillStep = 5;
constexpr DWORD kFillPause = 100;

}  // namespace

TThreadDown::TThreadDown(bool CreateSuspended) : TThread(CreateSuspended) {}

TThreadDown::~TThreadDown() = default;

int TThreadDown::ItemCount() {
  int count = 0;
  Synchronize([&] { count = MainForm->ListViewDrvInfo->Items->Count; });
  return count;
}

bool TThreadDown::ItemChecked(int item) {
  bool checked = false;
  Synchronize([&] { checked = MainForm->ListViewDrvInfo->Items->Item[item]->Checked; });
  return checked;
}

int TThreadDown::ProgressPosition() {
  int position = 0;
  Synchronize([&] { position = MainForm->ProgressBar->Position; });
  return position;
}

void TThreadDown::SetProgress(int position) {
  // The bar holds no position beyond its end.
  Synchronize([&] { MainForm->ProgressBar->Position = std::min(position, MainForm->ProgressBar->Max); });
}

void TThreadDown::Status(const char16_t* korean, const char16_t* tradChinese, const char16_t* simpChinese,
                         const char16_t* english) {
  Synchronize([&] { MainForm->SetLocalizedText(TT_STATUS, korean, tradChinese, simpChinese, english); });
}

void TThreadDown::Execute() {
  FreeOnTerminate = true;
  if (!FileIsImageAsJudged()) {
    MainForm->ThreadResult = RES_FILE_OPEN_FAIL;
    return;
  }
  uint8_t status = CMD_OK;
  for (int i = 0; i < ItemCount(); ++i) {
    CurDrive = static_cast<uint8_t>(i);
    status = CMD_OK;
    readPosition_ = 0;  // every drive receives the image from its first byte
    if (!ItemChecked(i)) continue;
    MainForm->ReadDriveIdent(CurDrive);
    SetProgress(0);
    if (MainForm->DriveSelected[i] != 1) continue;
    Synchronize([&] {
      MainForm->ShowTargetText(CurDrive);
      MainForm->ShowDriveVersions(CurDrive);
    });
    UnicodeString place[4];
    place[0].sprintf(u"%d번 Drive 다운로드 진행중..", i + 1);
    place[1].sprintf(u"正更新第%d號 光碟機", i + 1);
    place[2].sprintf(u"下载到第%d光驱", i + 1);
    place[3].sprintf(u"Downloading to No.%d Drive", i + 1);
    Status(place[0].c_str(), place[1].c_str(), place[2].c_str(), place[3].c_str());

    // A chunk table that cannot be sent whole is refused before the drive
    // is prepared or switched to a download mode.
    bool bootImage = Flags & OPT_BOOT_IMAGE;
    if (!bootImage && !ChunksFitImage()) {
      status = CMD_IO_FAILED;
      break;
    }
    bool suffixDownload = ((Flags & OPT_FC_IMAGE) && !(Flags & OPT_F_SUFFIX)) || (Flags & OPT_F_NONSUFFIX);
    if (suffixDownload && AtapiLib->PrepareSuffixDownload(CurDrive) != CMD_OK) {
      MainForm->ThreadResult = RES_FLASH_CMD_FAIL;
      return;
    }
    if (Flags & OPT_BOOT_REWRITE) FwLib->ApplyDownloadMode(CurDrive, static_cast<uint16_t>(Flags));
    status = bootImage ? DownloadBootImage(CurDrive) : DownloadChunks(CurDrive);
    if (status != CMD_OK) break;
    Synchronize([&] { MainForm->InsertStatusWord(i, MainForm->StatusWord(RES_COMPLETE)); });
  }
  if (status == CMD_OK) {
    MainForm->WriteLog("COMPLETE");
    if (!(Flags & (OPT_LIVE | OPT_TEST))) Status(u"다운로드 성공", u"下載成功", u"下载成功", u"Download OK");
    RunResult = RES_NEED;
  } else {
    MainForm->WriteLog("E7");
    Status(u"다운로드 실패", u"下載失敗", u"下载失败", u"Download Fail");
    RunResult = RES_FAIL;
  }
  MainForm->ThreadResult = RunResult;
}

// The file must still be the image that was judged, byte for byte: one
// replaced since (another package's, say) is no image for these drives.
// The chunks are then taken from the judged copy, so that nothing written
// to the file during the run can reach a drive.
bool TThreadDown::FileIsImageAsJudged() {
  FILE* file = fopen(AnsiString(FwFileName).c_str(), "rb");
  if (!file) return false;
  bool same = Image != nullptr;
  size_t compared = 0;
  while (same) {
    size_t got = fread(DownBuffer, 1, sizeof DownBuffer, file);
    same = got <= Image->size() - compared && std::memcmp(DownBuffer, Image->data() + compared, got) == 0;
    compared += got;
    if (got < sizeof DownBuffer) break;
  }
  same = same && compared == Image->size() && !ferror(file);
  fclose(file);
  return same;
}

// The next piece of the image into the start of DownBuffer; false when the
// image holds no more than part of it.
bool TThreadDown::TakeChunk(size_t length) {
  if (length > sizeof DownBuffer || length > Image->size() - readPosition_) return false;
  std::memcpy(DownBuffer, Image->data() + readPosition_, length);
  readPosition_ += length;
  return true;
}

// Every chunk must fit the transfer buffer and the image must hold all of
// them; otherwise nothing is sent rather than a shortened or stale chunk.
bool TThreadDown::ChunksFitImage() const {
  if (CmdCount < 1 || BlockKB > MAX_CHUNK_KB) return false;
  int32_t lastKB = CmdCount >= 2 ? LastChunkKB(FwFileSize, BlockKB, CmdCount) : BlockKB;
  int64_t needed = (static_cast<int64_t>(CmdCount - 1) * BlockKB + lastKB) * 1024;
  return lastKB <= MAX_CHUNK_KB && needed <= FwFileSize;
}

uint8_t TThreadDown::DownloadChunks(uint8_t drive) {
  int step = kProgressSpan / CmdCount;
  uint8_t status = CMD_OK;
  for (int32_t j = 0; j < CmdCount && status == CMD_OK; ++j) {
    int32_t kb = BlockKB;
    uint8_t mode = kMiddleChunk;
    if (j == 0) {
      MainForm->WriteLog("P6");
      mode = kFirstChunk;
    } else if (j == CmdCount - 1) {
      MainForm->WriteLog("P7");
      kb = LastChunkKB(FwFileSize, BlockKB, CmdCount);
      mode = static_cast<uint8_t>(kb);
    }
    size_t length = static_cast<size_t>(kb) * 1024;
    status = TakeChunk(length)
                 ? AtapiLib->DownloadBlock(drive, DownBuffer, static_cast<int32_t>(length), mode, kNormalArea)
                 : CMD_IO_FAILED;
    SetProgress(ProgressPosition() + step);
  }
  if (status != CMD_OK) return status;
  for (int position = ProgressPosition(); position < 100; position = ProgressPosition()) {
    SetProgress(position + kFillStep);
    Pause(kFillPause);
  }
  SetProgress(100);
  return status;
}

uint8_t TThreadDown::DownloadBootImage(uint8_t drive) {
  BlockKB = kBootImageBlockKB;
  size_t length = static_cast<size_t>(BlockKB) * 1024;
  // The image's first 4 KB stay on the host; the rest goes in one command
  // whose mode byte is its KB count.
  bool read = TakeChunk(kBootImageSkipped) && TakeChunk(length);
  uint8_t status = read ? AtapiLib->DownloadBlock(drive, DownBuffer, static_cast<int32_t>(length),
                                                  static_cast<uint8_t>(BlockKB), kBootImageArea)
                        : CMD_IO_FAILED;
  MainForm->WriteLog("COMPLETE");
  return status;
}
