#include <cstdarg>
#include <cstdio>
#include <string>

#include "Kernel.h"

namespace winapi {
namespace {

constexpr int kLargestOutput = 1024;  // with the terminating zero

bool IsIntegerConversion(char c) {
  return c == 'd' || c == 'i' || c == 'u' || c == 'x' || c == 'X' || c == 'o';
}

// Copies one conversion from format[at] (just past '%') into out, with
// the size prefixes of Windows turned into those of this host.
size_t TranslateConversion(const char* format, size_t at, std::string& out) {
  while (format[at] && std::string("-+ #0123456789.*").find(format[at]) != std::string::npos) out += format[at++];
  if (format[at] == 'I' && format[at + 1] == '6' && format[at + 2] == '4') {
    out += "ll";
    at += 3;
  } else if (format[at] == 'I' && format[at + 1] == '3' && format[at + 2] == '2') {
    at += 3;
  } else if (format[at] == 'l' && IsIntegerConversion(format[at + 1])) {
    ++at;  // "l" is 32 bits on Windows
  }
  if (format[at]) out += format[at++];
  return at;
}

std::string HostFormat(const char* format) {
  std::string out;
  for (size_t at = 0; format[at];) {
    char c = format[at++];
    out += c;
    if (c == '%') at = TranslateConversion(format, at, out);
  }
  return out;
}

}  // namespace
}  // namespace winapi

int __cdecl wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  if (!buffer || !format) return 0;
  std::string hostFormat = winapi::HostFormat(format);
  va_list arguments;
  va_start(arguments, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int length = std::vsnprintf(buffer, winapi::kLargestOutput, hostFormat.c_str(), arguments);
#pragma GCC diagnostic pop
  va_end(arguments);
  if (length < 0) {
    buffer[0] = '\0';
    return 0;
  }
  return length < winapi::kLargestOutput ? length : winapi::kLargestOutput - 1;
}
