// An ASPI for Win32 layer whose targets are simulated drives: what
// LoadLibraryA("WNASPI32.DLL") loads, on Linux when MOVAREK_ASPI names it,
// on Windows as the DLL itself. DRIVESIM_ASPI_TARGETS maps "adapter.target"
// to a drive's address; AspiHost says how this host reaches it.
#include <wnaspi32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>

#include "AspiHost.h"
#include "SimProtocol.h"

namespace {

constexpr int kTimeoutMs = 60000;

struct Targets {
  std::map<std::pair<int, int>, std::string> addresses;  // (adapter, target) -> the drive's address
  int adapters = 0;
};

bool ParseNumber(const std::string& text, int max, int& value) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value <= max;
}

// Empty when the entry was added, otherwise what is wrong with it.
std::string AddEntry(const std::string& entry, Targets& targets) {
  size_t dot = entry.find('.');
  size_t equals = entry.find('=');
  if (dot == std::string::npos || equals == std::string::npos || dot > equals) {
    return std::string("expected ") + aspihost::kEntryForm;
  }
  int adapter = 0;
  int target = 0;
  if (!ParseNumber(entry.substr(0, dot), 254, adapter)) return "the adapter is not a number from 0 to 254";
  if (!ParseNumber(entry.substr(dot + 1, equals - dot - 1), 255, target))
    return "the target is not a number from 0 to 255";
  std::string address = entry.substr(equals + 1);
  std::string problem = aspihost::CheckAddress(address);
  if (!problem.empty()) return problem;
  if (!targets.addresses.emplace(std::make_pair(adapter, target), address).second) {
    return "that target is already mapped";
  }
  targets.adapters = std::max(targets.adapters, adapter + 1);
  return "";
}

Targets ParseTargets(const std::string& setting) {
  Targets targets;
  std::istringstream entries(setting);
  std::string entry;
  while (std::getline(entries, entry, ',')) {
    if (entry.empty()) continue;
    std::string problem = AddEntry(entry, targets);
    if (!problem.empty()) {
      std::fprintf(stderr, "drivesim_aspi: DRIVESIM_ASPI_TARGETS: entry \"%s\" ignored: %s\n", entry.c_str(),
                   problem.c_str());
    }
  }
  return targets;
}

// Parsed again only when the setting changes, so a malformed entry is
// reported once and a test may remap the drives.
Targets CurrentTargets() {
  static std::mutex mutex;
  static std::string parsed;
  static Targets targets;
  static bool loaded = false;
  const char* value = std::getenv("DRIVESIM_ASPI_TARGETS");
  std::string setting = value != nullptr ? value : "";
  std::lock_guard<std::mutex> lock(mutex);
  if (!loaded || setting != parsed) {
    targets = ParseTargets(setting);
    parsed = setting;
    loaded = true;
  }
  return targets;
}

// The caller polls SRB_Status: it is written last, after everything else.
void SetStatus(void* srb, BYTE status) {
  std::atomic_ref<BYTE>(static_cast<SRB_ExecSCSICmd*>(srb)->SRB_Status).store(status, std::memory_order_release);
}

DWORD Finish(void* srb, BYTE status) {
  SetStatus(srb, status);
  return status;
}

// A request in flight. Once it leaves the registry (completed or aborted)
// nothing touches its SRB again.
struct Pending {
  drivesim::SocketHandle connection = drivesim::kNoSocket;
};

struct Job {
  SRB_ExecSCSICmd* srb;
  std::shared_ptr<Pending> pending;
  drivesim::Request request;
};

// The requests for one drive, which a worker of its own runs in turn over a
// connection it keeps: neither a thread nor a connection per request.
struct Channel {
  std::string address;
  std::condition_variable queued;
  std::deque<Job> jobs;
  std::atomic<bool> hasJobs{false};  // jobs is not empty; written under the registry's lock
};

struct Registry {
  std::mutex mutex;  // guards everything here, the channels' queues too
  std::map<void*, std::shared_ptr<Pending>> requests;
  std::map<std::string, std::unique_ptr<Channel>> channels;  // by address; kept for the process's life

