// A view of a folder through a FUSE file system (bindfs, with the options
// given), mounted for the life of the object: its owners, modes and locks
// are the view's own.
#pragma once

#include <string>
#include <vector>

class FuseView {
 public:
  FuseView(const std::string& folder, const std::string& mountPoint, const std::vector<std::string>& options);
  ~FuseView();
  FuseView(const FuseView&) = delete;
  FuseView& operator=(const FuseView&) = delete;

  // Empty once the view is mounted; else why it is not.
  const std::string& Missing() const { return missing_; }

 private:
  std::string mountPoint_;
  std::string missing_;
};
