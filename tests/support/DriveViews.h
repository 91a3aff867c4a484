// Views of a folder mounted for the life of an object, as another drive C:
// that reaches the same folder. They stand in a mount namespace that the
// test process enters for them: the test and the programs it starts see
// them, the machine never does, and they go with the test however it ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class MountedView {
 public:
  virtual ~MountedView() { Unmount(); }
  MountedView(const MountedView&) = delete;
  MountedView& operator=(const MountedView&) = delete;

  // Empty once the view is mounted; else why it is not.
  const std::string& Missing() const { return missing_; }

 protected:
  explicit MountedView(std::string mountPoint);
  // Once: the view is gone from the namespace, even while it is in use.
  void Unmount();

  std::string mountPoint_;
  std::string missing_;
};

// Through a FUSE file system (bindfs, with the options given), served by a
// child that ends with the test: its owners, modes and locks are the
// view's own.
class FuseView : public MountedView {
 public:
  FuseView(const std::string& folder, const std::string& mountPoint, const std::vector<std::string>& options);
  ~FuseView() override;

 private:
  void Serve(const std::string& folder, const std::vector<std::string>& options);

  pid_t server_ = -1;
  int output_ = -1;  // the server's output
};

// The same files and locks shown with other owners: an idmapped bind mount
// whose map swaps root and the user 1000 (and keeps every other id), so
// that root's files there are 1000's and what root makes there is stored
// as 1000's.
class IdmappedView : public MountedView {
 public:
  IdmappedView(const std::string& folder, const std::string& mountPoint);
};
