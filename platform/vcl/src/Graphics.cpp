/*
 * Reads uncompressed .bmp data into TColor pixels and copies images between bitmaps, JPEG images
 * and pictures. Loading a bitmap first checks the headers and works out a layout; the pixel loop
 * then relies on that layout and does no bounds checks of its own on the input. A picture owns at
 * most one graphic, picks its kind from the leading bytes, and replaces it only once the new one
 * is complete.
 */
#include "vcl/Graphics.h"

#include <cstring>

namespace vcl {
namespace {

// Assembles the value low byte first, whatever the byte order of the machine. The range check here
// is what lets ReadBmpLayout ask for header fields without testing the size each time.
uint32_t Read32(std::span<const uint8_t> bytes, size_t at) {
  if (at + 4 > bytes.size()) throw EInvalidGraphic(u"Bitmap image is not valid");
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t Read16(std::span<const uint8_t> bytes, size_t at) {
  if (at + 2 > bytes.size()) throw EInvalidGraphic(u"Bitmap image is not valid");
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// Red ends up in the low byte: the file bytes 10 20 30 (hex), in blue, green, red order, give
// 0x102030.
TColor FromBgr(const uint8_t* bgr) { return static_cast<TColor>(bgr[2] | bgr[1] << 8 | bgr[0] << 16); }

// The layout of a .bmp file that matters for reading its pixels.
struct BmpLayout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitsPerPixel = 0;
  size_t pixelOffset = 0;
  size_t stride = 0;
  std::vector<TColor> palette;
};

BmpLayout ReadBmpLayout(std::span<const uint8_t> bytes) {
  if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M') throw EInvalidGraphic(u"Bitmap image is not valid");
  BmpLayout layout;
  layout.pixelOffset = Read32(bytes, 10);
  uint32_t headerSize = Read32(bytes, 14);
  // The 12-byte header stores its sizes as unsigned 16-bit fields, so such a bitmap is never
  // top-down; the longer headers use signed 32-bit ones, where a negative height means top-down.
  bool core = headerSize == 12;
  int32_t height;
  if (core) {
    layout.width = Read16(bytes, 18);
    height = Read16(bytes, 20);
    layout.bitsPerPixel = Read16(bytes, 24);
  } else {
    layout.width = static_cast<int32_t>(Read32(bytes, 18));
    height = static_cast<int32_t>(Read32(bytes, 22));
    layout.bitsPerPixel = Read16(bytes, 28);
    uint32_t compression = Read32(bytes, 30);
    if (compression != 0 && !(compression == 3 && layout.bitsPerPixel == 32)) {
      throw EInvalidGraphic(u"Compressed bitmaps are not supported");
    }
  }
  layout.topDown = height < 0;
  layout.height = height < 0 ? -height : height;
  int bpp = layout.bitsPerPixel;
  if (layout.width <= 0 || layout.width > 16384 || layout.height > 16384 ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
    throw EInvalidGraphic(u"Bitmap image is not valid");
  }
  if (bpp <= 8) {
    uint32_t used = core ? 0 : Read32(bytes, 46);
    // A count of zero means a full palette, for example 16 entries at 4 bits per pixel. Entries
    // take three bytes after the short header and four otherwise.
    size_t count = used ? used : size_t{1} << bpp;
    size_t entry = core ? 3 : 4;
    size_t at = 14 + headerSize;
    if (at + count * entry > bytes.size()) throw EInvalidGraphic(u"Bitmap image is not valid");
    for (size_t i = 0; i < count; ++i) layout.palette.push_back(FromBgr(&bytes[at + i * entry]));
  }
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31)
  // / 32 * 4 gives 16 bytes for 15 bytes of data.
  layout.stride = (static_cast<size_t>(layout.width) * static_cast<size_t>(bpp) + 31) / 32 * 4;
  // Every row must lie inside the input, since LoadFromBytes takes raw row pointers from this
  // offset and stride.
  if (layout.pixelOffset + layout.stride * static_cast<size_t>(layout.height) > bytes.size()) {
    throw EInvalidGraphic(u"Bitmap image is not valid");
  }
  return layout;
}

TColor BmpPixel(const BmpLayout& layout, const uint8_t* row, int x) {
  int bpp = layout.bitsPerPixel;
  if (bpp >= 24) return FromBgr(row + static_cast<size_t>(x) * static_cast<size_t>(bpp / 8));
  // Small pixels are packed with the leftmost in the high bits. At 4 bits, x = 3 reads byte 1 with
  // shift 0, its low half. An index beyond a short palette gives black.
  int perByte = 8 / bpp;
  int shift = (perByte - 1 - x % perByte) * bpp;
  size_t index = (row[x / perByte] >> shift) & ((1 << bpp) - 1);
  return index < layout.palette.size() ? layout.palette[index] : clBlack;
}

}  // namespace

TFont::TFont() : Name(u"Tahoma") {}

void TFont::Assign(const TPersistent* source) {
  const auto* font = dynamic_cast<const TFont*>(source);
  if (!font) return TPersistent::Assign(source);
  Name = font->Name, Height = font->Height, Charset = font->Charset;
  Color = font->Color, Style = font->Style, Pitch = font->Pitch;
}

// TBitmap

void TBitmap::SetSize(int width, int height) {
  // Negative sizes become zero, and the old pixels are dropped: the whole area turns white even
  // when the size stays the same.
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), clWhite);
}

