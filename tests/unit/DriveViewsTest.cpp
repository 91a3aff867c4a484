// The views of drive C: that tests mount: seen by the test that mounts
// them, never by the machine, and gone with the test however it ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "DriveViews.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace {

// A mount table separates its fields by spaces, so the folder must stand as a whole field or as
// the start of a longer path. For /tmp/a, both " /tmp/a " and " /tmp/a/x" match, but " /tmp/ab "
// does not. A table that cannot be opened yields no lines and so answers false.
bool ListsMountUnder(const std::string& mountinfo, const std::string& folder) {
  std::ifstream table(mountinfo);
  for (std::string line; std::getline(table, line);) {
    if (line.find(" " + folder + "/") != std::string::npos || line.find(" " + folder + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A process whose command line names the path: the server of a FUSE view.
bool ProcessNames(const std::string& path) {
  // Entries that are no process have no cmdline inside, and a process may end before it is read;
  // words then stays empty and matches nothing. The arguments are divided by zero bytes, which the
  // iterators read like any other character.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream cmdline(entry.path() / "cmdline");
    std::string words((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (words.find(path) != std::string::npos) return true;
  }
  return false;
}

template <class Condition>
bool Eventually(Condition condition) {
  // The condition is tried before the deadline is looked at, so it runs at least once, and once
  // more after the last sleep.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A test process, forked, that mounts the view and then waits to be
// killed; what it reports: empty once the view stands, else why not.
using MakeView = std::function<std::unique_ptr<MountedView>(const std::string& folder, const std::string& mountPoint)>;

pid_t StartTestWithView(const MakeView& make, const std::string& folder, const std::string& mountPoint,
                        std::string* missing) {
  int report[2];
  if (pipe(report) != 0) return -1;
  pid_t test = fork();
  if (test == 0) {
    close(report[0]);
    auto view = make(folder, mountPoint);
    // The newline ends the report: an empty Missing() still sends one byte, and the parent need
    // not wait for its timeout while this process pauses.
    std::string line = view->Missing() + "\n";
    if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    // The view is still in scope here, so it stands for as long as the process sleeps.
    pause();
    _exit(0);
  }
  // With its own writing end closed, the parent reads the end of the pipe if the child dies before
  // it reports.
  close(report[1]);
  std::string line;
  char c;
  // The limit of 30 seconds applies to the wait for each byte, not to the whole line.
  for (pollfd ready{report[0], POLLIN, 0}; poll(&ready, 1, 30000) == 1 && read(report[0], &c, 1) == 1 && c != '\n';) {
    line += c;
  }
  close(report[0]);
  *missing = line;
  return test;
}

TEST(DriveViews, TestKilledWhileItsViewStandsLeavesNoMountBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount views";
  const struct {
    const char* what;
    MakeView make;
  } cases[] = {
      {"a FUSE view",
       [](const std::string& folder, const std::string& mountPoint) -> std::unique_ptr<MountedView> {
         return std::make_unique<FuseView>(folder, mountPoint, std::vector<std::string>{"--perms=a+rw"});
       }},
      {"an idmapped view",
       [](const std::string& folder, const std::string& mountPoint) -> std::unique_ptr<MountedView> {
         return std::make_unique<IdmappedView>(folder, mountPoint);
       }},
  };
  // A kind of view that cannot be mounted does not keep the other from being tested; the reasons
  // are gathered and reported as a skip after the loop.
  std::string skipped;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder, mountPoint;
    std::string missing;
    pid_t test = StartTestWithView(c.make, folder.path(), mountPoint.path(), &missing);
    ASSERT_GT(test, 0);
    if (!missing.empty()) {
      skipped += std::string(c.what) + ": " + missing + "; ";
      WaitForChild(test, 0);
      continue;
    }
    // The child's own mount table must list the view while the table of this process must not:
    // both are read while the child is still alive.
    EXPECT_TRUE(ListsMountUnder("/proc/" + std::to_string(test) + "/mountinfo", mountPoint.path()))
        << "the test does not see its view";
    EXPECT_FALSE(ListsMountUnder("/proc/self/mountinfo", mountPoint.path())) << "the machine sees the view";

    // SIGKILL cannot be caught, so no destructor in the child gets to unmount the view.
    kill(test, SIGKILL);
    WaitForChild(test, 10000);
    EXPECT_TRUE(Eventually([&] { return !ProcessNames(mountPoint.path()); })) << "the view's server outlived the test";
    EXPECT_FALSE(ListsMountUnder("/proc/self/mountinfo", mountPoint.path())) << "the view outlived the test";
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