  bool IsCurrent(void* srb, const std::shared_ptr<Pending>& pending) const {
    auto it = requests.find(srb);
    return it != requests.end() && it->second == pending;
  }
};

// Never destroyed: a detached worker may still use it while the process
// exits, after the library's static objects have ended.
Registry& TheRegistry() {
  static Registry& registry = *new Registry;
  return registry;
}

drivesim::Request BuildRequest(const SRB_ExecSCSICmd& srb) {
  drivesim::Request request;
  request.cdbLength = srb.SRB_CDBLen;
  std::memcpy(request.cdb, srb.CDBByte, srb.SRB_CDBLen);
  request.dataLength = srb.SRB_BufLen;
  if (srb.SRB_BufLen == 0) {
    request.direction = drivesim::Direction::None;
  } else if (srb.SRB_Flags & SRB_DIR_OUT) {
    request.direction = drivesim::Direction::Out;
    request.data.assign(srb.SRB_BufPointer, srb.SRB_BufPointer + srb.SRB_BufLen);
  } else {
    request.direction = drivesim::Direction::In;
  }
  return request;
}

void Complete(SRB_ExecSCSICmd* srb, bool delivered, const drivesim::Reply& reply) {
  if (!delivered) {
    srb->SRB_HaStat = HASTAT_SEL_TO;
    srb->SRB_TargStat = 0;
    SetStatus(srb, SS_ERR);
    return;
  }
  srb->SRB_HaStat = HASTAT_OK;
  srb->SRB_TargStat = reply.scsiStatus;
  // The sense area runs on past the structure when the caller asks for more.
  size_t senseBytes = std::min<size_t>(srb->SRB_SenseLen, reply.senseLength);
  std::memcpy(reinterpret_cast<BYTE*>(srb) + offsetof(SRB_ExecSCSICmd, SenseArea), reply.sense, senseBytes);
  std::copy_n(reply.data.begin(), std::min<size_t>(reply.data.size(), srb->SRB_BufLen), srb->SRB_BufPointer);
  SetStatus(srb, reply.scsiStatus == drivesim::kStatusGood ? SS_COMP : SS_ERR);
}

// The kept connection when the drive still holds its end, otherwise a new one:
// a drive that ended or was started again since the last request is reached anew.
drivesim::SocketHandle Reconnect(drivesim::SocketHandle kept, const std::string& address) {
  if (kept != drivesim::kNoSocket) {
    if (drivesim::IsIdle(kept)) return kept;
    drivesim::Disconnect(kept);
  }
  return aspihost::Connect(address);
}

// Runs one request; returns the connection to keep for the next one.
drivesim::SocketHandle Run(Job& job, const std::string& address, drivesim::SocketHandle kept) {
  Registry& registry = TheRegistry();
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (!registry.IsCurrent(job.srb, job.pending)) return kept;  // aborted while it waited its turn
  }
  drivesim::SocketHandle connection = Reconnect(kept, address);
  bool connected = connection != drivesim::kNoSocket;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (!registry.IsCurrent(job.srb, job.pending)) return connection;
    job.pending->connection = connection;
  }
  drivesim::Reply reply;
  bool delivered = connected && drivesim::Exchange(connection, job.request, reply, kTimeoutMs);
  bool completed = false;
  {
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.IsCurrent(job.srb, job.pending)) {
      Complete(job.srb, delivered, reply);
      registry.requests.erase(job.srb);
      completed = true;
    }
  }
  if (completed && delivered) return connection;
  // An aborted request's connection was shut, a failed one is in an unknown
  // state. Closed only once out of the registry, so that an abort never
  // shuts a reused socket.
  if (connected) drivesim::Disconnect(connection);
  return drivesim::kNoSocket;
}

