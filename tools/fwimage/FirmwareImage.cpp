#include "FirmwareImage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBlockSize = 48;

void PutText(uint8_t* out, const std::string& text, size_t width) {
  std::memset(out, ' ', width);
  std::memcpy(out, text.data(), std::min(width, text.size()));
}

}  // namespace

uint32_t ImageSize(const ImageSpec& spec) {
  uint32_t full = spec.cmdCount > 0 ? spec.cmdCount - 1u : 0u;
  return (full * spec.blockKB + spec.lastKB) * 1024u;
}

std::vector<uint8_t> MakeFirmwareImage(const ImageSpec& spec) {
  std::vector<uint8_t> image(std::max<size_t>(ImageSize(spec), kBlockSize));
  uint32_t state = spec.seed * 2654435761u + 1;
  for (auto& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  uint8_t* block = image.data() + image.size() - kBlockSize;
  std::memset(block, 0, kBlockSize);
  PutText(block, spec.vendor, 8);
  PutText(block + 8, spec.product, 16);
  PutText(block + 24, spec.revision, 4);
  block[28] = spec.blockKB;
  block[29] = spec.cmdCount;
  block[30] = spec.oemCheck;
  PutText(block + 32, spec.oemCode, 3);
  std::memcpy(block + 42, spec.fcMarker.data(), std::min<size_t>(2, spec.fcMarker.size()));
  block[44] = spec.fcCode[0];
  block[45] = spec.fcCode[1];
  return image;
}
