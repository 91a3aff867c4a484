/*
 * Lists the processes under /proc in the manner of the Windows snapshot calls.
 * CreateToolhelp32Snapshot reads the whole list once into an object behind a handle;
 * Process32First and Process32Next then copy out one record at a time. The position is kept in the
 * object, so all users of one handle share it.
 */
#include <tlhelp32.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Kernel.h"

namespace winapi {
namespace {

struct ProcessRecord {
  DWORD pid;
  DWORD parent;
  std::string exeName;
};

class SnapshotObject : public KernelObject {
 public:
  explicit SnapshotObject(std::vector<ProcessRecord> records) : records(std::move(records)) {}
  std::vector<ProcessRecord> records;
  size_t next = 0;
};

// Linux adds the suffix to the link when the executable has been removed or replaced, as in an
// update, and it must go for the name to match. Without a slash, rfind gives npos, and adding 1
// makes 0, so the whole text is returned.
std::string BaseName(std::string path) {
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path.substr(path.rfind('/') + 1);
}

// The base name of what the process runs; where its executable cannot be
// read (another user's process), the first word of its command line.
std::string ExecutableName(const std::string& procDir) {
  char target[4096];
  // readlink writes no terminating zero, so the string is built from the returned length.
  ssize_t length = readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) return BaseName(std::string(target, static_cast<size_t>(length)));
  std::ifstream in(procDir + "/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return BaseName(first);
}

DWORD ParentOf(const std::string& procDir) {
  std::ifstream in(procDir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name before it may contain parentheses and blanks; after the last one come the state and
  // then the parent's id.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state;
  unsigned parent = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %u", &state, &parent) == 2 ? parent : 0;
}

std::vector<ProcessRecord> ListProcesses() {
  std::vector<ProcessRecord> records;
  DIR* proc = opendir("/proc");
  if (!proc) return records;
  while (dirent* entry = readdir(proc)) {
    char* end;
    unsigned long pid = std::strtoul(entry->d_name, &end, 10);
    // Keeps only entries that are numbers throughout: self stops at its first letter and is
    // skipped.
    if (*end != '\0' || pid == 0) continue;
    std::string dir = std::string("/proc/") + entry->d_name;
    std::string name = ExecutableName(dir);
    // Kernel threads have neither a readable executable nor a command line, so they are left out,
    // as is a process that vanished before its name was read.
    if (!name.empty()) records.push_back({static_cast<DWORD>(pid), ParentOf(dir), name});
  }
  closedir(proc);
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return records;
}

BOOL FillEntry(HANDLE snapshot, LPPROCESSENTRY32 entry, bool first) {
  auto object = LookupHandleAs<SnapshotObject>(snapshot);
  if (!object) return FALSE;
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (first) object->next = 0;
  if (object->next >= object->records.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const ProcessRecord& record = object->records[object->next++];
  // The size is the caller's input, so it is saved over the clearing and put back for the next
  // call.
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof(PROCESSENTRY32));
  entry->dwSize = size;
  entry->th32ProcessID = record.pid;
  entry->th32ParentProcessID = record.parent;
  entry->cntThreads = 1;
  // The entry was zeroed, so a name cut at MAX_PATH - 1 still ends in a zero.
  std::strncpy(entry->szExeFile, record.exeName.c_str(), MAX_PATH - 1);
  return TRUE;
}

}  // namespace
}  // namespace winapi

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD /*processId*/) {
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The list is fixed at this moment: processes started later do not appear, and ones that have
  // ended remain in it.
  return winapi::RegisterHandle(std::make_unique<winapi::SnapshotObject>(winapi::ListProcesses()));
}

BOOL WINAPI Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return winapi::FillEntry(snapshot, entry, true); }

BOOL WINAPI Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return winapi::FillEntry(snapshot, entry, false); }
