// An open file, pipe or character device behind a HANDLE.
#pragma once

#include "Kernel.h"

namespace winapi {

class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access) : fd_(fd), access_(access) {}
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  DWORD access() const { return access_; }  // GENERIC_READ and GENERIC_WRITE as asked
  // The file goes with its last handle, as FILE_FLAG_DELETE_ON_CLOSE asks.
  void DeleteOnClose(const std::string& hostPath) { deleteOnClose_ = hostPath; }

 private:
  int fd_;
  DWORD access_;
  std::string deleteOnClose_;
};

// Takes ownership of fd; for services that make descriptors of their own
// (pipes, standard handles).
HANDLE RegisterFile(int fd, DWORD access);
std::shared_ptr<FileObject> LookupFile(HANDLE handle);  // none: ERROR_INVALID_HANDLE set

// CreateFileA on a path of the host.
HANDLE OpenHostFile(const std::string& hostPath, DWORD access, DWORD share, DWORD disposition, DWORD attributes,
                    bool inherit);

// The host path of a Windows path; false, with the last error set, when
// it names nothing that the host has.
bool HostPathOf(LPCSTR windowsPath, std::string* hostPath);
// Windows tells a missing file from a missing folder on its way.
DWORD ErrorForPath(int error, const std::string& hostPath);

// The owner-write bit is the read-only attribute; root bypasses it on
// Linux, so the services test it themselves.
bool IsReadOnlyMode(unsigned mode);

// Whether a handle of any process holds the regular file at hostPath open
// for data without FILE_SHARE_DELETE. A link there is looked at as itself,
// and so never is.
bool DeletionDenied(const std::string& hostPath);

}  // namespace winapi
