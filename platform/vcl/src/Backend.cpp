/*
 * Holds the one backend that controls report to, and answers questions about a form for it. The
 * first Backend() call creates a backend, chosen by MOVAREK_UI; SetBackend() swaps it under the
 * same lock. Owned() keeps ownership while the atomic current gives readers the pointer without
 * locking, so both must change together. DescribeForm() and AnswerWithEnter() walk the form's
 * owned components to list what is showing and to press the default button.
 */
#include "vcl/Backend.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Internal.h"
#include "vcl/StdCtrls.h"

namespace vcl {
namespace {

std::mutex backendLock;
std::atomic<TBackend*> current{nullptr};

// Allocated once and never freed, so no destructor takes the backend away at exit.
std::unique_ptr<TBackend>& Owned() {
  static auto* owned = new std::unique_ptr<TBackend>;
  return *owned;
}

void Describe(const TComponent* owner, const TForm* form, TFormView& view) {
  for (int i = 0; i < owner->ComponentCount; ++i) {
    const TComponent* component = owner->Components[i];
    const auto* control = dynamic_cast<const TControl*>(component);
    // Components owned here but parented on another form are left out; a button is listed even
    // when its text is empty.
    if (control && control->Showing() && control->ParentForm() == form) {
      UnicodeString text = control->DisplayText();
      if (control->IsButton()) {
        view.Buttons.push_back(text);
      } else if (!text.IsEmpty()) {
        view.Texts.push_back(text);
      }
    }
    Describe(component, form, view);
  }
}

TButton* DefaultButton(const TComponent* owner) {
  for (int i = 0; i < owner->ComponentCount; ++i) {
    auto* button = dynamic_cast<TButton*>(owner->Components[i]);
    if (button && button->Default && button->Enabled && button->Showing()) return button;
    if (TButton* inner = DefaultButton(owner->Components[i])) return inner;
  }
  return nullptr;
}

// MOVAREK_UI=terminal: the terminal backend on any host, for unattended runs.
std::unique_ptr<TBackend> MakeChosenBackend() {
  const char* chosen = std::getenv("MOVAREK_UI");
  if (!chosen || !*chosen) return detail::MakeDefaultBackend();
  if (std::string_view(chosen) == "terminal") return std::make_unique<TTerminalBackend>();
  std::fprintf(stderr, "MOVAREK_UI: \"%s\" is not a backend (terminal); ignored\n", chosen);
  return detail::MakeDefaultBackend();
}

}  // namespace

void TBackend::WaitForWork(std::chrono::steady_clock::time_point deadline) { detail::DefaultWait(deadline); }

TBackend& Backend() {
  if (TBackend* backend = current.load()) return *backend;
  std::lock_guard<std::mutex> guard(backendLock);
  if (!Owned()) {
    // backendLock is held here and is not recursive, so a backend's constructor must not call
    // Backend() while current is null.
    Owned() = MakeChosenBackend();
    current = Owned().get();
  }
  return *current.load();
}

// A reference from an earlier Backend() call lasts only until the caller drops the returned
// pointer.
std::unique_ptr<TBackend> SetBackend(std::unique_ptr<TBackend> backend) {
  std::lock_guard<std::mutex> guard(backendLock);
  if (!backend) backend = MakeChosenBackend();
  std::unique_ptr<TBackend> previous = std::move(Owned());
  Owned() = std::move(backend);
  current = Owned().get();
  return previous;
}

TFormView DescribeForm(const TForm* form) {
  TFormView view{form->ClassName(), form->Name, form->Caption, {}, {}};
  Describe(form, form, view);
  return view;
}

void AnswerWithEnter(TForm* form) {
  if (TButton* button = DefaultButton(form)) {
    button->Click();
  } else {
    form->Close();
  }
}

}  // namespace vcl
