// Writes a sample firmware image for the flash tool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "FirmwareImage.h"

namespace {

// Returns the exit status for bad arguments, 2, which main passes on; a failed write gives 1.
int Usage() {
  std::fprintf(stderr,
               "usage: fwimage --out FILE [--vendor V] [--product P] [--revision R] [--block-kb N]\n"
               "               [--commands N] [--last-kb N] [--oem CODE] [--oem-check N] [--fc HHHH] [--seed N]\n");
  return 2;
}

// The whole text must be a number: empty text fails on *text, and "12k" fails because end stops at
// the k. On overflow strtoul returns ULONG_MAX, which is above each max passed here.
bool ParseNumber(const char* text, unsigned long max, unsigned long& value, int base = 10) {
  char* end;
  value = std::strtoul(text, &end, base);
  return *text && !*end && value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  ImageSpec layout;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Each option takes a value, so a last argument standing alone gets the usage text.
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    unsigned long number = 0;
    bool ok = true;
    // In the numeric branches the comma runs after the assignment to ok, so the field is stored
    // even when the check failed; the test of ok below then exits before the layout is used.
    if (option == "--out") out = value;
    else if (option == "--vendor") layout.vendor = value;
    else if (option == "--product") layout.product = value;
    else if (option == "--revision") layout.revision = value;
    else if (option == "--oem") layout.oemCode = value;
    else if (option == "--block-kb") ok = ParseNumber(value, 255, number), layout.blockKB = static_cast<uint8_t>(number);
    else if (option == "--commands") ok = ParseNumber(value, 255, number), layout.cmdCount = static_cast<uint8_t>(number);
    else if (option == "--last-kb") ok = ParseNumber(value, 255, number), layout.lastKB = static_cast<uint32_t>(number);
    else if (option == "--oem-check") ok = ParseNumber(value, 255, number), layout.oemCheck = static_cast<uint8_t>(number);
    else if (option == "--seed") ok = ParseNumber(value, 1u << 30, number), layout.seed = static_cast<uint32_t>(number);
    else if (option == "--fc") {
      // The length test is needed because ParseNumber alone would take fewer digits. 1A2B is
      // stored as 0x1A, then 0x2B.
      ok = std::strlen(value) == 4 && ParseNumber(value, 0xFFFF, number, 16);
      layout.fcMarker = "FC";
      layout.fcCode[0] = static_cast<uint8_t>(number >> 8);
      layout.fcCode[1] = static_cast<uint8_t>(number);
    } else {
      return Usage();
    }
    if (!ok) {
      std::fprintf(stderr, "fwimage: bad value for %s: %s\n", option.c_str(), value);
      return 2;
    }
  }
  if (out.empty()) return Usage();
  auto image = MakeFirmwareImage(layout);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this one test
  // covers both.
  if (!file) {
    std::fprintf(stderr, "fwimage: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
