// A simulated drive run as a child process for the length of a test, and a
// client that speaks the drive's wire protocol directly. On Linux the drive
// serves a Unix socket; on Windows TCP on the loopback only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SimProtocol.h"

class SimDrive {
 public:
  // Starts drivesim with its socket, log and firmware files in folder, named
  // after name ("e" gives e.sock, e.log, e.fw), plus the given arguments,
  // and waits until it is ready. With "--tcp", tcpPort() is the port it took;
  // on Windows the drive always takes a free port and has no socket.
  SimDrive(const std::string& folder, const std::string& name, const std::vector<std::string>& arguments = {});
  ~SimDrive();
  SimDrive(const SimDrive&) = delete;
  SimDrive& operator=(const SimDrive&) = delete;

  const std::string& socketPath() const { return socketPath_; }  // empty on Windows
  uint16_t tcpPort() const { return tcpPort_; }  // 0 when it has no TCP listener
  bool ready() const { return ready_; }
  std::vector<std::string> LogLines() const;
  std::vector<uint8_t> Firmware() const;  // empty when nothing was written

  // The exit status once the drive ended by itself, or -1 if it still runs
  // after timeoutMs.
  int WaitForExit(int timeoutMs = 10000);

 private:
  // The host's part: starting, waiting for and ending the process.
  void Launch(const std::vector<std::string>& arguments);
  void End();
  // Reads the drive's output until "ready"; false if it never comes.
  bool ReadUntilReady(const std::function<long(char*, size_t, int)>& readSome);

  std::string socketPath_;
  std::string logPath_;
  std::string firmwarePath_;
  uint16_t tcpPort_ = 0;
  std::uintptr_t process_ = 0;  // the host's process id or handle; 0 when none runs
  bool ready_ = false;
};

// A request; for Out without data, dataLength zero bytes are sent.
drivesim::Request MakeRequest(const std::vector<uint8_t>& cdb, drivesim::Direction direction, uint32_t dataLength,
                              std::vector<uint8_t> data = {});

#ifndef _WIN32
// One exchange on a connection of its own; nullopt (errno set) when the
// drive cannot be reached, hangs up or does not answer within timeoutMs.
std::optional<drivesim::Reply> SendCommand(const std::string& socketPath, const drivesim::Request& request,
                                           int timeoutMs = 10000);
#endif
// The same over TCP, to a drive's port on 127.0.0.1.
std::optional<drivesim::Reply> SendCommandOverTcp(uint16_t port, const drivesim::Request& request,
                                                  int timeoutMs = 10000);
