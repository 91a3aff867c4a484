// The firmware image and its identity block.
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "FwIdentBlock.h"
#include "MovarekMain.h"

namespace {

constexpr long kBlockSize = sizeof(FwIdentBlock);
constexpr long kRelocatedBlockDistance = 65584;  // 64 KiB before the last 48 bytes
constexpr long kBootImageSize = 65536;
constexpr uint8_t kOemCheckOn = 4;

const TextSet kRefused = {u"파일 열기 실패 !!\n", u"打開檔案失敗 (沒有更新檔案)", u"打开文档失败(没有更新文档)",
                          u"File Open Fail (No Flash File) !!\n"};
const TextSet kReady = {u"준비", u"已準備完成", u"准备完成", u"Ready"};
const TextSet kNotOpen = {u"선택된 파일이 없습니다.", u"檔案無法打開", u"文档无法打开", u"Not Open"};

bool ReadAt(FILE* file, long offset, FwIdentBlock& block) {
  return offset >= 0 && fseek(file, offset, SEEK_SET) == 0 && fread(&block, sizeof block, 1, file) == 1;
}

bool CopyAt(const std::vector<uint8_t>& image, long offset, FwIdentBlock& block) {
  if (offset < 0 || static_cast<size_t>(offset) + sizeof block > image.size()) return false;
  std::memcpy(&block, image.data() + offset, sizeof block);
  return true;
}

// Last 48 bytes that begin with 0xFF send the reader 64 KiB further back.
bool IsRelocated(const FwIdentBlock& block) { return static_cast<uint8_t>(block.Vendor[0]) == 0xFF; }

// The identity block of an image of the given size, found where the image
// keeps it; false when the image is too short to hold one.
template <class ReadBlockAt>
bool FindIdentityBlock(long size, ReadBlockAt readAt, FwIdentBlock& block) {
  if (size < kBlockSize || !readAt(size - kBlockSize, block)) return false;
  if (IsRelocated(block)) readAt(size - kRelocatedBlockDistance, block);
  return true;
}

// The whole image as it was judged, or none when the file no longer has the
// size and the identity block that the judgement read.
std::shared_ptr<const std::vector<uint8_t>> CopyAsJudged(FILE* file, long size, const FwIdentBlock& judged) {
  auto image = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
  FwIdentBlock block;
  bool same = fseek(file, 0, SEEK_SET) == 0 && fread(image->data(), 1, image->size(), file) == image->size() &&
              fgetc(file) == EOF &&
              FindIdentityBlock(size, [&](long at, FwIdentBlock& b) { return CopyAt(*image, at, b); }, block) &&
              std::memcmp(&block, &judged, sizeof block) == 0;
  return same ? image : nullptr;
}

void TakeIdentity(const FwIdentBlock& block, DriveIdent& ident) {
  std::memcpy(ident.Model, block.Vendor, sizeof block.Vendor);
  std::memcpy(ident.Model + sizeof block.Vendor, block.Product, sizeof block.Product);
  std::memcpy(ident.Revision, block.Revision, sizeof block.Revision);
  for (size_t i = 0; i < sizeof block.OemCode; ++i) {
    ident.OemCode[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(block.OemCode[i])));
  }
  std::memcpy(ident.FcCode, block.FcCode, sizeof block.FcCode);
}

}  // namespace

uint8_t LastChunkKB(int32_t fileSize, int32_t blockKB, int32_t cmdCount) {
  return static_cast<uint8_t>(fileSize / 1024 - (cmdCount - 1) * blockKB);
}

int32_t TMainForm::LoadFirmwareFile(UnicodeString path) {
  FwImage.reset();
  FILE* file = fopen(AnsiString(path).c_str(), "rb");
  if (!file) {
    FwFileSize = 0;
    return 0;
  }
  fseek(file, 0, SEEK_END);
  long size = ftell(file);
  FwFileSize = static_cast<int32_t>(size);
  WriteLog("P2");

  FwIdentBlock block;
  const uint32_t imageBits = OPT_BOOT_IMAGE | OPT_FC_IMAGE | OPT_OEM_CHECK;
  Flags &= ~imageBits;
  auto readFile = [&](long at, FwIdentBlock& b) { return ReadAt(file, at, b); };
  if (size > INT32_MAX || !FindIdentityBlock(size, readFile, block)) {
    // No identity block: nothing of an earlier image may pass for this one's.
    std::memset(&FwIdent, 0, sizeof FwIdent);
    BlockKB = CmdCount = 0;
    FwFileSize = 0;
    AutorunMode = 0;
    fclose(file);
    ShowLocalizedMessage(kRefused);
    return 0;
  }
  if (size == kBootImageSize) Flags |= OPT_BOOT_IMAGE;
  TakeIdentity(block, FwIdent);
  if (std::memcmp(block.FcMarker, "FC", sizeof block.FcMarker) == 0) Flags |= OPT_FC_IMAGE;
  if (block.OemCheck == kOemCheckOn) Flags |= OPT_OEM_CHECK;
  BlockKB = block.BlockKB;
  CmdCount = block.CmdCount;

  uint8_t last = LastChunkKB(FwFileSize, BlockKB, CmdCount);
  if ((Flags & OPT_BOOT_IMAGE) || BlockKB * 1024 * (CmdCount - 1) + last * 1024 == FwFileSize) {
    // What is sent is what was judged: a file changed while it was judged
    // counts as one that cannot be opened.
    FwImage = CopyAsJudged(file, size, block);
    fclose(file);
    if (!FwImage) FwFileSize = 0;
    return FwImage ? 1 : 0;
  }
  FwFileSize = 0;
  AutorunMode = 0;
  WriteLog(AnsiString().sprintf("%ub %dKb %dCmd", static_cast<unsigned>(BlockKB * 1024), last, CmdCount));
  fclose(file);
  ShowLocalizedMessage(kRefused);
  return 0;
}

void TMainForm::ShowDriveVersions(uint8_t drive) {
  UnicodeString current = FixedText(Drives[drive].Revision, 4);
  UnicodeString image = FixedText(FwIdent.Revision, 4);
  UnicodeString file = UnicodeString().sprintf(u"%s (%d K)", ExtractFileName(FwFileName).UpperCase().c_str(),
                                               FwFileSize / 1024);
  SetLocalizedText(TT_CURRENT_VERSION, current, current, current, current);
  SetLocalizedText(TT_NEW_VERSION, image, image, image, image);
  SetLocalizedText(TT_FILE_INFO, file, file, file, file);
  SetLocalizedText(TT_STATUS, kReady);
}

void TMainForm::ResetFileDisplay() {
  SetLocalizedText(TT_CURRENT_VERSION, u" ", u" ", u" ", u" ");
  SetLocalizedText(TT_NEW_VERSION, u" ", u" ", u" ", u" ");
  SetLocalizedText(TT_FILE_INFO, kNotOpen);
  FwFileSize = 0;
  FwImage.reset();
}
