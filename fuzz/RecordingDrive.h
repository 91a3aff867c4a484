// One drive inside the process, reached through the system's ASPI route:
// it answers from a script of bytes and keeps every command it was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SentCommand {
  std::vector<uint8_t> cdb;
  std::vector<uint8_t> data;  // what a data-out command carried
  uint8_t status;             // the ASPI status the drive answered
};

class RecordingDrive {
 public:
  // Makes this drive the system's only one (drive index 0, ASPI route).
  static RecordingDrive& Install();

  // Each command takes one byte of the script for its status (SS_COMP,
  // SS_ERR with sense bytes, SS_ABORTED) and, for a data-in command, up to
  // its length in reply bytes. An ended script answers SS_COMP, no data.
  void Reset(const uint8_t* script, size_t size);
  // Download chunk number n (from 0) fails; -1: none fails.
  void FailChunk(int n) { failChunk_ = n; }
  // Carries out one ASPI request block and answers it at once.
  unsigned long Serve(void* request);

  std::vector<SentCommand> sent;

 private:
  uint8_t Take();

  const uint8_t* script_ = nullptr;
  size_t left_ = 0;
  int failChunk_ = -1;
  int chunks_ = 0;
};

// The vendor download command: FF 00 01.
bool IsDownloadChunk(const std::vector<uint8_t>& cdb);
