/*
 * Maps handle values to kernel objects in one table behind one lock. Lookups hand out shared
 * ownership, so closing a handle drops only the table's share and an object in use elsewhere lives
 * until its last holder lets go.
 */
#include <map>

#include "Kernel.h"

namespace winapi {
namespace {

std::mutex tableLock;
// Handle values are never reused, so a stale handle cannot reach a newer object.
uintptr_t lastHandle = 0;
// Callers hold tableLock. The map is never freed, so it stays usable while static objects are
// destroyed at exit.
std::map<HANDLE, std::shared_ptr<KernelObject>>& Table() {
  static auto* table = new std::map<HANDLE, std::shared_ptr<KernelObject>>;
  return *table;
}

}  // namespace

HANDLE RegisterHandle(std::unique_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> guard(tableLock);
  lastHandle += 4;
  HANDLE handle = reinterpret_cast<HANDLE>(lastHandle);
  Table()[handle] = std::shared_ptr<KernelObject>(std::move(object));
  return handle;
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = Table().find(handle);
  return found == Table().end() ? nullptr : found->second;
}

bool UnregisterHandle(HANDLE handle) {
  // Declared before the guard, so it is destroyed after the unlock: a destructor that runs here
  // may use handles itself.
  std::shared_ptr<KernelObject> object;  // released outside the lock
  std::lock_guard<std::mutex> guard(tableLock);
  auto found = Table().find(handle);
  if (found == Table().end()) return false;
  object = std::move(found->second);
  Table().erase(found);
  return true;
}

}  // namespace winapi

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!winapi::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
