/*
 * Answers the Windows token, privilege and SID calls from the process's effective user and
 * capabilities, and restarts or powers off through systemctl. The expected path is
 * OpenProcessToken, LookupPrivilegeValueA, AdjustTokenPrivileges, ExitWindowsEx: the third sets a
 * process-wide flag without which the last refuses. Group membership is handed out by
 * GetTokenInformation in the same byte layout that AllocateAndInitializeSid writes, so that
 * EqualSid can compare the two.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Process.h"

extern char** environ;

namespace winapi {
namespace {

constexpr LUID kShutdownLuid = {19, 0};
constexpr int kCapSysBoot = 22;
// Belongs to the process, not to a token: it stays set when the token that enabled it is closed.
// Atomic, as any thread may set or read it.
std::atomic<bool> shutdownEnabled{false};

// A token keeps only the rights it was opened with. Groups and capabilities are read afresh when
// asked for, so they follow a change of user.
class TokenObject : public KernelObject {
 public:
  explicit TokenObject(DWORD access) : access(access) {}
  DWORD access;
};

// Windows grants the shutdown privilege to whoever may restart the
// machine: here, a process holding CAP_SYS_BOOT.
bool MayRestartMachine() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    unsigned long long caps;
    // The effective capabilities are one hexadecimal mask. With 0x400000, a shift by 22 leaves 1
    // and the answer is yes. Only if no such line can be read does the user id decide.
    if (std::sscanf(line.c_str(), "CapEff: %llx", &caps) == 1) return (caps >> kCapSysBoot) & 1;
  }
  return geteuid() == 0;
}

// Revision, count and the six authority bytes make 8, and each sub-authority adds 4: two of them
// give 16.
size_t SidLength(BYTE subAuthorities) { return 8 + 4u * subAuthorities; }

// The caller provides SidLength bytes for the given number of sub-authorities; nothing here checks
// the room.
void WriteSid(BYTE* out, const SID_IDENTIFIER_AUTHORITY& authority, const std::vector<DWORD>& subAuthorities) {
  out[0] = 1;
  out[1] = static_cast<BYTE>(subAuthorities.size());
  std::memcpy(out + 2, authority.Value, 6);
  std::memcpy(out + 8, subAuthorities.data(), 4 * subAuthorities.size());
}

// Everyone, the local Users and, for root, the Administrators group.
std::vector<std::pair<SID_IDENTIFIER_AUTHORITY, std::vector<DWORD>>> TokenGroupSids() {
  std::vector<std::pair<SID_IDENTIFIER_AUTHORITY, std::vector<DWORD>>> groups = {
      {{{0, 0, 0, 0, 0, 1}}, {0}},
      {SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}},
  };
  if (geteuid() == 0) groups.push_back({SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}});
  return groups;
}

// Returns false, which converts to FALSE, so a caller can set the error and leave in one
// statement.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace
}  // namespace winapi

using winapi::Fail;

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  bool self = process == INVALID_HANDLE_VALUE;  // the pseudo handle of the calling process
  // A real handle also serves if it leads to this very process; the token of any other process is
  // refused.
  if (auto object = winapi::LookupHandleAs<winapi::ProcessObject>(process)) self = object->pid() == getpid();
  if (!self || !token) return Fail(ERROR_ACCESS_DENIED);
  *token = winapi::RegisterHandle(std::make_unique<winapi::TokenObject>(desiredAccess));
  return TRUE;
}

BOOL WINAPI LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid) {
  // A null or empty name means the local machine, the only one answered for.
  if (systemName && *systemName) return Fail(ERROR_NOT_SUPPORTED);
  if (!name || !luid || std::strcmp(name, SE_SHUTDOWN_NAME) != 0) return Fail(ERROR_NO_SUCH_PRIVILEGE);
  *luid = winapi::kShutdownLuid;
  return TRUE;
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                                  LPDWORD) {
  auto object = winapi::LookupHandleAs<winapi::TokenObject>(token);
  if (!object) return FALSE;
  if (!(object->access & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
  // Handled before newState is looked at, as a caller that disables everything may pass null
  // there.
  if (disableAll) {
    winapi::shutdownEnabled = false;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  if (!newState) return Fail(ERROR_INVALID_PARAMETER);
  bool allAssigned = true;
  for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
    const auto& privilege = newState->Privileges[i];
    bool isShutdown = privilege.Luid.LowPart == winapi::kShutdownLuid.LowPart && privilege.Luid.HighPart == 0;
    if (!isShutdown || !winapi::MayRestartMachine()) {
      // A privilege that cannot be granted is passed over and the rest are still applied. With
      // shutdown and one unknown entry, shutdown is set and the last error reports that not all
      // were assigned.
      allAssigned = false;
      continue;
    }
    winapi::shutdownEnabled = (privilege.Attributes & SE_PRIVILEGE_ENABLED) != 0;
  }
  // As on Windows: the call succeeds and the last error tells what was not granted.
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

BOOL WINAPI ExitWindowsEx(UINT flags, DWORD) {
  if (!(flags & (EWX_REBOOT | EWX_SHUTDOWN))) return Fail(ERROR_NOT_SUPPORTED);
  if (!winapi::shutdownEnabled) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  // Ask the service manager, so that every program closes in order.
  char program[] = "/bin/systemctl";
  // Writable because argv takes non-const pointers. The longer word needs 9 bytes with its end. If
  // both flags are given, the restart wins.
  char verb[16];
  std::strcpy(verb, (flags & EWX_REBOOT) ? "reboot" : "poweroff");
  char* argv[] = {program, verb, nullptr};
  pid_t pid;
  int status = 0;
  // The order matters: the status means something only after waitpid has returned this pid, and
  // the exit status only after a normal exit.
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(ERROR_GEN_FAILURE);
  }
  return TRUE;
}

BOOL WINAPI AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                                     DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // Only eight sub-authorities can be passed, so a larger count would read past the array below.
  if (!authority || !sid || count > 8) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD all[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // Allocated as a byte array and owned by the caller, who gives it back through FreeSid.
  auto* bytes = new BYTE[winapi::SidLength(count)];
  winapi::WriteSid(bytes, *authority, std::vector<DWORD>(all, all + count));
  *sid = bytes;
  return TRUE;
}

PVOID WINAPI FreeSid(PSID sid) {
  delete[] static_cast<BYTE*>(sid);
  return nullptr;
}

BOOL WINAPI EqualSid(PSID sid1, PSID sid2) {
  if (!sid1 || !sid2) return FALSE;
  auto* a = static_cast<const BYTE*>(sid1);
  auto* b = static_cast<const BYTE*>(sid2);
  // The counts are compared first, so both SIDs have the same length and memcmp does not run past
  // the shorter one.
  return a[1] == b[1] && std::memcmp(a, b, winapi::SidLength(a[1])) == 0;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, LPVOID information,
                                DWORD length, LPDWORD returnLength) {
  auto object = winapi::LookupHandleAs<winapi::TokenObject>(token);
  if (!object) return FALSE;
  if (!(object->access & TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED);
  if (informationClass != TokenGroups || !returnLength) return Fail(ERROR_INVALID_PARAMETER);
  auto groups = winapi::TokenGroupSids();
  size_t header = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
  size_t needed = header;
  // The SIDs follow the array of entries. For a user other than root they take 12 and 16 bytes, 28
  // in all; root's extra group adds 16.
  for (const auto& g : groups) needed += winapi::SidLength(static_cast<BYTE>(g.second.size()));
  *returnLength = static_cast<DWORD>(needed);
  // The needed size is already stored, so a caller can ask with a null buffer first, allocate, and
  // call again.
  if (!information || length < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  auto* result = static_cast<TOKEN_GROUPS*>(information);
  auto* sids = static_cast<BYTE*>(information) + header;
  result->GroupCount = static_cast<DWORD>(groups.size());
  for (size_t i = 0; i < groups.size(); ++i) {
    winapi::WriteSid(sids, groups[i].first, groups[i].second);
    // Points into the caller's own buffer, so the entries are valid only while that buffer lives
    // and stays in place.
    result->Groups[i].Sid = sids;
    result->Groups[i].Attributes = SE_GROUP_ENABLED;
    sids += winapi::SidLength(static_cast<BYTE>(groups[i].second.size()));
  }
  return TRUE;
}
