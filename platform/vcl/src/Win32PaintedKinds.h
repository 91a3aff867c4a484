// The controls a form's window paints itself, one kind per control class,
// as a widgetset keeps one class per component class: how a kind is
// painted, what its look depends on and which of its items a point falls
// on, side by side; the form's window asks the kind and never the class.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "vcl/Controls.h"

namespace vcl::detail {

const wchar_t* Wide(const UnicodeString& text);
// A system colour looked up; the default colour and none give the fallback.
COLORREF ColorRef(TColor color, COLORREF fallback);
void Fill(HDC dc, const RECT& rect, COLORREF color);

// A 32-bit top-down picture in memory that GDI draws into and bitmaps are
// copied into pixel by pixel (a glyph's transparent colour skipped).
class TSurface {
 public:
  TSurface(HDC screen, int width, int height);
  ~TSurface();
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  HDC Dc() const { return dc_; }
  bool Ready() const { return pixels_ != nullptr; }
  void Blit(const TBitmap& image, int left, int top, const RECT& clip, bool transparent);

 private:
  int width_;
  int height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* pixels_ = nullptr;
};

struct TPaintedKind {
  void (*Paint)(TSurface& surface, const TControl& control, RECT inForm);
  void (*AppendLook)(std::u16string& key, const TControl& control);         // what only this kind's look depends on
  std::optional<int> (*HitItem)(const TControl& control, POINT inControl);  // an item under the pointer, if any
  void (*ClickItem)(TControl& control, int item);                           // the component's own click on it
};

// The one lookup: the kind of the most derived class that has one. A
// control of no painted class paints nothing and has no items.
const TPaintedKind& KindOf(const TControl& control);

// What a control looks like, as a string: when it differs from the one
// painted last, the control is painted again.
std::u16string LookKey(const TControl& control);
void AppendKey(std::u16string& key, long long value);
void AppendKey(std::u16string& key, const UnicodeString& text);

}  // namespace vcl::detail
