/*
 * Gives a folder a second path, through a bindfs server or as an idmapped bind mount, in a mount
 * namespace private to the test process. The base constructor enters that namespace first, and the
 * derived ones mount only if missing_ is still empty. From then on missing_ is the shared state:
 * empty means mounted, while a text says why not and turns Unmount into a no-op. FuseView also
 * owns a child and a pipe, released once the view is gone.
 */
#include "DriveViews.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProgramRun.h"

namespace {

constexpr const char* kBindfs = "/usr/bin/bindfs";
constexpr auto kMountPatience = std::chrono::seconds(30);

std::string ErrnoText() { return std::strerror(errno); }

// Entered once per process: every mount made after it is this process's
// and its children's, and goes with the last of them.
const std::string& OwnMountNamespace() {
  static const std::string missing = []() -> std::string {
    if (geteuid() != 0) return "needs root to mount a view of drive C:";
    // The unshare has to come first: making / private without it would change the machine's own
    // mounts. Without the private step, new mounts could spread back to the machine where / is
    // shared.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "this machine makes no mount namespace for the test: " + ErrnoText();
    }
    return "";
  }();
  return missing;
}

bool IsMountPoint(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    // The fifth field of mountinfo is the mount point. It is compared as text, so path must be
    // absolute and spelled as the kernel lists it.
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == path) return true;
  }
  return false;
}

std::string ReadAvailable(int fd) {
  std::string text;
  char buffer[1024];
  // The zero timeout takes only what is already there, so a writer that keeps the pipe open cannot
  // block the caller.
  for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) == 1;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

// A user namespace whose map swaps the ids 0 and 1000 and keeps every
// other, as a descriptor; -1 when the kernel makes none.
int SwappedUserNamespace() {
  // The child reports through made whether it has its namespace, then blocks on done until the
  // parent closes its end. Each side closes the ends it does not use, or the other would never see
  // the end of the pipe.
  int made[2], done[2];
  if (pipe2(made, O_CLOEXEC) != 0) return -1;
  if (pipe2(done, O_CLOEXEC) != 0) {
    close(made[0]);
    close(made[1]);
    return -1;
  }
  pid_t holder = fork();
  if (holder == 0) {
    close(made[0]);
    close(done[1]);
    char byte = unshare(CLONE_NEWUSER) == 0;
    if (write(made[1], &byte, 1) != 1) _exit(1);
    read(done[0], &byte, 1);  // until the map is taken
    _exit(0);
  }
  close(made[1]);
  close(done[0]);
  char unshared = 0;
  int userns = -1;
  if (holder > 0 && read(made[0], &unshared, 1) == 1 && unshared) {
    const std::string proc = "/proc/" + std::to_string(holder);
    bool mapped = true;
    for (const char* map : {"/uid_map", "/gid_map"}) {
      std::ofstream out(proc + map);
      // Each line is first id inside, first id outside, count: 0 maps to 1000, 1000 to 0, and the
      // last range runs from 1001 to 4294967294. The kernel takes a map once and in one write,
      // hence one string, flushed before the stream is checked.
      out << "0 1000 1\n1 1 999\n1000 0 1\n1001 1001 4294966294\n";
      out.flush();
      mapped = mapped && static_cast<bool>(out);
    }
    // The open descriptor keeps the namespace in being after its holder has ended.
    if (mapped) userns = open((proc + "/ns/user").c_str(), O_RDONLY | O_CLOEXEC);
  }
  close(made[0]);
  close(done[1]);
  if (holder > 0) WaitForChild(holder, 10000);
  return userns;
}

}  // namespace

MountedView::MountedView(std::string mountPoint) : mountPoint_(std::move(mountPoint)), missing_(OwnMountNamespace()) {}

void MountedView::Unmount() {
  if (!missing_.empty()) return;
  if (umount(mountPoint_.c_str()) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  // Makes a second call do nothing, as when the base destructor runs after FuseView's.
  missing_ = "unmounted";
}

FuseView::FuseView(const std::string& folder, const std::string& mountPoint, const std::vector<std::string>& options)
    : MountedView(mountPoint) {
  if (!missing_.empty()) return;
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    missing_ = "this machine has no /dev/fuse for a FUSE view";
  } else if (access(kBindfs, X_OK) != 0) {
    missing_ = std::string(kBindfs) + " is missing (scripts/install-deps installs it)";
  } else {
    Serve(folder, options);
  }
}

// bindfs in the foreground, killed with the thread that started it: a
// killed test leaves no server, and so no view, behind.
void FuseView::Serve(const std::string& folder, const std::vector<std::string>& options) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    missing_ = "no pipe for bindfs: " + ErrnoText();
    return;
  }
  std::vector<std::string> words{kBindfs, "-f"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), {folder, mountPoint_});
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t test = getpid();
  server_ = fork();
  if (server_ == 0) {
    // If the parent dies before prctl takes effect, no signal comes; a changed parent id reveals
    // that case.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test) _exit(126);
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    execv(kBindfs, argv.data());
    _exit(127);
  }
  close(output[1]);
  output_ = output[0];
  auto deadline = std::chrono::steady_clock::now() + kMountPatience;
  while (server_ > 0 && !IsMountPoint(mountPoint_)) {
    bool ended = waitpid(server_, nullptr, WNOHANG) == server_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // A timeout of 0 kills and reaps at once. server_ is then cleared so that the destructor
      // does not wait for a reaped pid.
      if (!ended) WaitForChild(server_, 0);
      server_ = -1;
      missing_ = "bindfs could not mount a view: " + ReadAvailable(output_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (server_ < 0) missing_ = "cannot start bindfs: " + ErrnoText();
}

FuseView::~FuseView() {
  Unmount();
  if (server_ > 0) WaitForChild(server_, 10000);  // it ends once its view is gone
  if (output_ >= 0) close(output_);
}

IdmappedView::IdmappedView(const std::string& folder, const std::string& mountPoint) : MountedView(mountPoint) {
  if (!missing_.empty()) return;
  int userns = SwappedUserNamespace(), tree = -1;
  mount_attr idmap{};
  idmap.attr_set = MOUNT_ATTR_IDMAP;
  idmap.userns_fd = static_cast<uint64_t>(userns);
  const char* failed = nullptr;
  if (userns < 0) {
    // The clone stays detached until move_mount, because the kernel sets an id map only on a mount
    // not yet attached.
    failed = "a user namespace with a map";
  } else if ((tree = open_tree(AT_FDCWD, folder.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC)) < 0) {
    failed = "open_tree";
  } else if (mount_setattr(tree, "", AT_EMPTY_PATH, &idmap, sizeof idmap) != 0) {
    failed = "mount_setattr";
  } else if (move_mount(tree, "", AT_FDCWD, mountPoint.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
    failed = "move_mount";
  }
  if (failed) missing_ = std::string("the kernel or file system makes no idmapped mount here: ") + failed + ": " + ErrnoText();
  // An attached mount outlives both descriptors; a clone that was never attached goes with tree.
  for (int fd : {tree, userns}) {
    if (fd >= 0) close(fd);
  }
}
