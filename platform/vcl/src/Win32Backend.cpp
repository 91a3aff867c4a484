// Forms as windows of the system. A form's window is painted from its
// component model (every control inside it is drawn by the form); the app
// changes plain members and never asks for a repaint (ControlChanged is
// not needed), so each time the loop goes idle the shown forms are compared
// with what was painted and only what changed is repainted.
// Work for the UI thread arrives as a message to the application window,
// so that it also runs inside the system's own modal loops (boxes, the
// open dialog, the move loop of a dragged form).
#include "Win32Backend.h"

#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Internal.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace vcl::detail {
namespace {

constexpr wchar_t kFormClass[] = L"MovarekForm";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kLoopTimer = 1;
constexpr int kListRowHeight = 17;
constexpr int kCheckSize = 13;

const wchar_t* Wide(const UnicodeString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

COLORREF ColorRef(TColor color, COLORREF fallback) {
  if (color == clDefault || color == clNone) return fallback;
  if (static_cast<uint32_t>(color) & 0xFF000000u) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color);
}

// 0x00BBGGRR as a 32-bit DIB pixel, 0x00RRGGBB.
uint32_t DibPixel(COLORREF color) {
  return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color);
}

// Where a control lies in its form's window.
RECT FormRect(const TControl& control) {
  RECT rect{control.Left, control.Top, control.Left + control.Width, control.Top + control.Height};
  for (const TControl* parent = control.Parent; parent && parent->Parent; parent = parent->Parent) {
    OffsetRect(&rect, parent->Left, parent->Top);
  }
  return rect;
}

// The controls a form draws, in painting order: of each parent, the
// graphic controls first, then the windowed ones, each in creation order.
void CollectChildren(const TComponent* owner, std::vector<TControl*>& all) {
  for (int i = 0; i < owner->ComponentCount; ++i) {
    if (auto* control = dynamic_cast<TControl*>(owner->Components[i])) all.push_back(control);
    CollectChildren(owner->Components[i], all);
  }
}

void AppendInPaintOrder(const std::vector<TControl*>& all, const TControl* parent, std::vector<TControl*>& out) {
  for (bool windowed : {false, true}) {
    for (TControl* control : all) {
      if (control->Parent != parent || (dynamic_cast<TWinControl*>(control) != nullptr) != windowed) continue;
      out.push_back(control);
      AppendInPaintOrder(all, control, out);
    }
  }
}

std::vector<TControl*> PaintOrder(const TForm* form) {
  std::vector<TControl*> all, ordered;
  CollectChildren(form, all);
  AppendInPaintOrder(all, form, ordered);
  return ordered;
}