TColor TBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)];
}

void TBitmap::SetPixel(int x, int y, TColor color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] = color;
}

bool TBitmap::Equals(const TBitmap* other) const {
  return other && width_ == other->width_ && height_ == other->height_ && pixels_ == other->pixels_;
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> bytes) {
  // The layout is read before SetSize, so input that it rejects leaves the current image as it
  // was.
  BmpLayout layout = ReadBmpLayout(bytes);
  SetSize(layout.width, layout.height);
  for (int y = 0; y < height_; ++y) {
    // Rows are stored bottom-up unless the layout says otherwise: with height 3, y = 0 comes from
    // stored row 2.
    int stored = layout.topDown ? y : height_ - 1 - y;
    const uint8_t* row = &bytes[layout.pixelOffset + layout.stride * static_cast<size_t>(stored)];
    for (int x = 0; x < width_; ++x) SetPixel(x, y, BmpPixel(layout, row, x));
  }
}

void TBitmap::Assign(const TPersistent* source) {
  if (source == this) return;
  if (const auto* bitmap = dynamic_cast<const TBitmap*>(source)) {
    width_ = bitmap->width_, height_ = bitmap->height_, pixels_ = bitmap->pixels_;
  } else if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
    Assign(jpeg->Bitmap());
  } else if (const auto* picture = dynamic_cast<const TPicture*>(source)) {
    // A picture without a graphic clears the bitmap, just as a null source does.
    if (picture->Graphic()) {
      Assign(picture->Graphic());
    } else {
      SetSize(0, 0);
    }
  } else if (!source) {
    SetSize(0, 0);
  } else {
    TPersistent::Assign(source);
  }
}

// TPicture

void TPicture::LoadFromBytes(std::span<const uint8_t> bytes) {
  bool jpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  std::unique_ptr<TGraphic> graphic(jpeg ? static_cast<TGraphic*>(new TJPEGImage) : new TBitmap);
  // Loads into the new object first; if this throws, the picture keeps its old graphic.
  graphic->LoadFromBytes(bytes);
  graphic_ = std::move(graphic);
}

void TPicture::Assign(const TPersistent* source) {
  if (source == this) return;
  if (!source) {
    graphic_.reset();
    return;
  }
  const auto* picture = dynamic_cast<const TPicture*>(source);
  const TGraphic* graphic = picture ? picture->Graphic() : dynamic_cast<const TGraphic*>(source);
  if (!graphic) {
    // An empty picture empties this one; a source that is neither picture nor graphic is left to
    // the base class.
    if (picture) return graphic_.reset();
    return TPersistent::Assign(source);
  }
  std::unique_ptr<TGraphic> copy(dynamic_cast<const TJPEGImage*>(graphic) ? static_cast<TGraphic*>(new TJPEGImage)
                                                                          : new TBitmap);
  // The copy is finished before the old graphic is freed, so a picture can even be assigned the
  // graphic it holds.
  copy->Assign(graphic);
  graphic_ = std::move(copy);
}

}  // namespace vcl
