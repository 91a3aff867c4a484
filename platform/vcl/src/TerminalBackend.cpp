// Forms and boxes on a terminal: printed, then confirmed with Enter. A
// reader thread takes the lines, so that the message loop goes on while
// a form waits; the end of input answers every wait at once.
#include <deque>
#include <map>

#include "Internal.h"
#include "vcl/Backend.h"

namespace vcl {

// A line goes to the newest waiter, as a key press goes to the top window.
struct TTerminalBackend::State : std::enable_shared_from_this<State> {
  using Deliver = std::function<void(std::optional<std::string>)>;
  struct Waiter {
    int id;
    Deliver deliver;
  };

  std::FILE* in;
  std::FILE* out;
  // Guards the waiters, the ids, the flags and modalWaits. It is not recursive, so no method may
  // call Wait or Forget while holding it.
  std::mutex lock;
  std::condition_variable wanted;
  std::vector<Waiter> waiters;
  int nextId = 0;
  bool endOfInput = false;
  // True only while the reader is inside ReadLine without the lock; the destructor chooses between
  // detach and join by it.
  bool reading = false;
  bool stop = false;
  std::thread reader;
  std::map<HWND, int> modalWaits;

  // Registers a callback and returns the id that Forget takes. The callback runs on the reader
  // thread, or on the caller's own before Wait returns if input has already ended.
  int Wait(Deliver deliver) {
    std::unique_lock<std::mutex> guard(lock);
    int id = ++nextId;
    if (endOfInput) {
      guard.unlock();
      deliver(std::nullopt);
      return id;
    }
    waiters.push_back({id, std::move(deliver)});
    // The first wait starts the reader. Its shared pointer keeps this state valid after a detach.
    if (!reader.joinable()) reader = std::thread([self = shared_from_this()] { self->ReadLines(); });
    wanted.notify_all();
    return id;
  }

  // An id already answered is simply not found. A callback the reader has already taken out still
  // runs.
  void Forget(int id) {
    std::lock_guard<std::mutex> guard(lock);
    std::erase_if(waiters, [id](const Waiter& w) { return w.id == id; });
  }

  void ReadLines() {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wanted.wait(guard, [&] { return stop || !waiters.empty(); });
      if (stop) return;
      reading = true;
      guard.unlock();
      std::optional<std::string> line = ReadLine();
      guard.lock();
      reading = false;
      if (!line) endOfInput = true;
      // A line read while nobody waits any more is dropped.
      std::vector<Waiter> answered;
      if (endOfInput) {
        // At the end of input line is empty, so every waiter gets nullopt, and later ones are
        // answered in Wait.
        answered.swap(waiters);
      } else if (!waiters.empty()) {
        answered.push_back(std::move(waiters.back()));
        waiters.pop_back();
      }
      // Callbacks run unlocked, so that they may take other locks or call Wait and Forget.
      guard.unlock();
      for (auto& waiter : answered) waiter.deliver(line);
      guard.lock();
      if (endOfInput) return;
    }
  }

  // Joins pieces until a newline: a line of 300 characters comes as 255, then 45 and the newline.
  // An empty line returns "", which differs from the nullopt of ended input.
  std::optional<std::string> ReadLine() {
    std::string line;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, in)) {
      line += buffer;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
    }
    // A last line without a newline still counts; the next call then reports the end.
    if (line.empty()) return std::nullopt;
    return line;
  }
};

TTerminalBackend::TTerminalBackend(std::FILE* in, std::FILE* out) : state_(std::make_shared<State>()) {
  state_->in = in;
  state_->out = out;
}

// A reader blocked on a live terminal cannot be woken: it is left to the
// end of the process, keeping its state alive.
TTerminalBackend::~TTerminalBackend() {
  std::unique_lock<std::mutex> guard(state_->lock);
  state_->stop = true;
  state_->wanted.notify_all();
  if (!state_->reader.joinable()) return;
  if (state_->reading) {
    state_->reader.detach();  // it holds the state until it returns
    return;
  }
  // The reader needs the lock to wake up and see stop, so joining while holding it would deadlock.
  guard.unlock();
  state_->reader.join();
}

void TTerminalBackend::Print(const UnicodeString& caption, const std::vector<UnicodeString>& texts,
                             const std::vector<UnicodeString>& buttons) {
  std::string out = "== " + AnsiString(caption).str() + " ==\n";
  for (const auto& text : texts) out += AnsiString(text).str() + "\n";
  for (size_t i = 0; i < buttons.size(); ++i) out += (i ? " [" : "[") + AnsiString(buttons[i]).str() + "]";
  if (!buttons.empty()) out += "\n";
  std::fputs(out.c_str(), state_->out);
  std::fflush(state_->out);
}

