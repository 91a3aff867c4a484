// The download worker: writes the image into every checked and accepted
// drive, chunk by chunk.
#pragma once

#include <vcl.h>

#include <cstdint>
#include <memory>
#include <vector>

constexpr int DOWN_BUFFER_SIZE = 65536;
// A chunk's length is carried in 16 bits: 63 KB at most.
constexpr int32_t MAX_CHUNK_KB = 63;

class TThreadDown : public TThread {
 public:
  explicit TThreadDown(bool CreateSuspended);
  ~TThreadDown() override;

  uint32_t Flags;
  uint8_t CurDrive;
  UnicodeString FwFileName;
  int32_t FwFileSize;
  int32_t CmdCount;
  int32_t BlockKB;
  int32_t RunResult;
  // The image as it was judged: the only bytes that reach a drive.
  std::shared_ptr<const std::vector<uint8_t>> Image;

 protected:
  void Execute() override;

 private:
  bool FileIsImageAsJudged();
  bool TakeChunk(size_t length);
  uint8_t DownloadChunks(uint8_t drive);
  uint8_t DownloadBootImage(uint8_t drive);
  bool ChunksFitImage() const;
  int ItemCount();
  bool ItemChecked(int item);
  int ProgressPosition();
  void SetProgress(int position);
  void Status(const char16_t* korean, const char16_t* tradChinese, const char16_t* simpChinese,
              const char16_t* english);

  size_t readPosition_ = 0;  // in Image: where the next chunk starts
};

extern uint8_t DownBuffer[DOWN_BUFFER_SIZE];
