// Colours, cursors, fonts and pictures (BMP glyphs, JPEG faces).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vcl/Classes.h"

namespace vcl {

// 0x00BBGGRR as RGB() makes it; system colours have the top byte 0xFF.
using TColor = int32_t;

// Red sits in the low byte, so clRed is 0x0000FF and clBlue 0xFF0000, the reverse of the usual web
// notation. clNone and clDefault have a top byte of 0x1F and 0x20, so neither can equal an RGB
// colour (top byte 0) or a system colour (0xFF).
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080, clNavy = 0x800000,
                 clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080, clSilver = 0xC0C0C0, clRed = 0x0000FF,
                 clLime = 0x00FF00, clYellow = 0x00FFFF, clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00,
                 clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6, clCream = 0xF0FBFF,
                 clMedGray = 0xA4A0A0, clNone = 0x1FFFFFFF, clDefault = 0x20000000;

// Marks an index as a system colour: SystemColor(15) is 0xFF00000F. The OR is done unsigned and
// then cast, and since TColor is signed, the result is negative. Test the top byte before taking
// the low bytes as blue, green and red.
constexpr TColor SystemColor(int index) { return static_cast<TColor>(0xFF000000u | static_cast<uint32_t>(index)); }
// The indexes are those the Windows call GetSysColor takes, so they must not be renumbered; 25 has
// no name here.
constexpr TColor clScrollBar = SystemColor(0), clBackground = SystemColor(1), clActiveCaption = SystemColor(2),
                 clInactiveCaption = SystemColor(3), clMenu = SystemColor(4), clWindow = SystemColor(5),
                 clWindowFrame = SystemColor(6), clMenuText = SystemColor(7), clWindowText = SystemColor(8),
                 clCaptionText = SystemColor(9), clActiveBorder = SystemColor(10), clInactiveBorder = SystemColor(11),
                 clAppWorkSpace = SystemColor(12), clHighlight = SystemColor(13), clHighlightText = SystemColor(14),
                 clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16), clGrayText = SystemColor(17),
                 clBtnText = SystemColor(18), clInactiveCaptionText = SystemColor(19), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21), cl3DLight = SystemColor(22), clInfoText = SystemColor(23),
                 clInfoBk = SystemColor(24), clHotLight = SystemColor(26);

using TCursor = int16_t;
// The named shapes other than crDefault are negative, and -5 is left out. crDefault is 0, so
// zero-filled memory already means the default cursor.
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = uint8_t;

class TFont : public TPersistent {
 public:
  // Size in points at 96 pixels per inch, kept as the pixel Height.
  class TSizeProperty {
   public:
    explicit TSizeProperty(TFont* font) : font_(font) {}
    // The minus turns the negative Height back into a positive pixel count, and the division drops
    // the fraction: a Height of -11 gives 792 / 96 = 8 points.
    operator int() const { return -font_->Height * 72 / 96; }
    // Adding 36, half of 72, before the division rounds to the nearest pixel. For 8 points that is
    // (768 + 36) / 72 = 11, stored as -11, the default Height. Only the font's Height changes;
    // nothing is redrawn by this.
    TSizeProperty& operator=(int points) {
      font_->Height = -(points * 96 + 36) / 72;
      return *this;
    }

   private:
    TFont* font_;
  };

  TFont();
  UnicodeString Name;
  int Height = -11;  // negative: the character height in pixels
  // Holds no size of its own, just a pointer back to this font, so Size and Height can't disagree
  // and a write to either shows in both.
  TSizeProperty Size{this};
  TFontCharset Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  TFontStyles Style;
  TFontPitch Pitch = fpDefault;

  void Assign(const TPersistent* source) override;
};

class TGraphic : public TPersistent {
 public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // One zero side is enough: a graphic 10 wide and 0 high has no pixels.
  bool Empty() const { return Width() == 0 || Height() == 0; }
  virtual void LoadFromBytes(std::span<const uint8_t> bytes) = 0;  // EInvalidGraphic when unreadable
};

// Pixels in memory, top row first, each a TColor (0x00BBGGRR).
class TBitmap : public TGraphic {
 public:
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  void SetSize(int width, int height);
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);
  bool Equals(const TBitmap* other) const;
  void LoadFromBytes(std::span<const uint8_t> bytes) override;  // a .bmp file
  void Assign(const TPersistent* source) override;

 private:
  // These three describe one image: width_ and height_ must change together with the length of
  // pixels_, or pixel access would reach the wrong place.
  int width_ = 0;
  int height_ = 0;
  std::vector<TColor> pixels_;
};

// Keeps the picture as a decoded TBitmap and takes its size from there, so it has no dimensions of
// its own to keep in step.
class TJPEGImage : public TGraphic {
 public:
  TJPEGImage();
  int Width() const override { return bitmap_->Width(); }
  int Height() const override { return bitmap_->Height(); }
  // The image keeps ownership; the pointer must not outlive it.
  const TBitmap* Bitmap() const { return bitmap_.get(); }  // the decoded pixels
  void LoadFromBytes(std::span<const uint8_t> bytes) override;
  void Assign(const TPersistent* source) override;

 private:
  // Must never be null, even before anything is loaded, because Width and Height go through it
  // without a check.
  std::unique_ptr<TBitmap> bitmap_;
};

// A picture of whatever kind its bytes are: JPEG or BMP.
class TPicture : public TPersistent {
 public:
  // Null while the picture holds nothing. The object belongs to the picture, so don't delete it,
  // and ask again after a load or an Assign, which may replace it.
  TGraphic* Graphic() const { return graphic_.get(); }
  // An empty picture reports 0 by 0, so callers can measure it without first testing Graphic().
  int Width() const { return graphic_ ? graphic_->Width() : 0; }
  int Height() const { return graphic_ ? graphic_->Height() : 0; }
  void LoadFromBytes(std::span<const uint8_t> bytes);
  void Assign(const TPersistent* source) override;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

// An owned object that takes a copy when assigned, as Glyph = bitmap does.
template <class T>
class TOwned {
 public:
  // The object exists from the start, so owners can use -> at once without a null test. T
  // therefore needs a default constructor.
  TOwned() : object_(new T) {}
  // Copies the content into the object already held instead of taking the pointer. The caller
  // still owns source, and pointers obtained from get() earlier stay valid.
  TOwned& operator=(const T* source) {
    object_->Assign(source);
    return *this;
  }
  T* operator->() const { return object_.get(); }
  // Lets the holder be passed where a T* is expected. It lends the pointer only; deleting it would
  // free the object twice.
  operator T*() const { return object_.get(); }
  T* get() const { return object_.get(); }

 private:
  std::unique_ptr<T> object_;
};

}  // namespace vcl
