/*
 * Implements the behaviour of the controls apart from drawing: state changes, event dispatch, and
 * the text a backend shows for each. A change made through methods such as Show() or StepBy() sets
 * the fields first and then calls Invalidate(), which tells the current backend. Clicks update the
 * control's own state before the OnClick handler runs, so handlers see the new state. Visibility
 * and the owning form are worked out on demand by climbing the Parent chain. List columns, list
 * items and image copies belong to their containers.
 */
#include <windows.h>

#include <commctrl.h>  // after windows.h, which it needs

#include <algorithm>

#include "Internal.h"
#include "vcl/Backend.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/ImgList.h"
#include "vcl/StdCtrls.h"

namespace vcl {

// Drops the & that marks an accelerator: "&Open" gives "Open", "A && B" gives "A & B", and an & at
// the very end is kept.
UnicodeString StripAccelerator(const UnicodeString& text) {
  std::u16string out;
  const std::u16string& in = text.str();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == u'&' && i + 1 < in.size()) ++i;
    out += in[i];
  }
  return UnicodeString(out);
}

// TControl

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}
TControl::~TControl() = default;

void TControl::Show() {
  Visible = true;
  Invalidate();
}

void TControl::Hide() {
  Visible = false;
  Invalidate();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // All four values are set before the single notice, so the backend does not see a half-moved
  // control.
  Left = left, Top = top, Width = width, Height = height;
  Invalidate();
}

void TControl::Invalidate() { Backend().ControlChanged(this); }

// A hidden parent hides everything inside it, so the whole chain up to and including the form must
// be visible.
bool TControl::Showing() const {
  for (const TControl* control = this; control; control = control->Parent) {
    if (!control->Visible) return false;
  }
  return true;
}

TForm* TControl::ParentForm() const {
  const TControl* control = this;
  while (control->Parent) control = control->Parent;
  // Null when the topmost control is not a form, for instance before Parent is set; a form without
  // a parent returns itself.
  return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

void TControl::Click() {
  // Calling an empty std::function throws, so events without a handler are skipped.
  if (OnClick) OnClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TWinControl(AOwner, false) {}
TWinControl::TWinControl(TComponent* AOwner, bool topLevel) : TControl(AOwner) {
  // Runs before the derived constructor body, so the object is still a plain TWinControl here and
  // virtual calls would not reach derived overrides. The destructor mirrors this: the handle goes
  // after the derived parts are gone.
  handle_ = detail::CreateWindowHandle(this, topLevel);
}
TWinControl::~TWinControl() { detail::DestroyWindowHandle(handle_); }

void TWinControl::KeyDown(WORD& key, TShiftState shift) {
  TForm* form = ParentForm();
  // With KeyPreview the form sees the key first and can set it to 0 to keep it from this control.
  // The form != this test stops the form from calling itself without end.
  if (form && form != this && form->KeyPreview) form->KeyDown(key, shift);
  if (key != 0 && OnKeyDown) OnKeyDown(this, key, shift);
}

LRESULT TWinControl::WndProc(UINT, WPARAM, LPARAM) { return 0; }

// Standard controls

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) { Width = 65, Height = 17; }

UnicodeString TLabel::DisplayText() const { return ShowAccelChar ? StripAccelerator(Caption) : Caption; }

TStaticText::TStaticText(TComponent* AOwner) : TWinControl(AOwner) { Width = 65, Height = 17; }

UnicodeString TStaticText::DisplayText() const { return ShowAccelChar ? StripAccelerator(Caption) : Caption; }

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) { Width = 75, Height = 25, TabStop = true; }

void TButton::Click() {
  // The form's result is set before OnClick runs, so a handler can still change it; mrNone leaves
  // the form's result alone.
  if (ModalResult != mrNone) {
    if (TForm* form = ParentForm()) form->ModalResult = ModalResult;
  }
  TControl::Click();
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) { Width = 97, Height = 17, TabStop = true; }

void TCheckBox::Click() {
  // Toggled before the event, so OnClick reads the new state.
  Checked = !Checked;
  TControl::Click();
}

UnicodeString TCheckBox::DisplayText() const {
  return UnicodeString(Checked ? u"[x] " : u"[ ] ") + StripAccelerator(Caption);
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) { Width = 185, Height = 105; }

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) { Width = 121, Height = 21, Color = clWindow; }

TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner) { Width = 23, Height = 22; }

UnicodeString TSpeedButton::DisplayText() const {
  if (!Caption.IsEmpty()) return StripAccelerator(Caption);
  // A button with only a glyph still needs some text to be known by: the hint, or failing that its
  // name.
  return Hint.IsEmpty() ? Name : Hint;
}

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner) { Width = 105, Height = 105; }

