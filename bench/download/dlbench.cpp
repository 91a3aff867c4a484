// Helpers of the download benchmark (bench/download/run):
//
//   dlbench send SOCKET IMAGE BLOCK_KB
//     The baseline: sends IMAGE to a simulated drive as the flash tool's
//     chunk commands (same blocks, same lengths, each chunk read from the
//     file just before it is sent), straight through the drive's protocol
//     on one connection, with nothing else in between.
//   dlbench watch LOG CHUNKS
//     Times a download from the drive's side: follows the drive's command
//     log and reports the span from the first to the last of CHUNKS chunk
//     lines, and the bytes of the chunks after the first (those the span
//     covers). Prints "ready" once it follows the log.
//   dlbench raw BYTES CHUNK
//     Context: BYTES copied through a Unix stream socket pair in writes of
//     CHUNK bytes, read and dropped by a second thread.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SimProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double MegabytesPerSecond(double bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

int Usage() {
  std::fprintf(stderr,
               "usage: dlbench send SOCKET IMAGE BLOCK_KB\n"
               "       dlbench watch LOG CHUNKS\n"
               "       dlbench raw BYTES CHUNK\n");
  return 2;
}

int Send(const std::string& socketPath, const std::string& imagePath, int blockKB) {
  std::FILE* image = std::fopen(imagePath.c_str(), "rb");
  if (!image) {
    std::perror(imagePath.c_str());
    return 1;
  }
  std::fseek(image, 0, SEEK_END);
  long size = std::ftell(image);
  std::fseek(image, 0, SEEK_SET);
  long block = blockKB * 1024L;
  long count = (size + block - 1) / block;
  int fd = drivesim::ConnectToDrive(socketPath);
  if (fd < 0) {
    std::perror(socketPath.c_str());
    return 1;
  }
  static uint8_t buffer[65536];
  auto start = Clock::now();
  long sent = 0;
  for (long j = 0; j < count; ++j) {
    long length = j == count - 1 ? size - j * block : block;
    if (std::fread(buffer, 1, static_cast<size_t>(length), image) != static_cast<size_t>(length)) {
      std::fprintf(stderr, "dlbench: short read at chunk %ld\n", j);
      return 1;
    }
    // The tool's chunk table: mode 00 first, FF in the middle, the KB count last.
    uint8_t mode = j == 0 ? 0x00 : j == count - 1 ? static_cast<uint8_t>(length / 1024) : 0xFF;
    drivesim::Request request;
    const uint8_t cdb[12] = {0xFF, 0x00, 0x01, 0x00, 0x00, mode, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(request.cdb, cdb, sizeof cdb);
    request.cdbLength = sizeof cdb;
    request.direction = drivesim::Direction::Out;
    request.dataLength = static_cast<uint32_t>(length);
    request.data.assign(buffer, buffer + length);
    drivesim::Reply reply;
    if (!drivesim::Exchange(fd, request, reply, 10000) || reply.scsiStatus != drivesim::kStatusGood) {
      std::fprintf(stderr, "dlbench: chunk %ld failed\n", j);
      return 1;
    }
    sent += length;
  }
  double seconds = Seconds(start, Clock::now());
  close(fd);
  std::fclose(image);
  std::printf("sent %ld chunks, %ld bytes in %.4f s: %.1f MB/s\n", count, sent, seconds,
              MegabytesPerSecond(static_cast<double>(sent), seconds));
  return 0;
}

int Watch(const std::string& logPath, long chunks) {
  int notify = inotify_init1(IN_CLOEXEC);
  if (notify < 0 || inotify_add_watch(notify, logPath.c_str(), IN_MODIFY) < 0) {
    std::perror(logPath.c_str());
    return 1;
  }
  std::ifstream log(logPath);
  std::printf("ready\n");
  std::fflush(stdout);
  std::string pending;
  long seen = 0;
  double bytesAfterFirst = 0;
  Clock::time_point first, last;
  auto deadline = Clock::now() + std::chrono::minutes(5);
  while (seen < chunks) {
    // Everything the log holds now, then wait for more.
    char data[65536];
    for (;;) {
      log.read(data, sizeof data);
      std::streamsize n = log.gcount();
      if (n <= 0) break;
      pending.append(data, static_cast<size_t>(n));
    }
    log.clear();
    auto now = Clock::now();
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("FF 00 01 ", 0) != 0) continue;
      std::istringstream words(line);
      std::string word;
      for (int k = 0; k < 14 && words >> word; ++k) {
      }  // the 14th word is the data length
      ++seen;
      if (seen == 1) {
        first = now;
      } else {
        bytesAfterFirst += std::atof(word.c_str());
      }
      if (seen == chunks) last = now;
    }
    if (seen >= chunks) break;
    if (now > deadline) {
      std::fprintf(stderr, "dlbench: only %ld of %ld chunks logged\n", seen, chunks);
      return 1;
    }
    pollfd wait{notify, POLLIN, 0};
    if (poll(&wait, 1, 1000) > 0) {
      char events[4096];
      if (read(notify, events, sizeof events) < 0) return 1;
    }
  }
  double seconds = Seconds(first, last);
  std::printf("span %.4f s over %ld chunks after the first, %.0f bytes: %.1f MB/s\n", seconds, chunks - 1,
              bytesAfterFirst, MegabytesPerSecond(bytesAfterFirst, seconds));
  return 0;
}

int Raw(long bytes, long chunk) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 1;
  std::thread reader([&] {
    std::vector<char> sink(65536);
    while (read(pair[1], sink.data(), sink.size()) > 0) {
    }
  });
  std::vector<char> data(static_cast<size_t>(chunk), 'x');
  auto start = Clock::now();
  for (long left = bytes; left > 0;) {
    long n = std::min(left, chunk);
    for (long off = 0; off < n;) {
      ssize_t w = write(pair[0], data.data() + off, static_cast<size_t>(n - off));
      if (w <= 0) return 1;
      off += w;
    }
    left -= n;
  }
  close(pair[0]);
  reader.join();
  double seconds = Seconds(start, Clock::now());
  close(pair[1]);
  std::printf("copied %ld bytes in %.4f s: %.1f MB/s\n", bytes, seconds,
              MegabytesPerSecond(static_cast<double>(bytes), seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 4) return Usage();
  std::string command = argv[1];
  if (command == "send" && argc == 5) return Send(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "watch" && argc == 4) return Watch(argv[2], std::atol(argv[3]));
  if (command == "raw" && argc == 4) return Raw(std::atol(argv[2]), std::atol(argv[3]));
  return Usage();
}
