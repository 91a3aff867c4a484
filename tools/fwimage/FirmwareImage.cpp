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

uint32_t ImageSize(const ImageSpec& layout) {
  uint32_t full = layout.cmdCount > 0 ? layout.cmdCount - 1u : 0u;
  return (full * layout.blockKB + layout.lastKB) * 1024u;
}

std::vector<uint8_t> MakeFirmwareImage(const ImageSpec& layout) {
  std::vector<uint8_t> image(std::max<size_t>(ImageSize(layout), kBlockSize));
  uint32_t state = layout.seed * 2654435761u + 1;
  for (auto& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  uint8_t* block = image.data() + image.size() - kBlockSize;
  std::memset(block, 0, kBlockSize);
  PutText(block, layout.vendor, 8);
  PutText(block + 8, layout.product, 16);
  PutText(block + 24, layout.revision, 4);
  block[28] = layout.blockKB;
  block[29] = layout.cmdCount;
  block[30] = layout.oemCheck;
  PutText(block + 32, layout.oemCode, 3);
  std::memcpy(block + 42, layout.fcMarker.data(), std::min<size_t>(2, layout.fcMarker.size()));
  block[44] = layout.fcCode[0];
  block[45] = layout.fcCode[1];
  return image;
}
