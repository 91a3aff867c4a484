/*
 * Answers SCSI command blocks as one simulated drive would, from a table of accepted commands and
 * the state held in the options. Handle has Respond find the table row, check the block's form,
 * apply any injected vanish or failure, and only then run the row's handler; the outcome is logged
 * before it is returned. Handlers share options_, so a set download mode or an ejected disc shows
 * in later replies. OpenLog has to succeed before the first Handle if that command is to be
 * recorded.
 */
#include "DriveModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace drivesim {
namespace {

// What a row demands of the block's last byte, at kGuardOffset: nothing, zero, or the configured
// guard value.
enum class Byte11 { Any, Zero, Guard };

constexpr size_t kInquiryLength = 96;
constexpr uint32_t kMaxChunk = 65536;

Reply Good(std::vector<uint8_t> data = {}) {
  Reply reply;
  reply.scsiStatus = kStatusGood;
  reply.data = std::move(data);
  return reply;
}

// The arguments are sense key, additional sense code and qualifier: 05/24/00 is an invalid field
// in the block, 05/20/00 an unknown operation, 04/44/00 an internal failure and 02/3A/00 a missing
// medium.
Reply IllegalField() { return CheckCondition(0x05, 0x24, 0x00); }
Reply UnknownOperation() { return CheckCondition(0x05, 0x20, 0x00); }
Reply HardwareError() { return CheckCondition(0x04, 0x44, 0x00); }
Reply NotReady() { return CheckCondition(0x02, 0x3A, 0x00); }

// Joins bytes 1 and 2 high byte first: FF 02 FC gives 0x02FC.
uint16_t VendorId(const Request& request) { return static_cast<uint16_t>(request.cdb[1] << 8 | request.cdb[2]); }

const char* DirectionName(Direction direction) {
  switch (direction) {
    case Direction::None: return "none";
    case Direction::In: return "in";
    case Direction::Out: return "out";
  }
  return "?";
}

std::string Answer(const Outcome& outcome) {
  if (outcome.vanish) return "VANISH";
  const Reply& reply = outcome.reply;
  if (reply.scsiStatus == kStatusGood) return "GOOD";
  char text[32];
  // In fixed-format sense data the key is the low half of byte 2, and the code and qualifier are
  // bytes 12 and 13.
  std::snprintf(text, sizeof text, "CHECK %02X/%02X/%02X", reply.sense[2] & 0x0F, reply.sense[12], reply.sense[13]);
  return text;
}

bool WriteFile(const std::string& path, bool restart, const std::vector<uint8_t>& data) {
  std::FILE* file = std::fopen(path.c_str(), restart ? "wb" : "ab");
  if (file == nullptr) return false;
  bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  // The file is closed even after a short write, and a failed close counts as a failure because
  // buffered data may only reach the disk then.
  return std::fclose(file) == 0 && written;
}

}  // namespace

// One row of the command table. An empty vendorId means the operation code alone identifies the
// command; the length limits are inclusive and apply to the data phase.
struct DriveModel::Command {
  uint8_t operation;
  std::optional<uint16_t> vendorId;
  std::vector<uint8_t> blockLengths;
  Direction direction;
  uint32_t minLength;
  uint32_t maxLength;
  Byte11 byte11;
  Reply (DriveModel::*run)(const Request&);
};