// A 32-bit top-down picture in memory that GDI draws into and bitmaps are
// copied into pixel by pixel (a glyph's transparent colour skipped).
class TSurface {
 public:
  TSurface(HDC screen, int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(screen);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<uint32_t*>(bits);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~TSurface() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  TSurface(const TSurface&) = delete;
  TSurface& operator=(const TSurface&) = delete;

  HDC Dc() const { return dc_; }
  bool Ready() const { return pixels_ != nullptr; }

  void Blit(const TBitmap& image, int left, int top, const RECT& clip, bool transparent) {
    if (!pixels_ || image.Empty()) return;
    GdiFlush();
    TColor key = image.Pixel(0, image.Height() - 1);
    for (int y = 0; y < image.Height(); ++y) {
      int row = top + y;
      if (row < std::max<LONG>(clip.top, 0) || row >= std::min<LONG>(clip.bottom, height_)) continue;
      for (int x = 0; x < image.Width(); ++x) {
        int column = left + x;
        if (column < std::max<LONG>(clip.left, 0) || column >= std::min<LONG>(clip.right, width_)) continue;
        TColor color = image.Pixel(x, y);
        if (transparent && color == key) continue;
        pixels_[static_cast<size_t>(row) * static_cast<size_t>(width_) + static_cast<size_t>(column)] =
            DibPixel(static_cast<COLORREF>(color));
      }
    }
  }

 private:
  int width_;
  int height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* pixels_ = nullptr;
};

class TFontScope {
 public:
  TFontScope(HDC dc, const TFont& font) : dc_(dc) {
    font_ = CreateFontW(font.Height, 0, 0, 0, font.Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL,
                        font.Style.Contains(fsItalic), font.Style.Contains(fsUnderline),
                        font.Style.Contains(fsStrikeOut), font.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH, Wide(font.Name));
    old_ = SelectObject(dc_, font_);
    SetTextColor(dc_, ColorRef(font.Color, GetSysColor(COLOR_WINDOWTEXT)));
    SetBkMode(dc_, TRANSPARENT);
  }
  ~TFontScope() {
    SelectObject(dc_, old_);
    DeleteObject(font_);
  }
  TFontScope(const TFontScope&) = delete;
  TFontScope& operator=(const TFontScope&) = delete;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_;
};

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Text(HDC dc, const TControl& control, const UnicodeString& text, RECT rect, UINT format) {
  TFontScope font(dc, *control.Font);
  DrawTextW(dc, Wide(text), text.Length(), &rect, format | DT_NOPREFIX);
}

UINT AlignmentFormat(TAlignment alignment) {
  return alignment == taCenter ? DT_CENTER : alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
}

void PaintLabel(HDC dc, const TLabel& label, const RECT& rect) {
  if (!label.Transparent) Fill(dc, rect, ColorRef(label.Color, GetSysColor(COLOR_BTNFACE)));
  // A label that sizes itself to its text is never cut short.
  UINT format = AlignmentFormat(label.Alignment) | (label.WordWrap ? DT_WORDBREAK : 0) |
                (label.AutoSize && !label.WordWrap ? DT_NOCLIP : 0);
  if (label.Layout == tlCenter) format |= DT_VCENTER | DT_SINGLELINE;
  Text(dc, label, label.DisplayText(), rect, format);
}

void PaintImage(TSurface& surface, const TImage& image, const RECT& rect) {
  const TGraphic* graphic = image.Picture->Graphic();
  const TBitmap* pixels = dynamic_cast<const TBitmap*>(graphic);
  if (auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic)) pixels = jpeg->Bitmap();
  if (!pixels) return;
  int left = rect.left, top = rect.top;
  if (image.Center) {
    left += (image.Width - pixels->Width()) / 2;
    top += (image.Height - pixels->Height()) / 2;
  }
  surface.Blit(*pixels, left, top, rect, image.Transparent);
}

