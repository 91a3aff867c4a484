// What shows the forms: one backend at a time, chosen by code. The
// terminal backend is the Linux default; the scripted one serves tests;
// a Win32 backend implements the same interface with real windows.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include "vcl/Dialogs.h"
#include "vcl/Forms.h"

namespace vcl {

class TBackend {
 public:
  virtual ~TBackend() = default;

  virtual void FormShown(TForm*) {}  // shown without waiting
  virtual void FormHidden(TForm*) {}
  // Presents a modal form and returns; the answer comes later, through the
  // message loop, by acting on the form (clicking a button, closing it).
  virtual void BeginModal(TForm* form) = 0;
  virtual void EndModal(TForm*) {}
  virtual void ControlChanged(TControl*) {}

  // UI thread; they return when answered, the message loop going on.
  virtual int ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) = 0;
  virtual void ShowError(const UnicodeString& message, const UnicodeString& caption) = 0;
  virtual bool ExecuteOpenDialog(TOpenDialog* dialog) = 0;
  // MessageBoxA of the host's API; any thread.
  virtual int SystemMessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, unsigned type) = 0;

  // The message loop's idle wait; WakeUp is called after every post.
  virtual void WaitForWork(std::chrono::steady_clock::time_point deadline);
  virtual void WakeUp() {}
};

TBackend& Backend();
// Makes the backend current (nullptr: the host's default); returns the previous one.
std::unique_ptr<TBackend> SetBackend(std::unique_ptr<TBackend> backend);

// What a text backend shows of a form: its visible texts in definition
// order (line feeds kept) and its buttons.
struct TFormView {
  UnicodeString ClassName;
  UnicodeString Name;
  UnicodeString Caption;
  std::vector<UnicodeString> Texts;
  std::vector<UnicodeString> Buttons;
};
TFormView DescribeForm(const TForm* form);

// Enter (and the end of input): the default button is clicked; a form
// without one is closed.
void AnswerWithEnter(TForm* form);

class TTerminalBackend : public TBackend {
 public:
  explicit TTerminalBackend(std::FILE* in = stdin, std::FILE* out = stdout);
  ~TTerminalBackend() override;

  void BeginModal(TForm* form) override;
  void EndModal(TForm* form) override;
  int ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) override;
  void ShowError(const UnicodeString& message, const UnicodeString& caption) override;
  bool ExecuteOpenDialog(TOpenDialog* dialog) override;
  int SystemMessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, unsigned type) override;

 private:
  struct State;
  void Print(const UnicodeString& caption, const std::vector<UnicodeString>& texts,
             const std::vector<UnicodeString>& buttons);
  std::optional<std::string> ReadLinePumping();
  std::shared_ptr<State> state_;
};

class TScriptedBackend : public TBackend {
 public:
  enum class TBoxKind { Application, Error, System };
  struct TShownForm {
    TFormView View;
    bool Modal;
  };
  struct TBox {
    TBoxKind Kind;
    UnicodeString Text;
    UnicodeString Caption;
    unsigned Flags;
  };
  struct TDialogCall {
    UnicodeString Filter;
    UnicodeString StartFolder;
    UnicodeString Title;
  };
  using TAnswer = std::function<void(TForm& form)>;

  // What was shown, in order.
  std::vector<TShownForm> Forms;
  std::vector<TBox> Boxes;
  std::vector<TDialogCall> Dialogs;

  // Answers, taken in order. A modal answer runs in the message loop after
  // what was already pending; with none left a form gets Enter. A box
  // without an answer gets its default button, a dialog is cancelled.
  std::deque<TAnswer> ModalAnswers;
  std::deque<int> BoxAnswers;
  std::deque<std::optional<UnicodeString>> DialogAnswers;

  void AnswerModal(TModalResult result);
  void AnswerModal(TAnswer answer) { ModalAnswers.push_back(std::move(answer)); }
  static void Click(TForm& form, const UnicodeString& controlName);  // EComponentError when absent

  void FormShown(TForm* form) override;
  void BeginModal(TForm* form) override;
  int ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) override;
  void ShowError(const UnicodeString& message, const UnicodeString& caption) override;
  bool ExecuteOpenDialog(TOpenDialog* dialog) override;
  int SystemMessageBox(HWND owner, const UnicodeString& text, const UnicodeString& caption, unsigned type) override;

 private:
  int TakeBoxAnswer(unsigned flags);
  std::mutex lock_;  // system boxes may come from any thread
};

}  // namespace vcl
