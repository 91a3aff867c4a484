/*
 * Stands in for a user: it records the forms, boxes and dialogs the program shows and replies from
 * queues filled beforehand. Each reply is used once, in order, and an empty queue falls back to a
 * default. Modal replies run later from the message loop; box and dialog replies are returned
 * directly.
 */
#include "Internal.h"
#include "vcl/Backend.h"

namespace vcl {

void TScriptedBackend::AnswerModal(TModalResult result) {
  ModalAnswers.push_back([result](TForm& form) { form.ModalResult = result; });
}

void TScriptedBackend::Click(TForm& form, const UnicodeString& controlName) {
  auto* control = dynamic_cast<TControl*>(form.FindComponent(controlName));
  if (!control) throw EComponentError(("No control " + controlName.ToUtf8() + " on the form").c_str());
  control->Click();
}

void TScriptedBackend::FormShown(TForm* form) { Forms.push_back({DescribeForm(form), false}); }

// The answer waits its turn in the message loop, behind what is pending.
void TScriptedBackend::BeginModal(TForm* form) {
  Forms.push_back({DescribeForm(form), true});
  TAnswer answer = [](TForm& f) { AnswerWithEnter(&f); };
  if (!ModalAnswers.empty()) {
    answer = std::move(ModalAnswers.front());
    ModalAnswers.pop_front();
  }
  // The call keeps the handle, not the form pointer: the form may be closed or freed before the
  // loop gets there, and then the lookup or the IsModal test skips the answer.
  HWND window = form->Handle;
  detail::PostCall([window, answer] {
    auto* shown = dynamic_cast<TForm*>(detail::FindControl(window));
    if (shown && shown->IsModal()) answer(*shown);
  });
}

// Does not lock by itself; both callers already hold lock_ while they record the box and take its
// answer.
int TScriptedBackend::TakeBoxAnswer(unsigned flags) {
  if (BoxAnswers.empty()) return detail::BoxDefaultButton(flags);
  int answer = BoxAnswers.front();
  BoxAnswers.pop_front();
  return answer;
}

int TScriptedBackend::ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) {
  std::lock_guard<std::mutex> guard(lock_);
  Boxes.push_back({TBoxKind::Application, text, caption, static_cast<unsigned>(flags)});
  return TakeBoxAnswer(static_cast<unsigned>(flags));
}

void TScriptedBackend::ShowError(const UnicodeString& message, const UnicodeString& caption) {
  std::lock_guard<std::mutex> guard(lock_);
  Boxes.push_back({TBoxKind::Error, message, caption, MB_OK | MB_ICONSTOP});
}

int TScriptedBackend::SystemMessageBox(HWND, const UnicodeString& text, const UnicodeString& caption, unsigned type) {
  std::lock_guard<std::mutex> guard(lock_);
  Boxes.push_back({TBoxKind::System, text, caption, type});
  return TakeBoxAnswer(type);
}

bool TScriptedBackend::ExecuteOpenDialog(TOpenDialog* dialog) {
  Dialogs.push_back({dialog->Filter, dialog->StartFolder(), dialog->Title});
  // No queued answer counts as cancelling, and so does a queued empty optional; FileName then
  // stays unchanged.
  if (DialogAnswers.empty()) return false;
  std::optional<UnicodeString> answer = DialogAnswers.front();
  DialogAnswers.pop_front();
  if (answer) dialog->FileName = *answer;
  return answer.has_value();
}

}  // namespace vcl