const std::vector<DriveModel::Command>& DriveModel::Commands() {
  using D = DriveModel;
  // Built once and kept for the life of the process, so the pointers Identify returns stay valid.
  // A checksum read, for example, needs a 12-byte block, direction in, exactly 8 data bytes and
  // the guard.
  static const std::vector<Command> commands = {
      {kOpTestUnitReady, {}, {6}, Direction::None, 0, 0, Byte11::Any, &D::TestUnitReady},
      {kOpInquiry, {}, {6, 12}, Direction::In, 1, 255, Byte11::Any, &D::Inquiry},
      {kOpStartStopUnit, {}, {6}, Direction::None, 0, 0, Byte11::Any, &D::StartStopUnit},
      {kOpVendor, kVendorDownloadChunk, {12}, Direction::Out, 1, kMaxChunk, Byte11::Zero, &D::DownloadChunk},
      {kOpVendor, kVendorReadChecksums, {12}, Direction::In, 8, 8, Byte11::Guard, &D::ReadChecksums},
      {kOpVendor, kVendorSetDownloadMode, {12}, Direction::None, 0, 0, Byte11::Guard, &D::SetDownloadMode},
      {kOpVendor, kVendorGetDownloadMode, {12}, Direction::In, 8, 8, Byte11::Guard, &D::GetDownloadMode},
      {kOpVendor, kVendorReadOemCode, {12}, Direction::In, 8, 8, Byte11::Guard, &D::ReadOemCode},
      {kOpVendor, kVendorPrepareSuffix, {12}, Direction::None, 0, 0, Byte11::Guard, &D::PrepareSuffix},
  };
  return commands;
}

// The counters are sized from options_, not from the moved-from parameter; this needs options_ to
// stay declared before them in the class.
DriveModel::DriveModel(DriveOptions options)
    : options_(std::move(options)),
      failuresSeen_(options_.failures.size()),
      vanishesSeen_(options_.vanishes.size()) {}

DriveModel::~DriveModel() {
  if (log_ != nullptr) std::fclose(log_);
}

std::string DriveModel::OpenLog() {
  if (options_.logPath.empty()) return "";
  log_ = std::fopen(options_.logPath.c_str(), "w");
  return log_ != nullptr ? "" : options_.logPath + ": " + std::strerror(errno);
}

Outcome DriveModel::Handle(const Request& request) {
  Outcome outcome = Respond(request);
  Log(request, outcome);
  return outcome;
}

// Looks only at the operation and vendor id. A known command in a bad form is therefore still
// found, and is answered as an illegal field instead of an unknown operation.
const DriveModel::Command* DriveModel::Identify(const Request& request) {
  for (const Command& command : Commands()) {
    if (request.cdbLength == 0 || command.operation != request.cdb[0]) continue;
    if (!command.vendorId || *command.vendorId == VendorId(request)) return &command;
  }
  return nullptr;
}

bool DriveModel::IsWellFormed(const Command& command, const Request& request) const {
  const auto& lengths = command.blockLengths;
  if (std::find(lengths.begin(), lengths.end(), request.cdbLength) == lengths.end()) return false;
  if (request.direction != command.direction) return false;
  if (request.dataLength < command.minLength || request.dataLength > command.maxLength) return false;
  uint8_t byte11 = request.cdb[kGuardOffset];
  if (command.byte11 == Byte11::Zero) return byte11 == 0;
  if (command.byte11 == Byte11::Guard) return byte11 == options_.guard;
  return true;
}

// Counts every well-formed command that a match names, so that @N means the
// Nth such command whatever came in between.
bool DriveModel::Matches(const std::vector<CommandMatch>& matches, std::vector<int>& seen, const Request& request) {
  bool hit = false;
  // No early exit after a hit: each counter has to advance. With FF@1 and FF0003@2, the first FF
  // 00 03 block hits the former and still counts towards the latter.
  for (size_t i = 0; i < matches.size(); ++i) {
    const std::vector<uint8_t>& prefix = matches[i].prefix;
    if (prefix.size() > request.cdbLength || !std::equal(prefix.begin(), prefix.end(), request.cdb)) continue;
    ++seen[i];
    hit = hit || matches[i].nth == 0 || matches[i].nth == seen[i];
  }
  return hit;
}

Outcome DriveModel::Respond(const Request& request) {
  const Command* command = Identify(request);
  if (command == nullptr) return {UnknownOperation()};
  if (!IsWellFormed(*command, request)) return {IllegalField()};
  // Malformed blocks have already returned, so they never use up an @N count. A vanish takes
  // precedence over a failure for the same block.
  if (Matches(options_.vanishes, vanishesSeen_, request)) return {Reply{}, true};
  if (Matches(options_.failures, failuresSeen_, request)) return {HardwareError()};
  // Handlers run last, so a command failed on purpose changes no drive state and writes no
  // firmware.
  return {(this->*command->run)(request)};
}

