/*
 * Runs the host-independent half of a simulated drive: it waits for the child's ready line, reads
 * back its log and firmware files, and sends it single requests. The constructor sets the file
 * paths before it calls Launch, since each host's Launch passes them to the child and then calls
 * ReadUntilReady with a read function of its own. The destructor calls End, so the child does not
 * outlive the object.
 */
#include "SimDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

constexpr int kReadyTimeoutMs = 10000;

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Zero once the deadline has passed: poll would take a negative timeout as "wait for ever".
  return left > 0 ? static_cast<int>(left) : 0;
}

// One exchange on a connection of its own, closed after.
std::optional<drivesim::Reply> ExchangeOnce(drivesim::SocketHandle connection, const drivesim::Request& request,
                                            int timeoutMs) {
  if (connection == drivesim::kNoSocket) return std::nullopt;
  drivesim::Reply reply;
  bool answered = drivesim::Exchange(connection, request, reply, timeoutMs);
  // Closing the connection may change errno, so the value left by Exchange is put back for the
  // caller to read.
  int saved = errno;
  drivesim::Disconnect(connection);
  errno = saved;
  if (!answered) return std::nullopt;
  return reply;
}

}  // namespace

SimDrive::SimDrive(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments)
    : logPath_(folder + "/" + name + ".log"), firmwarePath_(folder + "/" + name + ".fw") {
#ifndef _WIN32
  socketPath_ = folder + "/" + name + ".sock";
#endif
  Launch(arguments);
  if (!ready_) ADD_FAILURE() << "drivesim " << name << " in " << folder << " did not report ready";
}

SimDrive::~SimDrive() { End(); }

bool SimDrive::ReadUntilReady(const std::function<long(char*, size_t, int)>& readSome) {
  // One deadline covers the whole wait: if the first read takes 4 s, the next one may wait 6 s at
  // most.
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(kReadyTimeoutMs);
  std::string output;
  // A read may end in the middle of the word, so the search covers everything received so far.
  while (output.find("ready\n") == std::string::npos) {
    char buffer[256];
    long n = readSome(buffer, sizeof buffer, MillisecondsLeft(end));
    if (n <= 0) {  // the drive ended before it was ready, or the time ran out
      ADD_FAILURE() << "drivesim wrote: " << output;
      return false;
    }
    output.append(buffer, static_cast<size_t>(n));
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());  // Windows ends lines with CR LF
  }
  unsigned port = 0;
  // The port is picked up only if its line came no later than the read that completed "ready";
  // otherwise tcpPort_ stays 0.
  size_t line = output.find("port ");
  if (line != std::string::npos && std::sscanf(output.c_str() + line, "port %u", &port) == 1) {
    tcpPort_ = static_cast<uint16_t>(port);
  }
  return true;
}

std::vector<std::string> SimDrive::LogLines() const {
  std::ifstream file(logPath_);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> SimDrive::Firmware() const {
  std::ifstream file(firmwarePath_, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

drivesim::Request MakeRequest(const std::vector<uint8_t>& cdb, drivesim::Direction direction, uint32_t dataLength,
                              std::vector<uint8_t> data) {
  drivesim::Request request;
  // A longer CDB is cut to the size of the request's array, so copy_n cannot run past it.
  size_t length = std::min(cdb.size(), drivesim::kMaxCdbLength);
  std::copy_n(cdb.begin(), length, request.cdb);
  request.cdbLength = static_cast<uint8_t>(length);
  request.direction = direction;
  request.dataLength = dataLength;
  if (direction == drivesim::Direction::Out) {
    request.data = data.empty() ? std::vector<uint8_t>(dataLength, 0) : std::move(data);
  }
  return request;
}

#ifndef _WIN32
std::optional<drivesim::Reply> SendCommand(const std::string& socketPath, const drivesim::Request& request,
                                           int timeoutMs) {
  return ExchangeOnce(drivesim::ConnectToDrive(socketPath), request, timeoutMs);
}
#endif

std::optional<drivesim::Reply> SendCommandOverTcp(uint16_t port, const drivesim::Request& request, int timeoutMs) {
  return ExchangeOnce(drivesim::ConnectToPort(port), request, timeoutMs);
}
