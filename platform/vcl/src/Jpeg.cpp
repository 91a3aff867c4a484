// JPEG pictures through libjpeg. Its errors come back by longjmp to the
// one function that set the jump, where only plain data is alive.
#include <csetjmp>
#include <cstdio>  // before libjpeg, which needs FILE and size_t

#include <jpeglib.h>

#include "vcl/Graphics.h"

namespace vcl {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings are not reported

// Decodes into rgb (three bytes a pixel); false and a message on failure.
bool Decode(const uint8_t* data, size_t size, std::vector<uint8_t>& rgb, int& width, int& height, char* message) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(info.output_scanline) * static_cast<size_t>(width) * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

TJPEGImage::TJPEGImage() : bitmap_(new TBitmap) {}

void TJPEGImage::LoadFromBytes(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> rgb;
  int width = 0, height = 0;
  char message[JMSG_LENGTH_MAX];
  if (bytes.empty() || !Decode(bytes.data(), bytes.size(), rgb, width, height, message)) {
    throw EInvalidGraphic(("JPEG error: " + std::string(bytes.empty() ? "no data" : message)).c_str());
  }
  bitmap_->SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      bitmap_->SetPixel(x, y, static_cast<TColor>(p[0] | p[1] << 8 | p[2] << 16));
    }
  }
}

void TJPEGImage::Assign(const TPersistent* source) {
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(source)) {
    if (jpeg != this) bitmap_->Assign(jpeg->bitmap_.get());
    return;
  }
  TPersistent::Assign(source);
}

}  // namespace vcl
