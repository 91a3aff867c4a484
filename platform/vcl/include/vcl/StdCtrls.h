// Labels, buttons, check boxes, group boxes and edits.
#pragma once

#include "vcl/Controls.h"

namespace vcl {

enum TTextLayout { tlTop, tlCenter, tlBottom };
enum TStaticBorderStyle { sbsNone, sbsSingle, sbsSunken };

// A graphic control without a window handle, unlike TStaticText, so it can't be the target of a
// window message.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool AutoSize = true;
  bool WordWrap = false;
  bool Transparent = false;
  bool ShowAccelChar = true;
  // Computed from the fields on each call, so a changed Caption needs no separate update of the
  // shown text.
  UnicodeString DisplayText() const override;
};

class TStaticText : public TWinControl {
 public:
  explicit TStaticText(TComponent* AOwner);
  TAlignment Alignment = taLeftJustify;
  TStaticBorderStyle BorderStyle = sbsNone;
  bool AutoSize = true;
  bool Transparent = true;
  bool ShowAccelChar = true;
  UnicodeString DisplayText() const override;
};

class TButton : public TWinControl {
 public:
  explicit TButton(TComponent* AOwner);
  // mrNone is 0, the value a form's ModalResult also starts with; another value is what ends
  // ShowModal.
  TModalResult ModalResult = mrNone;
  bool Default = false;   // Enter
  bool Cancel = false;    // Esc
  void Click() override;  // sets the form's ModalResult, then OnClick
  // With the caption "&Save && Exit" this gives "Save & Exit".
  UnicodeString DisplayText() const override { return StripAccelerator(Caption); }
  bool IsButton() const override { return true; }
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  // Setting the field directly fires no event. Click toggles first, so an OnClick handler already
  // reads the new state.
  bool Checked = false;
  TAlignment Alignment = taRightJustify;
  void Click() override;  // toggles, then OnClick
  UnicodeString DisplayText() const override;
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TComponent* AOwner);
  UnicodeString DisplayText() const override { return StripAccelerator(Caption); }
};

class TEdit : public TWinControl {
 public:
  explicit TEdit(TComponent* AOwner);
  UnicodeString Text;
  int MaxLength = 0;  // 0: no limit
  bool ReadOnly = false;
  // Text is a plain field, so assigning it from code doesn't raise this event by itself.
  TNotifyEvent OnChange;
  // Shows Text, not the inherited Caption, and leaves each & as typed, since user input has no
  // accelerators.
  UnicodeString DisplayText() const override { return Text; }
};

}  // namespace vcl
