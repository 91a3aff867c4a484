// Forms, their definitions, the application and its message loop, the screen.
#pragma once

#include <any>
#include <map>
#include <new>
#include <string>

#include "vcl/Controls.h"

namespace vcl {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSet<TBorderIcon>;
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

// What a form offers its definition: its component fields and its event
// handlers, each by the name the definition uses.
class TFormBinder {
 public:
  template <class T>
  void Field(const std::string& name, T*& field) {
    fields_[name] = [&field](TComponent* component) {
      T* typed = dynamic_cast<T*>(component);
      if (typed) field = typed;
      return typed != nullptr;
    };
  }
  template <class F, class... A>
  void Event(const std::string& name, F* form, void (F::*handler)(A...)) {
    events_[name] = MakeEvent(form, handler);
  }

  // For the loader: false when the component is not of the field's class.
  bool HasField(const std::string& name) const { return fields_.count(name) != 0; }
  bool BindField(const std::string& name, TComponent* component) const { return fields_.at(name)(component); }
  std::vector<std::string> FieldNames() const;
  const std::any* FindEvent(const std::string& name) const;

 private:
  std::map<std::string, std::function<bool(TComponent*)>> fields_;
  std::map<std::string, std::any> events_;
};

class TForm : public TWinControl {
 public:
  // The size inside the frame; without a border it is the window's size.
  class TClientExtent {
   public:
    TClientExtent(TForm* form, bool horizontal) : form_(form), horizontal_(horizontal) {}
    operator int() const;
    TClientExtent& operator=(int extent);

   private:
    TForm* form_;
    bool horizontal_;
  };

  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  TFormBorderStyle BorderStyle = bsSizeable;
  TBorderIcons BorderIcons = TBorderIcons() << biSystemMenu << biMinimize << biMaximize;
  TFormStyle FormStyle = fsNormal;
  TPosition Position = poDesigned;
  bool KeyPreview = false;
  bool Scaled = true;
  bool OldCreateOrder = false;
  TModalResult ModalResult = mrNone;
  TClientExtent ClientWidth{this, true};
  TClientExtent ClientHeight{this, false};

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TCloseEvent OnClose;

  void Show() override;
  void Hide() override;
  int ShowModal();  // runs the message loop until ModalResult is set
  void Close();
  void Release();  // freed by the message loop, later
  bool IsModal() const { return modal_; }
  void KeyDown(WORD& key, TShiftState shift) override;

 protected:
  // Builds the form from its embedded definition: call it in the
  // constructor of the derived form. The form's binding table names its
  // fields and handlers; OnCreate fires inside, its exceptions are shown
  // in the application's error box and construction goes on.
  void LoadDefinition(const char* resourceName);
  virtual void BindComponents(TFormBinder& binder);
  virtual void DoCreate();
  virtual void DoShow();
  virtual void DoClose(TCloseAction& action);

 private:
  void CloseModal();
  void PlaceOnScreen();
  int FrameWidth() const;
  int FrameHeight() const;

  bool modal_ = false;
};

class TScreen : public TComponent {
 public:
  explicit TScreen(TComponent* AOwner) : TComponent(AOwner) {}
  TCursor Cursor = crDefault;
  int Width = 1024;
  int Height = 768;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  bool ShowMainForm = true;
  UnicodeString Title;
  TForm* MainForm = nullptr;
  bool Terminated = false;
  HWND const& Handle{handle_};

  void Initialize();

  // Stores the new form in *reference before its constructor runs; the
  // first form created becomes the main form once its constructor returned.
  template <class T, class P>
  void CreateForm(P** reference) {
    void* memory = T::operator new(sizeof(T));
    *reference = static_cast<T*>(memory);
    try {
      ::new (memory) T(this);
    } catch (...) {
      *reference = nullptr;
      T::operator delete(memory);
      throw;
    }
    if (!MainForm) MainForm = static_cast<T*>(memory);
  }

  void Run();  // the message loop, until Terminate
  void Terminate();
  void ProcessMessages();  // what is pending now, without waiting
  void HandleMessage();    // waits for something to do and does it
  // Runs the call on the UI thread in the message loop; from any thread.
  void Post(std::function<void()> call);

  int MessageBox(const UnicodeString& Text, const UnicodeString& Caption, int Flags = MB_OK);
  void ShowException(Exception* E);       // the error box
  void HandleException(TObject* Sender);  // in a catch block: shows what was caught

 private:
  HWND handle_ = nullptr;
};

// Classes that form definitions may name, besides the library's own.
void RegisterComponentClass(const std::string& className, std::function<TComponent*(TComponent* owner)> create);

extern TApplication* Application;
extern TScreen* Screen;

}  // namespace vcl
