// A named mutex is a presence claim: a Unix socket bound to a name in the
// abstract namespace. The kernel frees the name with the socket's last
// descriptor, also when its process is killed, and no file is left behind.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Kernel.h"

namespace winapi {
namespace {

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(int claim) : claim_(claim) {}
  ~MutexObject() override {
    if (claim_ >= 0) close(claim_);
  }
  MutexObject(const MutexObject&) = delete;
  MutexObject& operator=(const MutexObject&) = delete;

 private:
  int claim_;  // -1: the object was another handle's
};

// Both prefixes name the machine's one namespace.
std::string_view WithoutNamespace(std::string_view name) {
  for (std::string_view prefix : {"Global\\", "Local\\"}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The machine is drive C:, known by its folder's identity, so that tests
// with folders of their own run side by side; a name too long for the
// address is hashed.
bool AddressOf(std::string_view name, sockaddr_un* address, socklen_t* length) {
  struct stat drive;
  if (stat(DriveCFolder().c_str(), &drive) != 0) return false;
  std::string machine = "movarek/" + Hex(drive.st_dev) + ":" + Hex(drive.st_ino) + "/";
  std::string object = machine + "n/" + std::string(WithoutNamespace(name));
  if (object.size() >= sizeof address->sun_path) object = machine + "h/" + Hex(Fnv1a(WithoutNamespace(name)));
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path + 1, object.data(), object.size());  // the leading zero: abstract
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + object.size());
  return true;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE Registered(int claim, DWORD error) {
  HANDLE handle = RegisterHandle(std::make_unique<MutexObject>(claim));
  SetLastError(error);
  return handle;
}

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  if (initialOwner || !name || !*name) return winapi::Fail(ERROR_NOT_SUPPORTED);
  sockaddr_un address;
  socklen_t length;
  if (!winapi::AddressOf(name, &address, &length)) return winapi::Fail(winapi::ErrorFromErrno(errno));
  bool inherit = security && security->bInheritHandle;
  int claim = socket(AF_UNIX, SOCK_STREAM | (inherit ? 0 : SOCK_CLOEXEC), 0);
  if (claim < 0) return winapi::Fail(winapi::ErrorFromErrno(errno));
  if (bind(claim, reinterpret_cast<sockaddr*>(&address), length) == 0) return winapi::Registered(claim, ERROR_SUCCESS);
  int error = errno;
  close(claim);
  if (error != EADDRINUSE) return winapi::Fail(winapi::ErrorFromErrno(error));
  return winapi::Registered(-1, ERROR_ALREADY_EXISTS);
}
