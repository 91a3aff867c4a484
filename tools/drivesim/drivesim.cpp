// One process is one simulated ATAPI drive, served on a Unix stream socket
// and, when asked, on TCP over the loopback (for Windows programs under
// Wine). On Windows it serves TCP only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "DriveModel.h"
#include "ServerHost.h"

namespace drivesim {
namespace {

class Server {
 public:
  explicit Server(const DriveOptions& options)
      : drive_(options), socketPath_(options.socketPath), tcpPort_(options.tcpPort), slowMs_(options.slowMs) {}

  std::string Start() {
    std::string error = drive_.OpenLog();
    if (error.empty() && !socketPath_.empty()) error = serverhost::ListenOnPath(socketPath_, listener_);
    if (error.empty() && tcpPort_ >= 0) error = serverhost::ListenOnLoopback(tcpPort_, tcpListener_);
    return error;
  }

  // Each listener accepts on a thread of its own.
  void StartAccepting() {
    if (listener_ != kNoSocket) std::thread([this] { AcceptLoop(listener_, false); }).detach();
    if (tcpListener_ != kNoSocket) std::thread([this] { AcceptLoop(tcpListener_, true); }).detach();
  }

  int tcpPort() const { return tcpPort_; }

  // Taking the drive's lock first keeps a command from being cut in half.
  [[noreturn]] void Stop() {
    drive_mutex_.lock();
    End();
  }

 private:
  void AcceptLoop(SocketHandle listener, bool tcp) {
    for (;;) {
      SocketHandle connection = serverhost::Accept(listener, tcp);
      if (connection == kNoSocket) continue;
      try {
        std::thread([this, connection] { Serve(connection); }).detach();
      } catch (const std::system_error&) {
        Disconnect(connection);  // out of threads: refuse this client, keep serving the others
      }
    }
  }

  void Serve(SocketHandle connection) {
    Request request;
    while (ReadRequest(connection, request, -1)) {
      Outcome outcome = Handle(request);
      if (slowMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slowMs_));
      if (!WriteReply(connection, outcome.reply)) break;
    }
    Disconnect(connection);
  }

  Outcome Handle(const Request& request) {
    std::lock_guard<std::mutex> lock(drive_mutex_);
    Outcome outcome = drive_.Handle(request);
    if (outcome.vanish) End();  // every connection closes with the process, none gets a reply
    return outcome;
  }

  [[noreturn]] void End() {
    if (!socketPath_.empty()) std::remove(socketPath_.c_str());
    std::_Exit(0);
  }

  DriveModel drive_;
  std::mutex drive_mutex_;
  std::string socketPath_;
  int tcpPort_;
  int slowMs_;
  SocketHandle listener_ = kNoSocket;
  SocketHandle tcpListener_ = kNoSocket;
};

int Run(int argc, char** argv) {
  DriveOptions options;
  std::string error = ParseOptions(argc, argv, options);
  if (error.empty()) error = serverhost::CheckListeners(options);
  if (!error.empty()) {
    std::fprintf(stderr, "drivesim: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  serverhost::Prepare();

  static Server server(options);  // outlives the detached threads until _exit
  error = server.Start();
  if (!error.empty()) {
    std::fprintf(stderr, "drivesim: %s\n", error.c_str());
    return 1;
  }
  server.StartAccepting();
  if (server.tcpPort() >= 0) std::printf("port %d\n", server.tcpPort());
  std::printf("ready\n");
  std::fflush(stdout);

  serverhost::WaitForStop();
  server.Stop();
}

}  // namespace
}  // namespace drivesim

int main(int argc, char** argv) { return drivesim::Run(argc, argv); }
