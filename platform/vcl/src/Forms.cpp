/*
 * Runs a form from placement and showing to closing and deletion, and drives the message loop that
 * its modal and non-modal forms depend on. Run shows the main form and handles messages until
 * Terminated is set, while ShowModal nests its own loop over the same HandleMessage. Window
 * effects go to Backend(), and deferred work, such as deleting a released form, goes through
 * detail::PostCall. The modal_ flag and ModalResult decide which closing path a form takes.
 */
#include "Internal.h"
#include "vcl/Backend.h"

namespace vcl {

TApplication* Application = new TApplication(nullptr);
TScreen* Screen = new TScreen(nullptr);

// TFormBinder

std::vector<std::string> TFormBinder::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& field : fields_) names.push_back(field.first);
  return names;
}

// Returns null for an unknown name. Otherwise the pointer refers to the binder's own entry, so it
// must not outlive the binder.
const std::any* TFormBinder::FindEvent(const std::string& name) const {
  auto found = events_.find(name);
  return found == events_.end() ? nullptr : &found->second;
}

// TForm

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, true) {
  Visible = false;
  Width = 320, Height = 240;
}

TForm::~TForm() {
  if (Application && Application->MainForm == this) Application->MainForm = nullptr;
  if (Visible) Backend().FormHidden(this);
}

void TForm::BindComponents(TFormBinder&) {}

TForm::TClientExtent::operator int() const {
  return horizontal_ ? form_->Width - form_->FrameWidth() : form_->Height - form_->FrameHeight();
}

// Sets the outer size so that the client area gets the given extent: with bsSizeable, a client
// width of 300 makes Width 316.
TForm::TClientExtent& TForm::TClientExtent::operator=(int extent) {
  if (horizontal_) {
    form_->Width = extent + form_->FrameWidth();
  } else {
    form_->Height = extent + form_->FrameHeight();
  }
  return *this;
}

int TForm::FrameWidth() const {
  switch (BorderStyle) {
    case bsNone:
      return 0;
    case bsSizeable:
    case bsSizeToolWin:
      return 16;
    default:
      return 6;
  }
}

int TForm::FrameHeight() const {
  switch (BorderStyle) {
    case bsNone:
      return 0;
    case bsSizeable:
      return 39;
    case bsToolWindow:
    case bsSizeToolWin:
      return 23;
    default:
      return 29;
  }
}

void TForm::PlaceOnScreen() {
  const TForm* around = nullptr;
  if (Position == poMainFormCenter) around = Application->MainForm;
  // The cast gives null when the owner is not a form, and the form is then centred on the screen.
  if (Position == poOwnerFormCenter) around = dynamic_cast<const TForm*>(Owner);
  // A form cannot be centred on itself, so a main form with poMainFormCenter also falls back to
  // the screen.
  if (around == this) around = nullptr;
  if (around) {
    // With around at Left 100 and 500 wide, a form 320 wide lands at 100 + 180 / 2 = 190.
    Left = around->Left + (around->Width - Width) / 2;
    Top = around->Top + (around->Height - Height) / 2;
  } else if (Position == poScreenCenter || Position == poDesktopCenter || Position == poMainFormCenter ||
             Position == poOwnerFormCenter) {
    Left = (Screen->Width - Width) / 2;
    Top = (Screen->Height - Height) / 2;
  }
}

void TForm::Show() {
  if (Visible) return;
  PlaceOnScreen();
  // Set before DoShow, so a Show call from the OnShow handler returns at once.
  Visible = true;
  DoShow();
  if (!modal_) Backend().FormShown(this);
}

void TForm::Hide() {
  if (!Visible) return;
  Visible = false;
  if (OnHide) OnHide(this);
  if (!modal_) Backend().FormHidden(this);
}

// An exception from OnCreate is reported here and does not reach the caller.
void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

void TForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TForm::DoClose(TCloseAction& action) {
  if (OnClose) OnClose(this, action);
}

int TForm::ShowModal() {
  if (Visible || modal_) throw EInvalidOperation(u"Cannot make a visible window modal");
  TCursor savedCursor = Screen->Cursor;
  Screen->Cursor = crDefault;
  modal_ = true;
  // Must be reset before Show, because an OnShow handler may already set a result that ends the
  // loop.
  ModalResult = mrNone;
  Show();
  Backend().BeginModal(this);
  for (;;) {
    if (Application->Terminated) {
      // Termination ends the loop without asking the close handler.
      ModalResult = mrCancel;
    } else if (ModalResult != mrNone) {
      CloseModal();
    }
    if (ModalResult != mrNone) break;
    Application->HandleMessage();
  }
  Backend().EndModal(this);
  Hide();
  modal_ = false;
  Screen->Cursor = savedCursor;
  return ModalResult;
}

void TForm::CloseModal() {
  TCloseAction action = caHide;
  DoClose(action);
  // Resetting the result vetoes the close and keeps ShowModal looping.
  if (action == caNone) ModalResult = mrNone;
  if (action == caFree) Release();
}

// A modal form ends its loop; another form asks its close handler, and
// closing the main form ends the application.
void TForm::Close() {
  if (modal_) {
    // Only records the result; the ShowModal loop then calls CloseModal, which runs the close
    // handler.
    ModalResult = mrCancel;
    return;
  }
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  if (Application->MainForm == this) {
    Application->Terminate();
  } else if (action == caFree) {
    Release();
  } else if (action == caHide) {
    Hide();
  }
}

// Deletion is posted, so the calling method can finish using the form. The window is looked up
// again when the call runs, and a null lookup deletes nothing.
void TForm::Release() {
  HWND window = Handle;
  detail::PostCall([window] { delete dynamic_cast<TForm*>(detail::FindControl(window)); });
}

void TForm::KeyDown(WORD& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

// TApplication

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
  handle_ = detail::CreateWindowHandle(nullptr);
  detail::RouteSystemMessageBoxes();
}

TApplication::~TApplication() {
  DestroyComponents();
  detail::DestroyWindowHandle(handle_);
}

void TApplication::Initialize() { detail::SetMainThread(); }

void TApplication::Run() {
  if (!MainForm) return;
  if (ShowMainForm) MainForm->Show();
  while (!Terminated) HandleMessage();
}

void TApplication::Terminate() {
  Terminated = true;
  // The empty call gives a waiting main thread work, so its loop can check Terminated again.
  if (!IsMainThread()) detail::PostCall([] {});
}

void TApplication::ProcessMessages() {
  // Bounded: a call that posts itself again must not hold the caller.
  for (int pass = 0; pass < 100 && detail::ProcessPending(); ++pass) {
  }
}

void TApplication::HandleMessage() {
  // Returns without waiting once work was done, so the calling loop can recheck its exit
  // condition.
  if (detail::ProcessPending()) return;
  detail::WaitForWork();
  detail::ProcessPending();
}

void TApplication::Post(std::function<void()> call) { detail::PostCall(std::move(call)); }

int TApplication::MessageBox(const UnicodeString& Text, const UnicodeString& Caption, int Flags) {
  return Backend().ApplicationMessageBox(Text, Caption, Flags);
}

void TApplication::ShowException(Exception* E) { Backend().ShowError(E->Message, Title); }

// Must be called from within a catch block, since the bare throw rethrows the current exception to
// sort it by type.
void TApplication::HandleException(TObject*) {
  try {
    throw;
  } catch (Exception& e) {
    ShowException(&e);
  } catch (std::exception& e) {
    Exception wrapped(e.what());
    ShowException(&wrapped);
  } catch (...) {
    Exception unknown(u"Unknown exception");
    ShowException(&unknown);
  }
}

}  // namespace vcl