std::optional<std::string> TTerminalBackend::ReadLinePumping() {
  // The outer optional says whether an answer came, the inner one whether it was a line or the end
  // of input. Shared ownership keeps both objects valid for the callback even if HandleMessage
  // throws.
  auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
  auto mutex = std::make_shared<std::mutex>();
  int id = state_->Wait([answer, mutex](std::optional<std::string> line) {
    {
      std::lock_guard<std::mutex> guard(*mutex);
      *answer = std::move(line);
    }
    // The empty call gives HandleMessage something to return for, so the loop looks at the answer
    // again.
    detail::PostCall([] {});
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(*mutex);
      if (answer->has_value()) break;
    }
    Application->HandleMessage();
  }
  state_->Forget(id);
  return **answer;
}

void TTerminalBackend::BeginModal(TForm* form) {
  TFormView view = DescribeForm(form);
  Print(view.Caption, view.Texts, view.Buttons);
  HWND window = form->Handle;
  // The line's text is ignored: any line, or the end of input, confirms. The window handle is
  // captured instead of the form, which may be gone or no longer modal when the posted call runs.
  int id = state_->Wait([window](std::optional<std::string>) {
    detail::PostCall([window] {
      auto* shown = dynamic_cast<TForm*>(detail::FindControl(window));
      if (shown && shown->IsModal()) AnswerWithEnter(shown);
    });
  });
  // Taken only after Wait, which locks the same mutex itself.
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->modalWaits[window] = id;
}

// A form ended otherwise (a timer, a click) no longer takes a line.
void TTerminalBackend::EndModal(TForm* form) {
  int id = 0;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto found = state_->modalWaits.find(form->Handle);
    if (found == state_->modalWaits.end()) return;
    id = found->second;
    state_->modalWaits.erase(found);
  }
  state_->Forget(id);
}

int TTerminalBackend::ApplicationMessageBox(const UnicodeString& text, const UnicodeString& caption, int flags) {
  int ids[3];
  int count = detail::BoxButtons(static_cast<unsigned>(flags), ids);
  std::vector<UnicodeString> buttons;
  for (int i = 0; i < count; ++i) buttons.emplace_back(detail::BoxButtonLabel(ids[i]));
  Print(caption, {text}, buttons);
  ReadLinePumping();
  // Whatever was typed, the answer is the default button of the flags.
  return detail::BoxDefaultButton(static_cast<unsigned>(flags));
}

void TTerminalBackend::ShowError(const UnicodeString& message, const UnicodeString& caption) {
  ApplicationMessageBox(message, caption, MB_OK | MB_ICONSTOP);
}

bool TTerminalBackend::ExecuteOpenDialog(TOpenDialog* dialog) {
  std::vector<UnicodeString> texts{u"Files: " + dialog->Filter};
  UnicodeString folder = dialog->StartFolder();
  if (!folder.IsEmpty()) texts.push_back(u"Folder: " + folder);
  texts.push_back(u"File name (empty: Cancel):");
  Print(dialog->Title.IsEmpty() ? UnicodeString(u"Open") : dialog->Title, texts, {});
  std::optional<std::string> line = ReadLinePumping();
  // An empty line and the end of input both cancel, leaving FileName as it was. Past this point
  // name has at least one character.
  if (!line || line->empty()) return false;
  UnicodeString name{AnsiString(*line)};
  // Indexes count from 1, so name[2] is the drive colon and needs the length check. "C:\a.txt"
  // stays as typed, while "a.txt" with folder "D:\x" becomes "D:\x\a.txt".
  bool absolute = name[1] == u'\\' || name[1] == u'/' || (name.Length() > 1 && name[2] == u':');
  if (!absolute && !folder.IsEmpty()) name = folder + u"\\" + name;
  dialog->FileName = name;
  return true;
}

// Off the UI thread the caller just waits for its line.
int TTerminalBackend::SystemMessageBox(HWND, const UnicodeString& text, const UnicodeString& caption, unsigned type) {
  if (IsMainThread()) return ApplicationMessageBox(text, caption, static_cast<int>(type));
  int ids[3];
  int count = detail::BoxButtons(type, ids);
  std::vector<UnicodeString> buttons;
  for (int i = 0; i < count; ++i) buttons.emplace_back(detail::BoxButtonLabel(ids[i]));
  Print(caption, {text}, buttons);
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  // Capturing locals by reference works because this function does not return before done is set.
  // Notifying under the mutex keeps the condition variable alive until notify_all has finished.
  int id = state_->Wait([&](std::optional<std::string>) {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
    answered.notify_all();
  });
  std::unique_lock<std::mutex> guard(mutex);
  answered.wait(guard, [&] { return done; });
  guard.unlock();
  state_->Forget(id);
  return detail::BoxDefaultButton(type);
}

}  // namespace vcl