TRadioGroup::TRadioGroup(TComponent* AOwner) : TWinControl(AOwner) { Width = 185, Height = 105; }

void TRadioGroup::ClickItem(int index) {
  if (index < 0 || index >= Items->Count) throw EListError(u"List index out of bounds");
  ItemIndex = index;
  Click();
}

UnicodeString TRadioGroup::DisplayText() const {
  UnicodeString text = StripAccelerator(Caption);
  for (int i = 0; i < Items->Count; ++i) {
    // One line per item after the caption: "Size" with items "S" and "L" and ItemIndex 1 gives
    // "Size", "( ) S" and "(o) L".
    text += UnicodeString(i == ItemIndex ? u"\n(o) " : u"\n( ) ") + StripAccelerator(Items->Strings[i]);
  }
  return text;
}

// List views

TListColumn* TListColumns::GetItem(int index) const {
  if (index < 0 || index >= count_) throw EListError(u"List index out of bounds");
  return columns_[static_cast<size_t>(index)].get();
}

TListColumn* TListColumns::Add() {
  // Each column has its own allocation, so pointers handed out stay valid while the vector grows,
  // until Clear().
  columns_.push_back(std::unique_ptr<TListColumn>(new TListColumn));
  count_ = static_cast<int>(columns_.size());
  return columns_.back().get();
}

void TListColumns::Clear() {
  columns_.clear();
  count_ = 0;
}

// Searched for on each call, so it stays right when items are inserted or deleted before this one.
int TListItem::Index() const { return owner_ ? owner_->IndexOf(this) : -1; }

TListItem* TListItems::GetItem(int index) const {
  if (index < 0 || index >= count_) throw EListError(u"List index out of bounds");
  return items_[static_cast<size_t>(index)].get();
}

TListItem* TListItems::Add() { return Insert(count_); }

TListItem* TListItems::Insert(int index) {
  // index may equal count_, which appends; Add() relies on that.
  if (index < 0 || index > count_) throw EListError(u"List index out of bounds");
  auto item = std::unique_ptr<TListItem>(new TListItem);
  item->owner_ = this;
  // Taken before the move, which leaves item null.
  TListItem* added = item.get();
  items_.insert(items_.begin() + index, std::move(item));
  Sync();
  return added;
}

void TListItems::Delete(int index) {
  if (index < 0 || index >= count_) throw EListError(u"List index out of bounds");
  items_.erase(items_.begin() + index);
  Sync();
}

void TListItems::Clear() {
  items_.clear();
  Sync();
}

int TListItems::IndexOf(const TListItem* item) const {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

TListView::TListView(TComponent* AOwner) : TWinControl(AOwner) { Width = 250, Height = 150, Color = clWindow; }

void TListView::ClickCheckBox(int index) {
  TListItem& item = *Items->Item[index];
  if (Checkboxes) item.Checked = !item.Checked;
  Click();
}

// Progress bars

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) { Width = 150, Height = 16; }

void TProgressBar::StepIt() { StepBy(Step); }

void TProgressBar::StepBy(int delta) {
  // Stops at the ends instead of wrapping: 95 plus a step of 10 with Max 100 gives 100. std::clamp
  // needs Min not to exceed Max.
  Position = std::clamp(Position + delta, Min, Max);
  Invalidate();
}

LRESULT TProgressBar::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != PBM_SETBARCOLOR) return TWinControl::WndProc(message, wParam, lParam);
  TColor previous = BarColor;
  // CLR_DEFAULT in the message stands for clDefault in the field, and the return value maps it
  // back. The cast to COLORREF drops the upper half of a 64-bit LPARAM before comparing.
  BarColor = static_cast<COLORREF>(lParam) == CLR_DEFAULT ? clDefault : static_cast<TColor>(lParam);
  Invalidate();
  return previous == clDefault ? static_cast<LRESULT>(CLR_DEFAULT) : previous;
}

// Image lists

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}

int TImageList::Add(const TBitmap* image, const TBitmap*) {
  auto copy = std::unique_ptr<TBitmap>(new TBitmap);
  // Copied, so the caller keeps its own bitmap and may change or destroy it afterwards.
  copy->Assign(image);
  images_.push_back(std::move(copy));
  count_ = static_cast<int>(images_.size());
  return count_ - 1;
}

bool TImageList::GetBitmap(int index, TBitmap* image) const {
  // A bad index or a null target is reported by false, not by an exception as in the lists above.
  if (index < 0 || index >= count_ || !image) return false;
  image->Assign(images_[static_cast<size_t>(index)].get());
  return true;
}

void TImageList::Clear() {
  images_.clear();
  count_ = 0;
}

}  // namespace vcl
