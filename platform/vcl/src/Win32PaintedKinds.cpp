/*
 * Draws controls with GDI into an in-memory bitmap, finds the item under a point and condenses a
 * control's appearance into a comparable string. KindOf walks a constant table of class tests and
 * returns a set of plain function pointers, whose unchecked casts rely on the test that chose
 * them. Drawing reaches the bitmap in two ways, through the device context or by direct pixel
 * writes in Blit, and the second must wait for the first to finish. Kinds with items compute an
 * item's rectangle from the same constants for painting and for hit testing, so what is drawn and
 * what reacts stay aligned. The index that HitItem gives is the one ClickItem takes.
 */
#include "Win32PaintedKinds.h"

#include <algorithm>
#include <vector>

#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace vcl::detail {

// The cast works because wchar_t is 16 bits wide on Windows, the size of a UTF-16 unit. The
// pointer comes from text itself, so use it only while text is alive and unchanged.
const wchar_t* Wide(const UnicodeString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The two special values are tested first, so they give the fallback whatever their bits are.
// After that, a non-zero top byte marks a system colour whose index is the low byte: 0xFF00000F
// asks for GetSysColor(15), which is COLOR_BTNFACE. With a zero top byte the value is already a
// COLORREF and passes through.
COLORREF ColorRef(TColor color, COLORREF fallback) {
  if (color == clDefault || color == clNone) return fallback;
  if (static_cast<uint32_t>(color) & 0xFF000000u) return GetSysColor(color & 0xFF);
  return static_cast<COLORREF>(color);
}

// FillRect leaves out the right and bottom edges, so a rectangle from x to x + 1 is a line one
// pixel wide; the grid lines of the list view rely on this.
void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// TSurface

TSurface::TSurface(HDC screen, int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  // The initialisers raise the size to at least 1 by 1, because a bitmap section cannot be made
  // with a zero width or height.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width_;
  // A negative height makes the rows run from the top down, so row 0 comes first in memory, as
  // Blit's index assumes.
  info.bmiHeader.biHeight = -height_;
  info.bmiHeader.biPlanes = 1;
  // At 32 bits a pixel the rows need no padding, so pixel (x, y) is simply element y * width_ + x.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(screen);
  void* bits = nullptr;
  // If this fails, bits stays null; Ready() then returns false and Blit does nothing.
  bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels_ = static_cast<uint32_t*>(bits);
  // The context's first bitmap is kept because it has to be put back before ours can be deleted.
  old_ = SelectObject(dc_, bitmap_);
}

TSurface::~TSurface() {
  // The order matters: GDI does not delete a bitmap that is still selected into a context, so the
  // old one goes back first.
  SelectObject(dc_, old_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

namespace {

// 0x00BBGGRR as a 32-bit DIB pixel, 0x00RRGGBB.
uint32_t DibPixel(COLORREF color) { return (GetRValue(color) << 16) | (GetGValue(color) << 8) | GetBValue(color); }

}  // namespace

// Copies without scaling, cut to both clip and the surface, so left and top may be negative and
// the image may be larger than its target.
void TSurface::Blit(const TBitmap& image, int left, int top, const RECT& clip, bool transparent) {
  if (!pixels_ || image.Empty()) return;
  // GDI may queue its drawing. Without the flush, earlier calls could reach the bitmap after the
  // pixels written here and cover them.
  GdiFlush();
  // The bottom left pixel names the transparent colour: for a 16 by 16 image that is Pixel(0, 15).
  // The test for an empty image above keeps this coordinate valid.
  TColor key = image.Pixel(0, image.Height() - 1);
  for (int y = 0; y < image.Height(); ++y) {
    int row = top + y;
    // The lower bounds are inclusive and the upper ones exclusive, as in a RECT. With top at -3,
    // the first three rows of the image are skipped.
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

// Look keys

void AppendKey(std::u16string& key, long long value) {
  // The comma keeps neighbouring numbers apart: 1 then 23 gives "1,23,", while 12 then 3 gives
  // "12,3,".
  for (char c : std::to_string(value)) key += static_cast<char16_t>(c);
  key += u',';
}

void AppendKey(std::u16string& key, const UnicodeString& text) {
  // The closing control character marks where a text ends, so "ab" then "c" differs from "a" then
  // "bc".
  key += text.str();
  key += u'\x1f';
}

// Beside the other overloads: in the unnamed namespace it would hide them
// from the kinds.
static void AppendKey(std::u16string& key, const TBitmap& bitmap) {
  // Folding the pixels into one number keeps the key short whatever the size of the bitmap. Each
  // step multiplies, so the order of the pixels counts, and the unsigned product may wrap.
  uint64_t hash = 14695981039346656037ull;
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      hash = (hash ^ static_cast<uint32_t>(bitmap.Pixel(x, y))) * 1099511628211ull;
    }
  }
  // The size goes in beside the hash because a 2 by 8 and a 4 by 4 bitmap can hold the same run of
  // pixels and would hash alike.
  AppendKey(key, bitmap.Width());
  AppendKey(key, bitmap.Height());
  AppendKey(key, static_cast<long long>(hash));
}

namespace {

// What the kinds paint with

constexpr int kCheckSize = 13;

// Holds a control's font in a device context for the length of a scope. The destructor puts back
// only the former font; the text colour and background mode stay as set, and the next scope sets
// its own.
class TFontScope {
 public:
  TFontScope(HDC dc, const TFont& font) : dc_(dc) {
    // CreateFontW reads a negative height as the character height and a positive one as the cell
    // height, so the sign of font.Height matters.
    font_ = CreateFontW(font.Height, 0, 0, 0, font.Style.Contains(fsBold) ? FW_BOLD : FW_NORMAL,
                        font.Style.Contains(fsItalic), font.Style.Contains(fsUnderline),
                        font.Style.Contains(fsStrikeOut), font.Charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH, Wide(font.Name));
    old_ = SelectObject(dc_, font_);
    SetTextColor(dc_, ColorRef(font.Color, GetSysColor(COLOR_WINDOWTEXT)));
    // Keeps the background already painted visible between the letters instead of a filled box.
    SetBkMode(dc_, TRANSPARENT);
  }
  ~TFontScope() {
    // The font must leave the context before it is deleted.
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

// DT_NOPREFIX draws an ampersand as it stands, so callers whose text carries accelerator marks
// strip them first.
void Text(HDC dc, const TControl& control, const UnicodeString& text, RECT rect, UINT format) {
  TFontScope font(dc, *control.Font);
  DrawTextW(dc, Wide(text), text.Length(), &rect, format | DT_NOPREFIX);
}

UINT AlignmentFormat(TAlignment alignment) {
  return alignment == taCenter ? DT_CENTER : alignment == taRightJustify ? DT_RIGHT : DT_LEFT;
}

// A check box or a radio button at the left of rect, its text beside it.
void PaintCheck(HDC dc, const TControl& control, const UnicodeString& text, bool checked, UINT kind, RECT rect) {
  // Centres the box in the height of rect: in a row 17 high it starts 2 pixels down.
  int top = rect.top + (rect.bottom - rect.top - kCheckSize) / 2;
  RECT box{rect.left, top, rect.left + kCheckSize, top + kCheckSize};
  DrawFrameControl(dc, &box, DFC_BUTTON, kind | (checked ? DFCS_CHECKED : 0));
  // Leaves a gap of 4 pixels, so the text starts 17 pixels from the left of rect.
  rect.left += kCheckSize + 4;
  Text(dc, control, StripAccelerator(text), rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// An etched frame with the caption set into its top edge.
void PaintGroup(HDC dc, const TControl& group, RECT rect) {
  RECT frame = rect;
  // The frame starts 6 pixels down so that its top line runs behind the caption, which sits in a
  // band 14 pixels high.
  frame.top += 6;
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  UnicodeString caption = StripAccelerator(group.Caption);
  if (caption.IsEmpty()) return;
  RECT title{rect.left + 8, rect.top, rect.right - 8, rect.top + 14};
  // The font has to be selected before the text is measured, or the width would be that of another
  // font.
  TFontScope font(dc, *group.Font);
  SIZE size{};
  GetTextExtentPoint32W(dc, Wide(caption), caption.Length(), &size);
  // The band is the text's width plus 2 pixels on either side, so a caption 50 wide takes 54. It
  // stops 8 pixels short of the right side when the caption is too long.
  title.right = std::min<LONG>(title.right, title.left + size.cx + 4);
  // Wipes out the part of the etched line behind the caption, so it must come after DrawEdge and
  // before the text.
  Fill(dc, title, ColorRef(group.Color, GetSysColor(COLOR_BTNFACE)));
  title.left += 2;
  DrawTextW(dc, Wide(caption), caption.Length(), &title, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
}

// The kinds. Each names its control class and says what differs from a
// kind that paints nothing, adds nothing to the look and has no items.

struct TPlainKind {
  using Control = TControl;
  // None of these is virtual: a kind replaces one by declaring a static function of the same name,
  // which hides it, and what a kind leaves out is found here when Erased looks the name up.
  static void Paint(TSurface&, const TControl&, RECT) {}
  static void AppendLook(std::u16string&, const TControl&) {}
  static std::optional<int> HitItem(const TControl&, POINT) { return std::nullopt; }
  static void ClickItem(TControl&, int) {}
};

struct TLabelKind : TPlainKind {
  using Control = TLabel;
  static void Paint(TSurface& surface, const TLabel& label, RECT rect) {
    HDC dc = surface.Dc();
    if (!label.Transparent) Fill(dc, rect, ColorRef(label.Color, GetSysColor(COLOR_BTNFACE)));
    // A label that sizes itself to its text is never cut short.
    UINT format = AlignmentFormat(label.Alignment) | (label.WordWrap ? DT_WORDBREAK : 0) |
                  (label.AutoSize && !label.WordWrap ? DT_NOCLIP : 0);
    // DrawTextW centres vertically only when DT_SINGLELINE is set as well.
    if (label.Layout == tlCenter) format |= DT_VCENTER | DT_SINGLELINE;
    Text(dc, label, label.DisplayText(), rect, format);
  }
};

struct TImageKind : TPlainKind {
  using Control = TImage;
  static void Paint(TSurface& surface, const TImage& image, RECT rect) {
    const TGraphic* graphic = image.Picture->Graphic();
    const TBitmap* pixels = dynamic_cast<const TBitmap*>(graphic);
    // A bitmap is used directly and a JPEG through its decoded bitmap. Without a graphic, or with
    // one of another class, pixels stays null and nothing is painted.
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(graphic)) pixels = jpeg->Bitmap();
    if (!pixels) return;
    int left = rect.left, top = rect.top;
    if (image.Center) {
      // A picture larger than the control gives a negative offset: 140 pixels in a width of 100
      // start at -20, and Blit cuts both sides so that the middle shows.
      left += (image.Width - pixels->Width()) / 2;
      top += (image.Height - pixels->Height()) / 2;
    }
    surface.Blit(*pixels, left, top, rect, image.Transparent);
  }
  static void AppendLook(std::u16string& key, const TImage& image) {
    AppendKey(key, reinterpret_cast<intptr_t>(image.Picture->Graphic()));
    AppendKey(key, image.Picture->Width());
  }
};

// The first of the glyph's images, centred; the caption over it.
struct TSpeedButtonKind : TPlainKind {
  using Control = TSpeedButton;
  static void Paint(TSurface& surface, const TSpeedButton& button, RECT rect) {
    HDC dc = surface.Dc();
    if (!button.Transparent) Fill(dc, rect, ColorRef(button.Color, GetSysColor(COLOR_BTNFACE)));
    if (!button.Flat) DrawEdge(dc, &rect, button.Down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const TBitmap& glyph = *button.Glyph;
    if (!glyph.Empty()) {
      // The glyph's images lie side by side: 32 pixels with NumGlyphs 2 make 16 for each. The
      // lower limit of 1 prevents a division by zero.
      int width = glyph.Width() / std::max(button.NumGlyphs, 1);
      TBitmap first;
      // Blit always copies a whole image, so the first one is cut out into a bitmap of its own.
      first.SetSize(width, glyph.Height());
      for (int y = 0; y < glyph.Height(); ++y) {
        for (int x = 0; x < width; ++x) first.SetPixel(x, y, glyph.Pixel(x, y));
      }
      int left = rect.left + (button.Width - width) / 2;
      int top = rect.top + (button.Height - glyph.Height()) / 2;
      surface.Blit(first, left, top, rect, true);
    }
    if (!button.Caption.IsEmpty()) {
      Text(dc, button, StripAccelerator(button.Caption), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
  }
  // The pixels are hashed, not the object's address, so a glyph changed in place also changes the
  // key.
  static void AppendLook(std::u16string& key, const TSpeedButton& button) { AppendKey(key, *button.Glyph); }
};

struct TButtonKind : TPlainKind {
  using Control = TButton;
  static void Paint(TSurface& surface, const TButton& button, RECT rect) {
    HDC dc = surface.Dc();
    if (button.Default) {
      // The black frame takes the outermost pixel, and the button is then drawn one pixel smaller
      // on each side so as not to cover it.
      FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      InflateRect(&rect, -1, -1);
    }
    DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (button.Enabled ? 0 : DFCS_INACTIVE));
    Text(dc, button, button.DisplayText(), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
};

struct TCheckBoxKind : TPlainKind {
  using Control = TCheckBox;
  static void Paint(TSurface& surface, const TCheckBox& check, RECT rect) {
    PaintCheck(surface.Dc(), check, check.Caption, check.Checked, DFCS_BUTTONCHECK, rect);
  }
  static void AppendLook(std::u16string& key, const TCheckBox& check) { AppendKey(key, check.Checked); }
};

// Items fill the group column by column below its caption.
struct TRadioGroupKind : TPlainKind {
  using Control = TRadioGroup;
  static constexpr int kItemInset = 8;  // from the frame's sides
  static constexpr int kItemsTop = 16;
  static constexpr int kItemsBottom = 4;

  // Rows are rounded up. With 7 items in 3 columns there are 3 rows, so index 4 lands in column 1,
  // row 1; in a group 200 by 100 at the origin, a cell is 61 by 26 and this one starts at (69,
  // 42). The lower limits of 1 prevent a division by zero for an empty group or a column count
  // below 1.
  static RECT ItemRect(const TRadioGroup& group, const RECT& rect, int index) {
    int count = group.Items->Count;
    int columns = std::max(group.Columns, 1);
    int rows = std::max((count + columns - 1) / columns, 1);
    int rowHeight = std::max<int>((rect.bottom - rect.top - kItemsTop - kItemsBottom) / rows, 1);
    int columnWidth = (rect.right - rect.left - 2 * kItemInset) / columns;
    int left = rect.left + kItemInset + (index / rows) * columnWidth;
    int top = rect.top + kItemsTop + (index % rows) * rowHeight;
    return RECT{left, top, left + columnWidth, top + rowHeight};
  }
  static void Paint(TSurface& surface, const TRadioGroup& group, RECT rect) {
    PaintGroup(surface.Dc(), group, rect);
    for (int i = 0; i < group.Items->Count; ++i) {
      PaintCheck(surface.Dc(), group, group.Items->Strings[i], i == group.ItemIndex, DFCS_BUTTONRADIO,
                 ItemRect(group, rect, i));
    }
  }
  static void AppendLook(std::u16string& key, const TRadioGroup& group) {
    AppendKey(key, group.ItemIndex);
    for (int i = 0; i < group.Items->Count; ++i) AppendKey(key, group.Items->Strings[i]);
  }
  static std::optional<int> HitItem(const TRadioGroup& group, POINT point) {
    // The point is relative to the control, so the rectangle starts at the origin here, while
    // Paint gets one placed in the form.
    RECT rect{0, 0, group.Width, group.Height};
    for (int i = 0; i < group.Items->Count; ++i) {
      RECT item = ItemRect(group, rect, i);
      // The whole cell reacts, text included. PtInRect leaves out the right and bottom edges, so a
      // point on a shared border belongs to one item only.
      if (PtInRect(&item, point)) return i;
    }
    return std::nullopt;
  }
  static void ClickItem(TRadioGroup& group, int item) { group.ClickItem(item); }
};

struct TGroupBoxKind : TPlainKind {
  using Control = TGroupBox;
  static void Paint(TSurface& surface, const TGroupBox& group, RECT rect) { PaintGroup(surface.Dc(), group, rect); }
};

struct TEditKind : TPlainKind {
  using Control = TEdit;
  static void Paint(TSurface& surface, const TEdit& edit, RECT rect) {
    HDC dc = surface.Dc();
    Fill(dc, rect, ColorRef(edit.Color, GetSysColor(COLOR_WINDOW)));
    DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
    // The text keeps clear of the sunken edge, which is 2 pixels thick.
    InflateRect(&rect, -4, -2);
    Text(dc, edit, edit.Text, rect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  static void AppendLook(std::u16string& key, const TEdit& edit) { AppendKey(key, edit.Text); }
};

struct TProgressBarKind : TPlainKind {
  using Control = TProgressBar;
  static void Paint(TSurface& surface, const TProgressBar& bar, RECT rect) {
    HDC dc = surface.Dc();
    Fill(dc, rect, GetSysColor(COLOR_BTNFACE));
    DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
    InflateRect(&rect, -1, -1);
    // At least 1, so that equal limits do not divide by zero.
    int span = std::max(bar.Max - bar.Min, 1);
    // A position outside the limits is shown as an empty or a full bar.
    int done = std::clamp(bar.Position - bar.Min, 0, span);
    // Multiplying before dividing keeps the precision, and the wide type keeps a large range from
    // overflowing. In a width of 200, 37 of 100 gives 74 pixels.
    rect.right = rect.left + static_cast<LONG>(static_cast<long long>(rect.right - rect.left) * done / span);
    if (rect.right > rect.left) Fill(dc, rect, ColorRef(bar.BarColor, GetSysColor(COLOR_HIGHLIGHT)));
  }
  static void AppendLook(std::u16string& key, const TProgressBar& bar) {
    // The elements of a braced list in a loop must share one type, hence the cast of the colour to
    // int.
    for (long long value : {bar.Position, bar.Min, bar.Max, static_cast<int>(bar.BarColor)}) AppendKey(key, value);
  }
};

// Report view: inside a sunken edge, a header of the columns, then one row
// per item; a check box before each caption, grid lines between the cells.
struct TListViewKind : TPlainKind {
  using Control = TListView;
  static constexpr int kEdge = 2;
  static constexpr int kRowHeight = 17;
  static constexpr int kCellInset = 2;  // a cell's content from its sides

  // Paint and HitItem both start from this rectangle, so a change of kEdge moves the rows and
  // their clickable boxes together.
  static RECT Inside(RECT rect) {
    InflateRect(&rect, -kEdge, -kEdge);
    return rect;
  }
  // The added 1 leaves room for the header: item 0 starts 17 pixels below the top, item 2 starts
  // 51 below.
  static int RowTop(const RECT& inside, int item) { return inside.top + kRowHeight * (item + 1); }
  // An item's check box, as wide as the box and as high as the row.
  static RECT CheckColumn(const RECT& inside, int item) {
    // Must agree with the cell that PaintRow hands to PaintCheck for column 0, which has the same
    // inset.
    int left = inside.left + kCellInset, top = RowTop(inside, item);
    return RECT{left, top, left + kCheckSize, top + kRowHeight};
  }

  static void Paint(TSurface& surface, const TListView& list, RECT rect) {
    HDC dc = surface.Dc();
    Fill(dc, rect, ColorRef(list.Color, GetSysColor(COLOR_WINDOW)));
    DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
    rect = Inside(rect);
    // Rows and columns are drawn without checking whether they fit; the clip region keeps them off
    // the edge and inside the control.
    HRGN clip = CreateRectRgnIndirect(&rect);
    SelectClipRgn(dc, clip);
    std::vector<int> edges = PaintHeader(dc, list, rect);
    for (int i = 0; i < list.Items->Count; ++i) PaintRow(dc, list, rect, i);
    // Drawn after the rows, so that no cell covers the lines, and down to the bottom even below
    // the last item. Each takes the last pixel of its column: an edge at 102 gives a line at x =
    // 101.
    if (list.GridLines) {
      for (int edge : edges) {
        RECT line{edge - 1, rect.top + kRowHeight, edge, rect.bottom};
        Fill(dc, line, GetSysColor(COLOR_BTNFACE));
      }
    }
    // Lifts the clipping so that later drawing on the same surface is not cut to this list. The
    // context works with a copy of the region, so ours still has to be deleted.
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
  }
  // Returns the right edges of the columns.
  static std::vector<int> PaintHeader(HDC dc, const TListView& list, const RECT& inside) {
    std::vector<int> edges;
    int left = inside.left;
    for (int c = 0; c < list.Columns->Count; ++c) {
      const TListColumn& column = *list.Columns->Items[c];
      RECT header{left, inside.top, left + column.Width, inside.top + kRowHeight};
      DrawFrameControl(dc, &header, DFC_BUTTON, DFCS_BUTTONPUSH);
      header.left += 4;
      Text(dc, list, column.Caption, header, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      left += column.Width;
      edges.push_back(left);
    }
    return edges;
  }
  static void PaintRow(HDC dc, const TListView& list, const RECT& inside, int index) {
    const TListItem& item = *list.Items->Item[index];
    int top = RowTop(inside, index);
    int cellLeft = inside.left;
    // A list without columns is treated as having one as wide as the inside, so the captions still
    // show.
    for (int c = 0; c < std::max(list.Columns->Count, 1); ++c) {
      int width = list.Columns->Count ? list.Columns->Items[c]->Width : inside.right - inside.left;
      RECT cell{cellLeft + kCellInset, top, cellLeft + width - kCellInset, top + kRowHeight};
      if (c == 0 && list.Checkboxes) {
        PaintCheck(dc, list, item.Caption, item.Checked, DFCS_BUTTONCHECK | DFCS_FLAT, cell);
      } else {
        // Column 0 is the caption and column c shows sub-item c - 1. An item with fewer sub-items
        // than the columns ask for gets empty cells.
        UnicodeString text = c == 0                         ? item.Caption
                             : c - 1 < item.SubItems->Count ? item.SubItems->Strings[c - 1]
                                                            : UnicodeString();
        Text(dc, list, text, cell, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
      }
      // Advances by the full width, without the insets, to stay in line with the header.
      cellLeft += width;
    }
    if (list.GridLines) {
      RECT line{inside.left, top + kRowHeight - 1, inside.right, top + kRowHeight};
      Fill(dc, line, GetSysColor(COLOR_BTNFACE));
    }
  }
  static void AppendLook(std::u16string& key, const TListView& list) {
    for (int i = 0; i < list.Items->Count; ++i) {
      const TListItem& item = *list.Items->Item[i];
      AppendKey(key, item.Caption);
      AppendKey(key, item.Checked);
      for (int s = 0; s < item.SubItems->Count; ++s) AppendKey(key, item.SubItems->Strings[s]);
    }
  }
  static std::optional<int> HitItem(const TListView& list, POINT point) {
    // Only the check boxes react, so a list without them has no items to hit.
    if (!list.Checkboxes) return std::nullopt;
    RECT inside = Inside(RECT{0, 0, list.Width, list.Height});
    for (int i = 0; i < list.Items->Count; ++i) {
      RECT box = CheckColumn(inside, i);
      if (PtInRect(&box, point)) return i;
    }
    return std::nullopt;
  }
  static void ClickItem(TListView& list, int item) { list.ClickCheckBox(item); }
};

struct TStaticTextKind : TPlainKind {
  using Control = TStaticText;
  static void Paint(TSurface& surface, const TStaticText& text, RECT rect) {
    Text(surface.Dc(), text, text.DisplayText(), rect, AlignmentFormat(text.Alignment) | DT_WORDBREAK);
  }
};

// A kind's functions for any control, given one of its class.
template <class Kind>
constexpr TPaintedKind Erased() {
  using T = typename Kind::Control;
  // Lambdas that capture nothing convert to the plain function pointers of TPaintedKind. The
  // static_casts check nothing, so these functions may only be given a control that passed the
  // kind's class test.
  return {
      [](TSurface& surface, const TControl& control, RECT rect) {
        Kind::Paint(surface, static_cast<const T&>(control), rect);
      },
      [](std::u16string& key, const TControl& control) { Kind::AppendLook(key, static_cast<const T&>(control)); },
      [](const TControl& control, POINT point) { return Kind::HitItem(static_cast<const T&>(control), point); },
      [](TControl& control, int item) { Kind::ClickItem(static_cast<T&>(control), item); },
  };
}

// Pairs a class test with the functions that are valid once it succeeds.
struct TKindEntry {
  bool (*Is)(const TControl& control);
  TPaintedKind kind;
};

template <class Kind>
constexpr TKindEntry Entry() {
  // The test also accepts classes derived from Control, which is why the order of the table
  // decides between related classes.
  return {[](const TControl& control) { return dynamic_cast<const typename Kind::Control*>(&control) != nullptr; },
          Erased<Kind>()};
}

// Most derived class first: a control's kind is the first whose class it
// is an instance of.
constexpr TKindEntry kKinds[] = {
    Entry<TLabelKind>(),       Entry<TImageKind>(),      Entry<TSpeedButtonKind>(), Entry<TButtonKind>(),
    Entry<TCheckBoxKind>(),    Entry<TRadioGroupKind>(), Entry<TGroupBoxKind>(),    Entry<TEditKind>(),
    Entry<TProgressBarKind>(), Entry<TListViewKind>(),   Entry<TStaticTextKind>(),
};

constexpr TPaintedKind kPlain = Erased<TPlainKind>();

}  // namespace

// The reference points into kKinds or to kPlain, both of which last as long as the program, so a
// caller may keep it.
const TPaintedKind& KindOf(const TControl& control) {
  auto found = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const TKindEntry& e) { return e.Is(control); });
  return found == std::end(kKinds) ? kPlain : found->kind;
}

// The order of the parts is fixed, because two keys are only ever meaningful when compared as a
// whole. A control at (8, 16) of 75 by 25 starts with "8,16,75,25,", and the part that belongs to
// its kind comes last. A property that changes the painting but is not appended here or by the
// kind does not alter the key.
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
  KindOf(control).AppendLook(key, control);
  return key;
}

}  // namespace vcl::detail