void PaintSpeedButton(TSurface& surface, const TSpeedButton& button, const RECT& rect) {
  HDC dc = surface.Dc();
  if (!button.Transparent) Fill(dc, rect, ColorRef(button.Color, GetSysColor(COLOR_BTNFACE)));
  if (!button.Flat) DrawEdge(dc, const_cast<RECT*>(&rect), button.Down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  const TBitmap& glyph = *button.Glyph;
  if (!glyph.Empty()) {
    int width = glyph.Width() / std::max(button.NumGlyphs, 1);
    TBitmap first;
    first.SetSize(width, glyph.Height());
    for (int y = 0; y < glyph.Height(); ++y) {
      for (int x = 0; x < width; ++x) first.SetPixel(x, y, glyph.Pixel(x, y));
    }
    int left = rect.left + (button.Width - width) / 2;
    int top = rect.top + (button.Height - glyph.Height()) / 2;
    surface.Blit(first, left, top, rect, true);
  }
  if (!button.Caption.IsEmpty()) Text(dc, button, StripAccelerator(button.Caption), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void PaintButton(HDC dc, const TButton& button, RECT rect) {
  if (button.Default) {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (button.Enabled ? 0 : DFCS_INACTIVE));
  Text(dc, button, button.DisplayText(), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void PaintCheck(HDC dc, const TControl& control, const UnicodeString& text, bool checked, UINT kind, RECT rect) {
  int top = rect.top + (rect.bottom - rect.top - kCheckSize) / 2;
  RECT box{rect.left, top, rect.left + kCheckSize, top + kCheckSize};
  DrawFrameControl(dc, &box, DFC_BUTTON, kind | (checked ? DFCS_CHECKED : 0));
  rect.left += kCheckSize + 4;
  Text(dc, control, StripAccelerator(text), rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintGroup(HDC dc, const TControl& group, RECT rect) {
  RECT frame = rect;
  frame.top += 6;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  UnicodeString caption = StripAccelerator(group.Caption);
  if (caption.IsEmpty()) return;
  RECT title{rect.left + 8, rect.top, rect.right - 8, rect.top + 14};
  TFontScope font(dc, *group.Font);
  SIZE size{};
  GetTextExtentPoint32W(dc, Wide(caption), caption.Length(), &size);
  title.right = std::min<LONG>(title.right, title.left + size.cx + 4);
  Fill(dc, title, ColorRef(group.Color, GetSysColor(COLOR_BTNFACE)));
  title.left += 2;
  DrawTextW(dc, Wide(caption), caption.Length(), &title, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

// Items fill the group column by column below its caption.
RECT RadioItemRect(const TRadioGroup& group, const RECT& rect, int index) {
  int count = group.Items->Count;
  int columns = std::max(group.Columns, 1);
  int rows = std::max((count + columns - 1) / columns, 1);
  int rowHeight = std::max<int>((rect.bottom - rect.top - 20) / rows, 1);
  int columnWidth = (rect.right - rect.left - 16) / columns;
  int left = rect.left + 8 + (index / rows) * columnWidth;
  int top = rect.top + 16 + (index % rows) * rowHeight;
  return RECT{left, top, left + columnWidth, top + rowHeight};
}

void PaintRadioGroup(HDC dc, const TRadioGroup& group, const RECT& rect) {
  PaintGroup(dc, group, rect);
  for (int i = 0; i < group.Items->Count; ++i) {
    PaintCheck(dc, group, group.Items->Strings[i], i == group.ItemIndex, DFCS_BUTTONRADIO,
               RadioItemRect(group, rect, i));
  }
}

// What a click at a point of the control (its own coordinates) chooses:
// a radio item, or a list item's check box.
void ChooseAt(TControl& control, int x, int y) {
  POINT point{x, y};
  if (auto* radio = dynamic_cast<TRadioGroup*>(&control)) {
    RECT rect{0, 0, radio->Width, radio->Height};
    for (int i = 0; i < radio->Items->Count; ++i) {
      RECT item = RadioItemRect(*radio, rect, i);
      if (PtInRect(&item, point)) radio->ItemIndex = i;
    }
  }
  auto* list = dynamic_cast<TListView*>(&control);
  if (!list || !list->Checkboxes) return;
  int row = (y - 2) / kListRowHeight - 1;
  if (y < 2 + kListRowHeight || row >= list->Items->Count || x < 4 || x >= 4 + kCheckSize) return;
  TListItem& item = *list->Items->Item[row];
  item.Checked = !item.Checked;
}

void PaintEdit(HDC dc, const TEdit& edit, RECT rect) {
  Fill(dc, rect, ColorRef(edit.Color, GetSysColor(COLOR_WINDOW)));
  DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
  InflateRect(&rect, -4, -2);
  Text(dc, edit, edit.Text, rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintProgressBar(HDC dc, const TProgressBar& bar, RECT rect) {
  Fill(dc, rect, GetSysColor(COLOR_BTNFACE));
  DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
  InflateRect(&rect, -1, -1);
  int span = std::max(bar.Max - bar.Min, 1);
  int done = std::clamp(bar.Position - bar.Min, 0, span);
  rect.right = rect.left + static_cast<LONG>(static_cast<long long>(rect.right - rect.left) * done / span);
  if (rect.right > rect.left) Fill(dc, rect, ColorRef(bar.BarColor, GetSysColor(COLOR_HIGHLIGHT)));
}

// Report view: a header of the columns, one row per item, a check box
// before each caption, grid lines between the cells.
void PaintListView(HDC dc, const TListView& list, RECT rect) {
  Fill(dc, rect, ColorRef(list.Color, GetSysColor(COLOR_WINDOW)));
  DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
  InflateRect(&rect, -2, -2);
  HRGN clip = CreateRectRgnIndirect(&rect);
  SelectClipRgn(dc, clip);
  int left = rect.left;
  std::vector<int> edges;
  for (int c = 0; c < list.Columns->Count; ++c) {
    const TListColumn& column = *list.Columns->Items[c];
    RECT header{left, rect.top, left + column.Width, rect.top + kListRowHeight};
    DrawFrameControl(dc, &header, DFC_BUTTON, DFCS_BUTTONPUSH);
    header.left += 4;
    Text(dc, list, column.Caption, header, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    left += column.Width;
    edges.push_back(left);
  }
  for (int i = 0; i < list.Items->Count; ++i) {
    const TListItem& item = *list.Items->Item[i];
    int top = rect.top + kListRowHeight * (i + 1);
    int cellLeft = rect.left;
    for (int c = 0; c < std::max(list.Columns->Count, 1); ++c) {
      int width = list.Columns->Count ? list.Columns->Items[c]->Width : rect.right - rect.left;
      RECT cell{cellLeft + 2, top, cellLeft + width - 2, top + kListRowHeight};
      if (c == 0 && list.Checkboxes) {
        PaintCheck(dc, list, item.Caption, item.Checked, DFCS_BUTTONCHECK | DFCS_FLAT, cell);
      } else {
        UnicodeString text = c == 0 ? item.Caption
                             : c - 1 < item.SubItems->Count ? item.SubItems->Strings[c - 1] : UnicodeString();
        Text(dc, list, text, cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      }
      cellLeft += width;
    }
    if (list.GridLines) {
      RECT line{rect.left, top + kListRowHeight - 1, rect.right, top + kListRowHeight};
      Fill(dc, line, GetSysColor(COLOR_BTNFACE));
    }
  }
  if (list.GridLines) {
    for (int edge : edges) {
      RECT line{edge - 1, rect.top + kListRowHeight, edge, rect.bottom};
      Fill(dc, line, GetSysColor(COLOR_BTNFACE));
    }
  }
  SelectClipRgn(dc, nullptr);
  DeleteObject(clip);
}

void PaintControl(TSurface& surface, const TControl& control) {
  HDC dc = surface.Dc();
  RECT rect = FormRect(control);
  if (auto* label = dynamic_cast<const TLabel*>(&control)) return PaintLabel(dc, *label, rect);
  if (auto* image = dynamic_cast<const TImage*>(&control)) return PaintImage(surface, *image, rect);
  if (auto* speed = dynamic_cast<const TSpeedButton*>(&control)) return PaintSpeedButton(surface, *speed, rect);
  if (auto* button = dynamic_cast<const TButton*>(&control)) return PaintButton(dc, *button, rect);
  if (auto* check = dynamic_cast<const TCheckBox*>(&control)) {
    return PaintCheck(dc, *check, check->Caption, check->Checked, DFCS_BUTTONCHECK, rect);
  }
  if (auto* radio = dynamic_cast<const TRadioGroup*>(&control)) return PaintRadioGroup(dc, *radio, rect);
  if (auto* group = dynamic_cast<const TGroupBox*>(&control)) return PaintGroup(dc, *group, rect);
  if (auto* edit = dynamic_cast<const TEdit*>(&control)) return PaintEdit(dc, *edit, rect);
  if (auto* bar = dynamic_cast<const TProgressBar*>(&control)) return PaintProgressBar(dc, *bar, rect);
  if (auto* list = dynamic_cast<const TListView*>(&control)) return PaintListView(dc, *list, rect);
  if (auto* text = dynamic_cast<const TStaticText*>(&control)) {
    return Text(dc, *text, text->DisplayText(), rect, AlignmentFormat(text->Alignment) | DT_WORDBREAK);
  }
}

void PaintForm(HWND window, TForm* form) {
  PAINTSTRUCT paint;
  HDC screen = BeginPaint(window, &paint);
  TSurface surface(screen, form->Width, form->Height);
  if (surface.Ready()) {
    RECT all{0, 0, form->Width, form->Height};
    Fill(surface.Dc(), all, ColorRef(form->Color, GetSysColor(COLOR_BTNFACE)));
    for (TControl* control : PaintOrder(form)) {
      if (control->Showing()) PaintControl(surface, *control);
    }
    const RECT& dirty = paint.rcPaint;
    BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, surface.Dc(), dirty.left,
           dirty.top, SRCCOPY);
  }
  EndPaint(window, &paint);
}

// What a control looks like, as a string: when it differs from the one
// painted last, the control is painted again.
void AppendKey(std::u16string& key, long long value) {
  for (char c : std::to_string(value)) key += static_cast<char16_t>(c);
  key += u',';
}

void AppendKey(std::u16string& key, const UnicodeString& text) {
  key += text.str();
  key += u'\x1f';
}

void AppendKey(std::u16string& key, const TBitmap& bitmap) {
  uint64_t hash = 14695981039346656037ull;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) hash = (hash ^ static_cast<uint32_t>(bitmap.Pixel(x, y))) * 1099511628211ull;
  }
  AppendKey(key, bitmap.Width());
  AppendKey(key, bitmap.Height());
  AppendKey(key, static_cast<long long>(hash));
}

std::u16string LookKey(const TControl& control) {
  std::u16string key;
  for (long long value : {control.Left, control.Top, control.Width, control.Height}) AppendKey(key, value);
  AppendKey(key, control.Showing());
  AppendKey(key, control.Enabled);
  AppendKey(key, control.Caption);
  AppendKey(key, control.Font->Name);
  AppendKey(key, control.Font->Height);
  AppendKey(key, control.Font->Color);
  AppendKey(key, static_cast<long long>(control.Font->Style.ToInt()));
  AppendKey(key, control.Color);
  if (auto* speed = dynamic_cast<const TSpeedButton*>(&control)) AppendKey(key, *speed->Glyph);
  if (auto* image = dynamic_cast<const TImage*>(&control)) {
    AppendKey(key, reinterpret_cast<intptr_t>(image->Picture->Graphic()));
    AppendKey(key, image->Picture->Width());
  }
  if (auto* bar = dynamic_cast<const TProgressBar*>(&control)) {
    for (long long value : {bar->Position, bar->Min, bar->Max, static_cast<int>(bar->BarColor)}) AppendKey(key, value);
  }
  if (auto* check = dynamic_cast<const TCheckBox*>(&control)) AppendKey(key, check->Checked);
  if (auto* edit = dynamic_cast<const TEdit*>(&control)) AppendKey(key, edit->Text);
  if (auto* radio = dynamic_cast<const TRadioGroup*>(&control)) {
    AppendKey(key, radio->ItemIndex);
    for (int i = 0; i < radio->Items->Count; ++i) AppendKey(key, radio->Items->Strings[i]);
  }
  if (auto* list = dynamic_cast<const TListView*>(&control)) {
    for (int i = 0; i < list->Items->Count; ++i) {
      const TListItem& item = *list->Items->Item[i];
      AppendKey(key, item.Caption);
      AppendKey(key, item.Checked);
      for (int s = 0; s < item.SubItems->Count; ++s) AppendKey(key, item.SubItems->Strings[s]);
    }
  }
  return key;
}

// The control under a point of the form: the last painted there that is
// shown and enabled.
TControl* ControlAt(TForm* form, int x, int y) {
  std::vector<TControl*> order = PaintOrder(form);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    RECT rect = FormRect(**it);
    POINT point{x, y};
    if ((*it)->Showing() && (*it)->Enabled && PtInRect(&rect, point)) return *it;
  }
  return nullptr;
}

TShiftState ShiftOf(WPARAM keys) {
  TShiftState shift;
  if (keys & MK_SHIFT) shift << ssShift;
  if (keys & MK_CONTROL) shift << ssCtrl;
  if (keys & MK_LBUTTON) shift << ssLeft;
  if (keys & MK_RBUTTON) shift << ssRight;
  return shift;
}

TShiftState KeyShift() {
  TShiftState shift;
  if (GetKeyState(VK_SHIFT) < 0) shift << ssShift;
  if (GetKeyState(VK_CONTROL) < 0) shift << ssCtrl;
  if (GetKeyState(VK_MENU) < 0) shift << ssAlt;
  return shift;
}

TButton* ButtonWith(const TComponent* owner, bool TButton::*role) {
  for (int i = 0; i < owner->ComponentCount; ++i) {
    auto* button = dynamic_cast<TButton*>(owner->Components[i]);
    if (button && button->*role && button->Enabled && button->Showing()) return button;
    if (TButton* inner = ButtonWith(owner->Components[i], role)) return inner;
  }
  return nullptr;
}

TControl* pressed = nullptr;  // where the left button went down

void Mouse(TForm* form, UINT message, WPARAM wParam, LPARAM lParam) {
  int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  TControl* target = ControlAt(form, x, y);
  TControl* receiver = target ? target : form;
  RECT rect = target ? FormRect(*target) : RECT{0, 0, form->Width, form->Height};
  int localX = x - rect.left, localY = y - rect.top;
  TShiftState shift = ShiftOf(wParam);
  switch (message) {
    case WM_MOUSEMOVE:
      return receiver->MouseMove(shift, localX, localY);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      pressed = message == WM_LBUTTONDOWN ? receiver : nullptr;
      return receiver->MouseDown(message == WM_LBUTTONDOWN ? mbLeft : mbRight, shift, localX, localY);
    case WM_LBUTTONUP: {
      bool click = pressed == receiver && receiver != form;
      pressed = nullptr;
      receiver->MouseUp(mbLeft, shift, localX, localY);
      if (!click) return;
      ChooseAt(*receiver, localX, localY);
      receiver->Click();
      return;
    }
    case WM_RBUTTONUP:
      return receiver->MouseUp(mbRight, shift, localX, localY);
  }
}

// Enter and Escape reach the Default and Cancel buttons; a modal form
// without one is confirmed or closed by them.
void Key(TForm* form, WPARAM wParam) {
  WORD key = static_cast<WORD>(wParam);
  form->KeyDown(key, KeyShift());  // the form has the focus: no control holds it
  if (key == VK_RETURN) {
    AnswerWithEnter(form);
  } else if (key == VK_ESCAPE) {
    if (TButton* cancel = ButtonWith(form, &TButton::Cancel)) {
      cancel->Click();
    } else if (form->IsModal()) {
      form->Close();
    }
  }
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = dynamic_cast<TForm*>(FindControl(window));
  if (form) form->WndProc(message, wParam, lParam);
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_PAINT:
      PaintForm(window, form);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      RunGuarded([&] { Mouse(form, message, wParam, lParam); });
      return 0;
    case WM_KEYDOWN:
      RunGuarded([&] { Key(form, wParam); });
      return 0;
    case WM_CLOSE:
      RunGuarded([&] { form->Close(); });
      return 0;
  }
  return message < WM_USER ? DefWindowProcW(window, message, wParam, lParam) : 0;
}

class TWin32Backend : public TBackend {
 public:
  TWin32Backend() : application_(Application ? Application->Handle : nullptr) {
    Screen->Width = GetSystemMetrics(SM_CXSCREEN);
    Screen->Height = GetSystemMetrics(SM_CYSCREEN);
    if (application_) {
      SetPropW(application_, L"MovarekBackend", this);
      original_ = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(application_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ApplicationProcedure)));
    }
  }
  ~TWin32Backend() override {
    for (auto& shown : shown_) ShowWindow(shown.first->Handle, SW_HIDE);
    if (!application_) return;
    KillTimer(application_, kLoopTimer);
    SetWindowLongPtrW(application_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    RemovePropW(application_, L"MovarekBackend");
  }

  // Shown at once, painted when the loop next goes idle.
  void FormShown(TForm* form) override { Present(form); }
  void FormHidden(TForm* form) override { Withdraw(form); }

  // The other windows of the program are disabled while the form waits.
  void BeginModal(TForm* form) override {
    TModal& modal = modals_.emplace_back(TModal{form, {}});
    for (auto& shown : shown_) {
      HWND other = shown.first->Handle;
      if (IsWindowEnabled(other)) {
        EnableWindow(other, FALSE);
        modal.disabled.push_back(other);
      }
    }
    Present(form);
  }

  void EndModal(TForm* form) override {
    auto modal = std::find_if(modals_.begin(), modals_.end(), [form](const TModal& m) { return m.form == form; });
    if (modal != modals_.end()) {
      for (HWND window : modal->disabled) EnableWindow(window, TRUE);
      modals_.erase(modal);
    }
    Withdraw(form);
  }

  // The system's box, modal to every window of the program; returns the
  // button chosen.
  int ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) override {
    EnterSystemLoop();
    return MessageBoxW(Owner(), Wide(text), Wide(caption), static_cast<UINT>(flags) | MB_TASKMODAL);
  }

  void ShowError(const UnicodeString& message, const UnicodeString& caption) override {
    ApplicationMessageBox(message, caption, MB_OK | MB_ICONSTOP);
  }

  // The system's open dialog; true when a file was chosen.
  bool ExecuteOpenDialog(TOpenDialog* dialog) override {
    std::u16string filter = dialog->Filter.str();
    std::replace(filter.begin(), filter.end(), u'|', u'\0');
    filter.append(2, u'\0');
    std::u16string file(MAX_PATH, u'\0');
    UnicodeString folder = dialog->StartFolder();
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = Owner();
    open.lpstrFilter = reinterpret_cast<const wchar_t*>(filter.c_str());
    open.lpstrFile = reinterpret_cast<wchar_t*>(file.data());
    open.nMaxFile = MAX_PATH;
    open.lpstrInitialDir = folder.IsEmpty() ? nullptr : Wide(folder);
    open.lpstrTitle = dialog->Title.IsEmpty() ? nullptr : Wide(dialog->Title);
    open.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    EnterSystemLoop();
    if (!GetOpenFileNameW(&open)) return false;
    dialog->FileName = UnicodeString(std::u16string(file.c_str()));
    return true;
  }

  // Any thread; returns the button chosen.
  int SystemMessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, unsigned type) override {
    return MessageBoxW(owner, Wide(text), Wide(caption), type);
  }

  // What changed is repainted first; then the system's wait, a timer of
  // the system standing for the next due timer of the library.
  void WaitForWork(std::chrono::steady_clock::time_point deadline) override {
    Refresh();
    ArmLoopTimer(deadline);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    DWORD wait = static_cast<DWORD>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(message.wParam));
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  // Any thread; never waits. One wake-up in the queue is enough.
  void WakeUp() override {
    if (!application_ || wakePending_.exchange(true)) return;
    if (!PostMessageW(application_, kWakeMessage, 0, 0)) wakePending_ = false;
  }

 private:
  static LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<TWin32Backend*>(GetPropW(window, L"MovarekBackend"));
    if (self && (message == kWakeMessage || (message == WM_TIMER && wParam == kLoopTimer))) {
      // Inside a loop of the system, as much as at the library's own.
      if (message == kWakeMessage) self->wakePending_ = false;
      ProcessPending();
      self->Refresh();
      if (auto due = NextTimerDue()) self->ArmLoopTimer(*due);
      return 0;
    }
    WNDPROC original = self ? self->original_ : nullptr;
    return original ? CallWindowProcW(original, window, message, wParam, lParam)
                    : DefWindowProcW(window, message, wParam, lParam);
  }

  // A timer enabled since the loop last went idle fires in the system's
  // loop too.
  void EnterSystemLoop() {
    Refresh();
    if (auto due = NextTimerDue()) ArmLoopTimer(*due);
  }

  void ArmLoopTimer(Clock::time_point deadline) {
    if (!application_) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    SetTimer(application_, kLoopTimer, static_cast<UINT>(std::clamp<long long>(left, USER_TIMER_MINIMUM, 0x7FFFFFFF)),
             nullptr);
  }

  // The modal form shown last: the one on top, the others disabled.
  HWND Owner() const { return modals_.empty() ? nullptr : modals_.back().form->Handle; }

  void Present(TForm* form) {
    HWND window = form->Handle;
    shown_[form].clear();
    SetWindowTextW(window, Wide(form->Caption));
    HWND order = form->FormStyle == fsStayOnTop ? HWND_TOPMOST : HWND_TOP;
    SetWindowPos(window, order, form->Left, form->Top, form->Width, form->Height, SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    SetFocus(window);
    Refresh();
  }

  void Withdraw(TForm* form) {
    ShowWindow(form->Handle, SW_HIDE);
    shown_.erase(form);
  }

  // Each shown form against what it showed: its place, its caption, and
  // the rectangles of the controls whose look changed or that are gone.
  void Refresh() {
    for (auto& [form, painted] : shown_) {
      HWND window = form->Handle;
      RECT bounds;
      GetWindowRect(window, &bounds);
      if (bounds.left != form->Left || bounds.top != form->Top || bounds.right - bounds.left != form->Width ||
          bounds.bottom - bounds.top != form->Height) {
        SetWindowPos(window, nullptr, form->Left, form->Top, form->Width, form->Height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      std::u16string look;
      AppendKey(look, form->Caption);
      AppendKey(look, form->Color);
      if (painted[form].look != look) {
        SetWindowTextW(window, Wide(form->Caption));
        InvalidateRect(window, nullptr, FALSE);
        painted[form].look = look;
      }
      std::vector<TControl*> controls = PaintOrder(form);
      std::set<const TControl*> present(controls.begin(), controls.end());
      present.insert(form);
      for (TControl* control : controls) {
        std::u16string key = LookKey(*control);
        TPainted& previous = painted[control];
        if (previous.look == key) continue;
        InvalidateRect(window, &previous.rect, FALSE);
        previous = {key, FormRect(*control)};
        InvalidateRect(window, &previous.rect, FALSE);
      }
      std::erase_if(painted, [&](const auto& entry) {
        if (present.count(entry.first)) return false;
        InvalidateRect(window, &entry.second.rect, FALSE);
        return true;
      });
    }
  }

  // What a control looked like when last painted, and where it was.
  struct TPainted {
    std::u16string look;
    RECT rect{};
  };

  // A modal form, and the windows it disabled while it lasts.
  struct TModal {
    TForm* form;
    std::vector<HWND> disabled;
  };

  HWND application_;
  WNDPROC original_ = nullptr;
  std::atomic<bool> wakePending_{false};
  std::map<TForm*, std::map<const TControl*, TPainted>> shown_;
  std::vector<TModal> modals_;  // in the order shown
};

}  // namespace

bool CanShowWindows() {
  HWND probe = FormWindowClass() ? CreateWindowExW(0, kFormClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                                   GetModuleHandleW(nullptr), nullptr)
                                 : nullptr;
  if (probe) DestroyWindow(probe);
  return probe != nullptr;
}

std::unique_ptr<TBackend> MakeWin32Backend() { return std::make_unique<TWin32Backend>(); }

ATOM RegisterWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = name;
  return RegisterClassExW(&windowClass);
}

ATOM FormWindowClass() {
  static const ATOM atom = RegisterWindowClass(kFormClass, &FormProcedure);
  return atom;
}

// Without a display (Wine without X) no top-level window can be made: the
// form then has a message-only one, enough for the terminal backend.
HWND CreateFormWindow(TWinControl* form) {
  HWND window = nullptr;
  for (HWND parent : {HWND(nullptr), HWND_MESSAGE}) {
    if (window || !FormWindowClass()) break;
    window = CreateWindowExW(0, kFormClass, L"", parent ? 0 : WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  if (!window) {
    throw EComponentError(("Cannot create a form's window, error " + std::to_string(GetLastError())).c_str());
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  return window;
}

}  // namespace vcl::detail