void DriveModel::Log(const Request& request, const Outcome& outcome) {
  if (log_ == nullptr) return;
  std::string line;
  for (size_t i = 0; i < request.cdbLength; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", request.cdb[i]);
    line += hex;
  }
  // A 36-byte INQUIRY reads "12 00 00 00 24 00 in 36 GOOD".
  line += std::string(DirectionName(request.direction)) + " " + std::to_string(request.dataLength) + " " +
          Answer(outcome) + "\n";
  std::fputs(line.c_str(), log_);
  // Flushed per command so the line is on file even if the process ends abruptly, as after a
  // vanish.
  std::fflush(log_);
}

Reply DriveModel::TestUnitReady(const Request&) { return options_.disc ? Good() : NotReady(); }

Reply DriveModel::Inquiry(const Request& request) {
  std::vector<uint8_t> data(kInquiryLength, 0);
  data[0] = options_.peripheral;
  data[1] = 0x80;  // removable medium
  data[3] = 0x02;  // response data format
  // The additional length counts the bytes after this one: 96 - 5 = 91. It stays 91 when the reply
  // is cut short.
  data[4] = kInquiryLength - 5;
  // Copies without a bounds check; the fields fit because option parsing pads each text to its
  // exact width: 8, 16, 4 and 20 bytes, ending at offset 56.
  auto put = [&data](size_t offset, const std::string& text) { std::copy(text.begin(), text.end(), &data[offset]); };
  put(8, options_.vendor);
  put(16, options_.product);
  put(32, options_.revision);
  put(36, options_.vendorSpecific);
  // The shortest of the transfer length, the block's allocation length and the full 96 bytes wins;
  // an allocation length of 0 gives an empty reply.
  data.resize(std::min<size_t>({request.dataLength, request.cdb[4], kInquiryLength}));
  return Good(std::move(data));
}

Reply DriveModel::StartStopUnit(const Request& request) {
  constexpr uint8_t kEject = 0x02;  // load/eject set, start clear
  // Compares the whole byte, so 0x03 (load) does nothing. No command puts the disc back.
  if (request.cdb[4] == kEject) options_.disc = false;
  return Good();
}

// Mode byte 0 marks the first chunk of an image; any other value continues it.
Reply DriveModel::DownloadChunk(const Request& request) {
  // Without a firmware path chunks are accepted and dropped.
  if (options_.firmwarePath.empty()) return Good();
  if (WriteFile(options_.firmwarePath, request.cdb[5] == 0, request.data)) return Good();
  std::fprintf(stderr, "drivesim: %s: %s\n", options_.firmwarePath.c_str(), std::strerror(errno));
  return HardwareError();
}

Reply DriveModel::ReadChecksums(const Request&) {
  std::vector<uint8_t> data(options_.checksums.begin(), options_.checksums.end());
  data.resize(8, 0);
  return Good(std::move(data));
}

Reply DriveModel::SetDownloadMode(const Request& request) {
  // The high byte is cleared: after --download-mode 0102, setting mode 05 reads back as 00 05.
  options_.downloadMode = {0, request.cdb[5]};
  return Good();
}

Reply DriveModel::GetDownloadMode(const Request&) {
  std::vector<uint8_t> data(options_.downloadMode.begin(), options_.downloadMode.end());
  data.resize(8, 0);
  return Good(std::move(data));
}

// A drive without the OEM command rejects it as an unknown operation.
Reply DriveModel::ReadOemCode(const Request&) {
  if (options_.oemReply == OemReply::Fail) return UnknownOperation();
  std::vector<uint8_t> data(8, 0);
  data[1] = options_.oemReply == OemReply::Valid ? 0x06 : 0x05;
  // The code's three characters fill bytes 4 to 6; byte 7 stays zero.
  std::copy(options_.oemCode.begin(), options_.oemCode.end(), &data[4]);
  return Good(std::move(data));
}

Reply DriveModel::PrepareSuffix(const Request&) { return Good(); }

}  // namespace drivesim
