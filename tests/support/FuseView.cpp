/*
 * Mounts a folder through bindfs by running it to completion, and unmounts it on destruction if
 * missing_ is still empty.
 */
#include "FuseView.h"

#include <sys/mount.h>
#include <unistd.h>

#include "ProgramRun.h"

namespace {
constexpr const char* kBindfs = "/usr/bin/bindfs";
}

FuseView::FuseView(const std::string& folder, const std::string& mountPoint, const std::vector<std::string>& options)
    : mountPoint_(mountPoint) {
  if (geteuid() != 0) {
    missing_ = "needs root to mount a FUSE view";
  } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
    missing_ = "this machine has no /dev/fuse for a FUSE view";
  } else if (access(kBindfs, X_OK) != 0) {
    missing_ = std::string(kBindfs) + " is missing (scripts/install-deps installs it)";
  } else {
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {folder, mountPoint});
    // Success means bindfs exited with 0 within 30 seconds; a timeout gives -1 and so fills
    // missing_. It runs in "/", so relative paths would start there.
    ProgramResult mounted = RunProgram(kBindfs, arguments, "/", {}, 30);
    if (mounted.exitStatus != 0) missing_ = "bindfs could not mount a view: " + mounted.output;
  }
}

FuseView::~FuseView() {
  // A view still in use refuses the plain unmount and is detached instead.
  if (missing_.empty() && umount(mountPoint_.c_str()) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
}
