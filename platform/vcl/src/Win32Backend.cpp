// Forms as windows of the system. A form's window is painted from its
// component model, every control inside it drawn by the form as its kind
// says (Win32PaintedKinds.h). The app changes plain members and never asks
// for a repaint (ControlChanged is not needed), so each time the loop goes
// idle the shown forms are compared with what was last painted and the
// places of the controls that changed are invalidated. A WM_PAINT then
// paints every control of the form afresh into a new picture in memory;
// only the copy to the screen is limited to what was invalidated.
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
#include "Win32PaintedKinds.h"
#include "vcl/StdCtrls.h"

namespace vcl::detail {
namespace {

constexpr wchar_t kFormClass[] = L"MovarekForm";
constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT_PTR kLoopTimer = 1;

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

void PaintForm(HWND window, TForm* form) {
  PAINTSTRUCT paint;
  HDC screen = BeginPaint(window, &paint);
  TSurface surface(screen, form->Width, form->Height);
  if (surface.Ready()) {
    RECT all{0, 0, form->Width, form->Height};
    Fill(surface.Dc(), all, ColorRef(form->Color, GetSysColor(COLOR_BTNFACE)));
    for (TControl* control : PaintOrder(form)) {
      if (control->Showing()) KindOf(*control).Paint(surface, *control, FormRect(*control));
    }
    const RECT& dirty = paint.rcPaint;
    BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, surface.Dc(), dirty.left,
           dirty.top, SRCCOPY);
  }
  EndPaint(window, &paint);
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
      const TPaintedKind& kind = KindOf(*receiver);
      if (auto item = kind.HitItem(*receiver, POINT{localX, localY})) return kind.ClickItem(*receiver, *item);
      return receiver->Click();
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