// A client sends its next request soon after it finds the last one done:
// the worker looks for it a little while before it parks, so that the
// request does not wait for the worker's wake-up.
void LookForAJobBriefly(const Channel& channel) {
  auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
  while (!channel.hasJobs.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
}

[[noreturn]] void Serve(Channel& channel) {
  Registry& registry = TheRegistry();
  drivesim::SocketHandle connection = drivesim::kNoSocket;
  for (;;) {
    LookForAJobBriefly(channel);
    std::unique_lock<std::mutex> lock(registry.mutex);
    channel.queued.wait(lock, [&] { return !channel.jobs.empty(); });
    Job job = std::move(channel.jobs.front());
    channel.jobs.pop_front();
    channel.hasJobs = !channel.jobs.empty();
    lock.unlock();
    connection = Run(job, channel.address, connection);
  }
}

// The drive's channel, its worker started with it; nullptr when no thread
// can be had. Under the registry's lock.
Channel* ChannelFor(Registry& registry, const std::string& address) {
  std::unique_ptr<Channel>& channel = registry.channels[address];
  if (channel) return channel.get();
  auto made = std::make_unique<Channel>();
  made->address = address;
  try {
    std::thread(Serve, std::ref(*made)).detach();
  } catch (const std::system_error&) {
    registry.channels.erase(address);
    return nullptr;
  }
  channel = std::move(made);
  return channel.get();
}

DWORD Start(SRB_ExecSCSICmd* srb, const std::string& address) {
  drivesim::Request request = BuildRequest(*srb);
  auto pending = std::make_shared<Pending>();
  SetStatus(srb, SS_PENDING);
  Registry& registry = TheRegistry();
  std::unique_lock<std::mutex> lock(registry.mutex);
  Channel* channel = ChannelFor(registry, address);
  if (channel == nullptr) {
    srb->SRB_HaStat = HASTAT_SEL_TO;
    return Finish(srb, SS_ERR);
  }
  registry.requests[srb] = pending;
  channel->jobs.push_back(Job{srb, pending, std::move(request)});
  channel->hasJobs = true;
  lock.unlock();
  // Channels live as long as the process: safe to notify unlocked, and the
  // worker does not wake only to wait for the lock.
  channel->queued.notify_one();
  return SS_PENDING;
}

DWORD ExecScsi(SRB_ExecSCSICmd* srb) {
  Targets targets = CurrentTargets();
  if (srb->SRB_HaId >= targets.adapters) return Finish(srb, SS_INVALID_HA);
  auto target = targets.addresses.find({srb->SRB_HaId, srb->SRB_Target});
  if (target == targets.addresses.end() || srb->SRB_Lun != 0) return Finish(srb, SS_NO_DEVICE);
  bool bufferMissing = srb->SRB_BufLen > 0 && srb->SRB_BufPointer == nullptr;
  if (srb->SRB_CDBLen == 0 || srb->SRB_CDBLen > sizeof srb->CDBByte || bufferMissing) {
    return Finish(srb, SS_INVALID_CMD);
  }
  return Start(srb, target->second);
}

DWORD Abort(SRB_Abort* srb) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  auto it = registry.requests.find(srb->SRB_ToAbort);
  if (it != registry.requests.end()) {
    if (it->second->connection != drivesim::kNoSocket) {
      drivesim::Interrupt(it->second->connection);  // ends the worker's wait early
    }
    SetStatus(it->first, SS_ABORTED);
    registry.requests.erase(it);
  }
  return Finish(srb, SS_COMP);
}

}  // namespace

// Exported under these names by DriveSimAspi.map (Linux) and WNASPI32.def (Windows).
extern "C" DWORD __cdecl SendASPI32Command(LPVOID srb) {
  if (srb == nullptr) return SS_INVALID_CMD;
  switch (static_cast<SRB_ExecSCSICmd*>(srb)->SRB_Cmd) {
    case SC_EXEC_SCSI_CMD:
      return ExecScsi(static_cast<SRB_ExecSCSICmd*>(srb));
    case SC_ABORT_SRB:
      return Abort(static_cast<SRB_Abort*>(srb));
    default:
      return Finish(srb, SS_INVALID_CMD);
  }
}

extern "C" DWORD __cdecl GetASPI32SupportInfo(void) {
  int adapters = CurrentTargets().adapters;
  if (adapters == 0) return SS_NO_ADAPTERS << 8;
  return static_cast<DWORD>(SS_COMP << 8 | adapters);
}

static_assert(std::is_same_v<decltype(&SendASPI32Command), SendASPI32CommandFn>);
static_assert(std::is_same_v<decltype(&GetASPI32SupportInfo), GetASPI32SupportInfoFn>);
