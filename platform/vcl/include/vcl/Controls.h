// Controls: what every visible component has, and those with a window.
#pragma once

#include "vcl/Graphics.h"

namespace vcl {

class TWinControl;
class TForm;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = IDOK, mrCancel = IDCANCEL, mrAbort = IDABORT, mrRetry = IDRETRY,
                       mrIgnore = IDIGNORE, mrYes = IDYES, mrNo = IDNO, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// The state of a control lives in plain members; a backend reads it when
// it shows the control, and Invalidate tells it that something changed.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent = nullptr;
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool Visible = true;
  bool Enabled = true;
  UnicodeString Caption;
  UnicodeString Hint;
  bool ShowHint = false;
  TOwned<TFont> Font;
  bool ParentFont = true;
  TColor Color = clBtnFace;
  TCursor Cursor = crDefault;
  TAlign Align = alNone;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;

  virtual void Show();
  virtual void Hide();
  void SetBounds(int left, int top, int width, int height);
  void Invalidate();
  void Refresh() { Invalidate(); }
  void Repaint() { Invalidate(); }
  bool Showing() const;  // visible, and every parent too
  TForm* ParentForm() const;

  // What a user does to the control; backends and tests call these.
  virtual void Click();
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void MouseMove(TShiftState shift, int x, int y);
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  // What a text backend shows of it: text lines and whether it is a button.
  virtual UnicodeString DisplayText() const { return UnicodeString(); }
  virtual bool IsButton() const { return false; }
};

class TGraphicControl : public TControl {
 public:
  using TControl::TControl;
};

// A control with a window handle of its own.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  HWND const& Handle{handle_};
  bool TabStop = false;
  int TabOrder = 0;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;

  virtual void KeyDown(WORD& key, TShiftState shift);

  // Messages sent to the handle arrive here, on the UI thread.
  virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  TWinControl(TComponent* AOwner, bool topLevel);  // a form's window is a top-level one

 private:
  HWND handle_ = nullptr;
};

class TCustomControl : public TWinControl {
 public:
  using TWinControl::TWinControl;
};

// The text as drawn: a single & marks the accelerator, && is an &.
UnicodeString StripAccelerator(const UnicodeString& text);

}  // namespace vcl
