/*
 * Builds an image by filling a buffer with pseudo-random bytes driven by the seed, then
 * overwriting its tail with an identity block made from the same spec, so equal specs give
 * identical images.
 */
#include "FirmwareImage.h"

#include <algorithm>
#include <cstring>

#include "FwIdentBlock.h"

namespace {

template <size_t N>
void PutText(char (&out)[N], const std::string& text) {
  // Blanks go in first, so short text ends up padded; longer text is cut at N, and no terminator
  // is written.
  std::memset(out, ' ', N);
  std::memcpy(out, text.data(), std::min(N, text.size()));
}

}  // namespace

uint32_t ImageSize(const ImageSpec& layout) {
  // A count of 0 must not wrap below zero. The defaults give 33 * 62 + 2 = 2048 KB.
  uint32_t full = layout.cmdCount > 0 ? layout.cmdCount - 1u : 0u;
  return (full * layout.blockKB + layout.lastKB) * 1024u;
}

std::vector<uint8_t> MakeFirmwareImage(const ImageSpec& layout) {
  // Never smaller than the block, or the final copy would start before the buffer.
  std::vector<uint8_t> image(std::max<size_t>(ImageSize(layout), sizeof(FwIdentBlock)));
  uint32_t state = layout.seed * 2654435761u + 1;
  for (auto& byte : image) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  FwIdentBlock block = {};
  PutText(block.Vendor, layout.vendor);
  PutText(block.Product, layout.product);
  PutText(block.Revision, layout.revision);
  block.BlockKB = layout.blockKB;
  block.CmdCount = layout.cmdCount;
  block.OemCheck = layout.oemCheck;
  PutText(block.OemCode, layout.oemCode);
  std::memcpy(block.FcMarker, layout.fcMarker.data(), std::min(sizeof block.FcMarker, layout.fcMarker.size()));
  std::memcpy(block.FcCode, layout.fcCode, sizeof block.FcCode);
  std::memcpy(image.data() + image.size() - sizeof block, &block, sizeof block);
  return image;
}
