/*
 * Turns the command line into a DriveOptions by looking up each argument in a table of option
 * names and setters. ParseOptions walks the arguments left to right, hands each value to its
 * setter and stops at the first error, so options set before it keep their new values. The helpers
 * report problems as text, with an empty string for success, and ParseOptions puts the option's
 * name in front. Repeating an option replaces its value, except for the match lists, which grow.
 */
#include "DriveOptions.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace drivesim {

const char* const kUsage =
    "usage: drivesim --socket PATH [--tcp PORT] [--vendor TEXT] [--product TEXT] [--revision TEXT]\n"
    "                [--vendor-specific TEXT] [--peripheral HEX] [--oem CODE]\n"
    "                [--oem-reply valid|invalid|fail] [--disc] [--download-mode HHHH]\n"
    "                [--checksums HHHH,HHHH,HHHH] [--log PATH] [--firmware PATH]\n"
    "                [--fail MATCH]... [--vanish MATCH]... [--slow MS] [--guard HEX]\n"
    "MATCH: the hex bytes that start the command block, optionally @N for the Nth match only\n"
    "On Windows: --tcp PORT and no --socket\n";

namespace {

using Setter = std::function<std::string(DriveOptions&, const std::string&)>;

// The setter stores the value and returns an error text or an empty string; when takesValue is
// false it is passed an empty string.
struct OptionDef {
  const char* name;
  bool takesValue;
  Setter set;
};

bool ParseHex(const std::string& text, size_t maxDigits, uint32_t& value) {
  // The prefix is dropped before digits are counted, so 0x5A still passes as a two-digit byte.
  std::string digits = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? text.substr(2) : text;
  auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (digits.empty() || digits.size() > maxDigits || !std::all_of(digits.begin(), digits.end(), isHex)) return false;
  value = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
  return true;
}

std::string HexByte(const std::string& text, uint8_t& byte) {
  uint32_t value;
  if (!ParseHex(text, 2, value)) return "'" + text + "' is not a hex byte";
  byte = static_cast<uint8_t>(value);
  return "";
}

// Writes two bytes, high byte first: 1A2B gives 1A 2B, and a short 5 gives 00 05. Nothing is
// written on error.
std::string HexWord(const std::string& text, uint8_t* bigEndian) {
  uint32_t value;
  if (!ParseHex(text, 4, value)) return "'" + text + "' is not a 16-bit hex value";
  bigEndian[0] = static_cast<uint8_t>(value >> 8);
  bigEndian[1] = static_cast<uint8_t>(value);
  return "";
}

// Too long a text is refused, not cut, because DriveModel::Inquiry copies the field at full length
// into a fixed layout.
std::string BlankPadded(const std::string& text, size_t width, std::string& field) {
  if (text.size() > width) return "'" + text + "' is longer than " + std::to_string(width) + " characters";
  field = text + std::string(width - text.size(), ' ');
  return "";
}

std::vector<std::string> Split(const std::string& text, char separator) {
  // Starts with one part, so empty text gives one empty part and a trailing comma an empty last
  // one, which Checksums then refuses.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

std::string Checksums(const std::string& text, DriveOptions& options) {
  std::string error = "'" + text + "' is not three 16-bit hex values separated by commas";
  std::vector<std::string> parts = Split(text, ',');
  if (parts.size() != 3) return error;
  for (size_t i = 0; i < parts.size(); ++i) {
    // Value i lands in bytes 2i and 2i+1, so the third fills bytes 4 and 5.
    if (!HexWord(parts[i], &options.checksums[2 * i]).empty()) return error;
  }
  return "";
}

// FF0003@2 becomes the prefix FF 00 03 with nth 2; without @N, nth stays 0 and every such command
// matches.
std::string Match(const std::string& text, std::vector<CommandMatch>& into) {
  std::string error = "'" + text + "' is not hex bytes optionally followed by @N";
  size_t at = text.find('@');
  std::string hex = text.substr(0, at);
  CommandMatch match;
  // Whole bytes only, 16 at most. A leading 0x is refused too, since its first pair leaves HexByte
  // no digits.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 32) return error;
  for (size_t i = 0; i < hex.size(); i += 2) {
    uint8_t byte;
    if (!HexByte(hex.substr(i, 2), byte).empty()) return error;
    match.prefix.push_back(byte);
  }
  if (at != std::string::npos) {
    std::string count = text.substr(at + 1);
    if (count.empty() || count.size() > 6 || count.find_first_not_of("0123456789") != std::string::npos) return error;
    match.nth = std::stoi(count);
    // @0 is refused because nth 0 already stands for every match.
    if (match.nth < 1) return error;
  }
  into.push_back(match);
  return "";
}

std::string Milliseconds(const std::string& text, int& value) {
  // Seven digits at most, so std::stoi cannot overflow.
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
    return "'" + text + "' is not a number of milliseconds";
  value = std::stoi(text);
  return "";
}

std::string Port(const std::string& text, int& port) {
  // The length and digit tests come first, so std::stoi only sees valid numbers. Port 0 is allowed
  // and asks for a free port.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 65535) {
    return "'" + text + "' is not a port from 0 to 65535";
  }
  port = std::stoi(text);
  return "";
}

std::string OemReplyKind(const std::string& text, OemReply& kind) {
  if (text == "valid") kind = OemReply::Valid;
  else if (text == "invalid") kind = OemReply::Invalid;
  else if (text == "fail") kind = OemReply::Fail;
  else return "'" + text + "' is not valid, invalid or fail";
  return "";
}

const std::vector<OptionDef>& Definitions() {
  using O = DriveOptions;
  using S = const std::string&;
  // A new option needs only a row here and its line in kUsage.
  static const std::vector<OptionDef> definitions = {
      {"--socket", true, [](O& o, S v) { o.socketPath = v; return v.empty() ? "an empty path" : ""; }},
      {"--tcp", true, [](O& o, S v) { return Port(v, o.tcpPort); }},
      {"--log", true, [](O& o, S v) { o.logPath = v; return std::string(); }},
      {"--firmware", true, [](O& o, S v) { o.firmwarePath = v; return std::string(); }},
      {"--vendor", true, [](O& o, S v) { return BlankPadded(v, 8, o.vendor); }},
      {"--product", true, [](O& o, S v) { return BlankPadded(v, 16, o.product); }},
      {"--revision", true, [](O& o, S v) { return BlankPadded(v, 4, o.revision); }},
      {"--vendor-specific", true, [](O& o, S v) { return BlankPadded(v, 20, o.vendorSpecific); }},
      {"--peripheral", true, [](O& o, S v) { return HexByte(v, o.peripheral); }},
      {"--oem", true,
       [](O& o, S v) {
         o.oemCode = v;
         // The length must be exact: DriveModel::ReadOemCode copies the whole code to offset 4 of
         // an 8-byte reply.
         return v.size() == 3 ? "" : "'" + v + "' is not 3 characters";
       }},
      {"--oem-reply", true, [](O& o, S v) { return OemReplyKind(v, o.oemReply); }},
      {"--disc", false, [](O& o, S) { o.disc = true; return std::string(); }},
      {"--download-mode", true, [](O& o, S v) { return HexWord(v, o.downloadMode.data()); }},
      {"--checksums", true, [](O& o, S v) { return Checksums(v, o); }},
      {"--fail", true, [](O& o, S v) { return Match(v, o.failures); }},
      {"--vanish", true, [](O& o, S v) { return Match(v, o.vanishes); }},
      {"--slow", true, [](O& o, S v) { return Milliseconds(v, o.slowMs); }},
      {"--guard", true, [](O& o, S v) { return HexByte(v, o.guard); }},
  };
  return definitions;
}

const OptionDef* Find(const std::string& name) {
  for (const OptionDef& def : Definitions()) {
    if (name == def.name) return &def;
  }
  return nullptr;
}

}  // namespace

std::string ParseOptions(int argc, char** argv, DriveOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const OptionDef* def = Find(argv[i]);
    if (def == nullptr) return std::string("unknown option '") + argv[i] + "'";
    // Checked before the index moves on, so a last option without its value never reads past the
    // arguments.
    if (def->takesValue && i + 1 >= argc) return std::string(argv[i]) + " needs a value";
    // The next argument is taken as the value whatever it looks like: --log --disc logs to a file
    // named --disc.
    std::string value = def->takesValue ? argv[++i] : "";
    std::string error = def->set(options, value);
    if (!error.empty()) return std::string(def->name) + ": " + error;
  }
  return "";
}

}  // namespace drivesim
