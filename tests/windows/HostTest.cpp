// The component library on the Windows host: texts in the system's ANSI
// code page (here Korean, 949), and controls with windows of the system.
#include <gtest/gtest.h>
#include <vcl.h>

#include <commctrl.h>  // after windows.h, which it needs

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace {

struct AnsiCase {
  std::string ansi;
  std::u16string text;
};

TEST(HostText, AnsiStringsAreInTheSystemsCodePage) {
  ASSERT_EQ(GetACP(), 949u) << "a Korean system is expected (under Wine: LC_ALL=ko_KR.UTF-8)";
  const AnsiCase cases[] = {
      {"AUTORUN.BIN", u"AUTORUN.BIN"},
      {"", u""},
      {"\xb1\xbc\xb8\xb2", u"굴림"},
      {"\xb5\xe5\xb6\xf3\xc0\xcc\xba\xea\xb8\xa6 \xc3\xa3\xc0\xbb \xbc\xf6 \xbe\xf8\xbd\xc0\xb4\xcf\xb4\xd9.",
       u"드라이브를 찾을 수 없습니다."},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeString(AnsiString(c.ansi)).str(), c.text) << c.ansi;
    EXPECT_EQ(AnsiString(UnicodeString(c.text)).str(), c.ansi) << c.ansi;
  }
  // What the code page lacks becomes the system's default character.
  EXPECT_EQ(AnsiString(UnicodeString(u"\u0E01\u0E02")).str(), "??");
}

TEST(HostWindows, AControlsHandleIsAWindowThatPassesMessagesToIt) {
  auto bar = std::make_unique<TProgressBar>(nullptr);
  HWND window = bar->Handle;
  ASSERT_TRUE(IsWindow(window));
  EXPECT_EQ(SendMessageA(window, PBM_SETBARCOLOR, 0, RGB(0, 104, 181)), static_cast<LRESULT>(CLR_DEFAULT));
  EXPECT_EQ(bar->BarColor, static_cast<TColor>(RGB(0, 104, 181)));
  EXPECT_EQ(SendMessageA(window, PBM_SETBARCOLOR, 0, CLR_DEFAULT), static_cast<LRESULT>(RGB(0, 104, 181)));
  EXPECT_EQ(bar->BarColor, clDefault);

  auto other = std::make_unique<TProgressBar>(nullptr);
  EXPECT_NE(other->Handle, window);
  bar.reset();
  EXPECT_FALSE(IsWindow(window)) << "the window goes with its control";
  EXPECT_TRUE(IsWindow(other->Handle));
}

// The next tests need a display (under Wine: scripts/wine-session --xvfb).
class HostBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    _putenv("MOVAREK_UI=");
    Application->Initialize();
    SetBackend(nullptr);  // the host's default: real windows
  }
  void TearDown() override { SetBackend(nullptr); }
};

// The box's own button, from any thread; nullptr when it is not open.
HWND OpenBox(const wchar_t* caption) { return FindWindowW(L"#32770", caption); }

void AwaitBox(const wchar_t* caption) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!OpenBox(caption) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void Confirm(const wchar_t* caption) { PostMessageW(OpenBox(caption), WM_COMMAND, IDOK, 0); }

class SynchronizingWorker : public TThread {
 public:
  SynchronizingWorker() : TThread(true) {}
  std::function<void()> Call;

 protected:
  void Execute() override {
    AwaitBox(L"Waiting");
    Synchronize(Call);
  }
};

struct WorkCase {
  const char* name;
  // Arranges for the box to be confirmed by work that reaches the UI thread.
  std::function<std::function<void()>(std::function<void()> confirm)> arrange;
};

// Work for the UI thread keeps running inside the system's modal loop of
// a box: the box is confirmed by that work (IDOK); a stall leaves it to a
// watchdog (IDCANCEL).
TEST_F(HostBackend, WorkForTheUiThreadRunsWhileABoxIsOpen) {
  std::unique_ptr<SynchronizingWorker> worker;
  std::unique_ptr<TTimer> timer;
  std::thread poster;
  const WorkCase cases[] = {
      {"a worker's Synchronize",
       [&](std::function<void()> confirm) {
         worker = std::make_unique<SynchronizingWorker>();
         worker->Call = confirm;
         worker->Start();
         return [&] { worker->WaitFor(); };
       }},
      {"a call posted from another thread",
       [&](std::function<void()> confirm) {
         poster = std::thread([confirm] {
           AwaitBox(L"Waiting");
           Application->Post(confirm);
         });
         return [&] { poster.join(); };
       }},
      {"a timer",
       [&](std::function<void()> confirm) {
         timer = std::make_unique<TTimer>(nullptr);
         timer->Interval = 300;
         timer->OnTimer = [confirm, &timer](TObject*) {
           timer->Enabled = false;
           confirm();
         };
         return [&] { timer.reset(); };
       }},
  };
  for (const auto& c : cases) {
    std::atomic<bool> ran{false};
    std::function<void()> settle = c.arrange([&ran] {
      ran = true;
      Confirm(L"Waiting");
    });
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!done) PostMessageW(OpenBox(L"Waiting"), WM_COMMAND, IDCANCEL, 0);
    });
    int answer = Application->MessageBox(u"Work goes on meanwhile", u"Waiting", MB_OK);
    done = true;
    watchdog.join();
    Application->ProcessMessages();
    settle();
    EXPECT_EQ(answer, IDOK) << c.name << ": the box was not confirmed by the work it waited for";
    EXPECT_TRUE(ran) << c.name;
    EXPECT_EQ(OpenBox(L"Waiting"), nullptr) << c.name;
  }
}

// Runs the message loop for a while, as an idle program does.
void Pump(std::chrono::milliseconds span) {
  TTimer tick(nullptr);
  tick.Interval = 10;
  tick.OnTimer = [](TObject*) {};
  auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) Application->HandleMessage();
}

COLORREF ShownPixel(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  COLORREF color = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return color;
}

// The app changes plain members and never asks for a repaint: the form
// shows the change once the loop has gone idle.
TEST_F(HostBackend, APlainMemberChangeIsShownWhenTheLoopGoesIdle) {
  auto form = std::make_unique<TForm>(nullptr);
  form->BorderStyle = bsNone;
  form->SetBounds(10, 10, 120, 80);
  auto* label = new TLabel(form.get());
  label->Parent = form.get();
  label->SetBounds(20, 20, 40, 30);
  label->Transparent = false;
  label->Color = clRed;
  form->Show();
  Pump(std::chrono::milliseconds(300));
  HWND window = form->Handle;
  ASSERT_TRUE(IsWindowVisible(window));
  RECT bounds;
  GetWindowRect(window, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 120);
  EXPECT_EQ(bounds.bottom - bounds.top, 80);
  EXPECT_EQ(ShownPixel(window, 30, 30), static_cast<COLORREF>(clRed));

  label->Color = clBlue;
  label->Left = 60;
  Pump(std::chrono::milliseconds(300));
  EXPECT_EQ(ShownPixel(window, 70, 30), static_cast<COLORREF>(clBlue)) << "where the label went";
  EXPECT_NE(ShownPixel(window, 30, 30), static_cast<COLORREF>(clBlue)) << "where it was";
  EXPECT_NE(ShownPixel(window, 30, 30), static_cast<COLORREF>(clRed)) << "where it was";

  delete label;
  Pump(std::chrono::milliseconds(300));
  EXPECT_NE(ShownPixel(window, 70, 30), static_cast<COLORREF>(clBlue)) << "a control that is gone";

  form->Hide();
  EXPECT_FALSE(IsWindowVisible(window));
}

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

void ClickAt(HWND window, int x, int y) {
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
  PostMessageW(window, WM_LBUTTONUP, 0, At(x, y));
}

struct ModalCase {
  const char* name;
  std::function<void(HWND)> act;  // what a person does to the shown form
  TModalResult expected;
};

// A modal form disables the program's other windows while it lasts; Enter
// and Escape reach its Default and Cancel buttons, a click its buttons;
// it closes with its modal result.
TEST_F(HostBackend, AModalFormAnswersKeysAndClicksWithItsModalResult) {
  const ModalCase cases[] = {
      {"Enter", [](HWND w) { PostMessageW(w, WM_KEYDOWN, VK_RETURN, 0); }, mrOk},
      {"Escape", [](HWND w) { PostMessageW(w, WM_KEYDOWN, VK_ESCAPE, 0); }, mrCancel},
      {"a click on Cancel", [](HWND w) { ClickAt(w, 130, 60); }, mrCancel},
      {"a click on OK", [](HWND w) { ClickAt(w, 40, 60); }, mrOk},
  };
  auto other = std::make_unique<TForm>(nullptr);
  other->BorderStyle = bsNone;
  other->SetBounds(300, 10, 100, 100);
  other->Show();
  for (const auto& c : cases) {
    auto form = std::make_unique<TForm>(nullptr);
    form->BorderStyle = bsNone;
    form->SetBounds(10, 10, 200, 100);
    auto* ok = new TButton(form.get());
    ok->Parent = form.get();
    ok->SetBounds(10, 50, 75, 25);
    ok->Default = true;
    ok->ModalResult = mrOk;
    auto* cancel = new TButton(form.get());
    cancel->Parent = form.get();
    cancel->SetBounds(100, 50, 75, 25);
    cancel->Cancel = true;
    cancel->ModalResult = mrCancel;
    bool otherDisabled = false;
    TTimer act(nullptr);
    act.Interval = 200;
    act.OnTimer = [&](TObject*) {
      act.Enabled = false;
      otherDisabled = !IsWindowEnabled(other->Handle);
      c.act(form->Handle);
    };
    TTimer limit(nullptr);
    limit.Interval = 10000;
    limit.OnTimer = [&](TObject*) { form->ModalResult = mrAbort; };
    EXPECT_EQ(form->ShowModal(), c.expected) << c.name;
    EXPECT_TRUE(otherDisabled) << c.name << ": the other window stays enabled while the form is modal";
    EXPECT_TRUE(IsWindowEnabled(other->Handle)) << c.name;
    EXPECT_FALSE(IsWindowVisible(form->Handle)) << c.name;
  }
}

struct OwnedCase {
  const char* name;
  std::function<void()> open;  // returns once the window is answered
};

// A box or an open dialog opened while two modal forms are shown belongs
// to the one shown last, on top; the one underneath is disabled.
TEST_F(HostBackend, TheModalFormShownLastOwnsABoxOrADialog) {
  const OwnedCase cases[] = {
      {"a box", [] { Application->MessageBox(u"Whose box?", u"Owned", MB_OK); }},
      {"an open dialog",
       [] {
         TOpenDialog dialog(nullptr);
         dialog.Title = u"Owned";
         dialog.Execute();
       }},
  };
  for (const auto& c : cases) {
    auto under = std::make_unique<TForm>(nullptr);
    auto top = std::make_unique<TForm>(nullptr);
    // Ordered by address, the form underneath would come first.
    if (top.get() < under.get()) std::swap(under, top);
    for (TForm* form : {under.get(), top.get()}) {
      form->BorderStyle = bsNone;
      form->SetBounds(10, 10, 200, 100);
    }
    HWND owner = nullptr;
    std::thread answerer([&owner] {
      AwaitBox(L"Owned");
      owner = GetWindow(OpenBox(L"Owned"), GW_OWNER);
      PostMessageW(OpenBox(L"Owned"), WM_COMMAND, IDCANCEL, 0);
    });
    TTimer openOnTop(nullptr);
    openOnTop.Interval = 100;
    openOnTop.Enabled = false;
    openOnTop.OnTimer = [&](TObject*) {
      openOnTop.Enabled = false;
      c.open();
      top->ModalResult = mrOk;
    };
    TTimer showOnTop(nullptr);
    showOnTop.Interval = 100;
    showOnTop.OnTimer = [&](TObject*) {
      showOnTop.Enabled = false;
      openOnTop.Enabled = true;
      top->ShowModal();
      under->ModalResult = mrOk;
    };
    under->ShowModal();
    answerer.join();
    EXPECT_NE(owner, nullptr) << c.name << ": no window found";
    EXPECT_EQ(owner, top->Handle) << c.name << (owner == under->Handle ? ": owned by the form underneath" : "");
  }
}

// Clicks choose what the painted controls offer: a check box, a radio
// item, a list item's check box.
TEST_F(HostBackend, ClicksChooseInThePaintedControls) {
  auto form = std::make_unique<TForm>(nullptr);
  form->BorderStyle = bsNone;
  form->SetBounds(10, 10, 300, 200);
  auto* check = new TCheckBox(form.get());
  check->Parent = form.get();
  check->SetBounds(10, 10, 100, 17);
  auto* radio = new TRadioGroup(form.get());
  radio->Parent = form.get();
  radio->SetBounds(150, 10, 140, 80);
  radio->Items->Add(u"first");
  radio->Items->Add(u"second");
  auto* list = new TListView(form.get());
  list->Parent = form.get();
  list->SetBounds(10, 100, 280, 90);
  list->ViewStyle = vsReport;
  list->Checkboxes = true;
  list->Columns->Add()->Width = 100;
  list->Items->Add()->Caption = u"first";
  list->Items->Add()->Caption = u"second";
  form->Show();
  Pump(std::chrono::milliseconds(200));
  HWND window = form->Handle;
  ClickAt(window, 15, 18);        // the check box
  ClickAt(window, 165, 10 + 62);  // the second radio item
  ClickAt(window, 10 + 8, 100 + 2 + 2 * 17 + 8);  // the second list item's check box
  Pump(std::chrono::milliseconds(300));
  EXPECT_TRUE(check->Checked);
  EXPECT_EQ(radio->ItemIndex, 1);
  EXPECT_FALSE(list->Items->Item[0]->Checked);
  EXPECT_TRUE(list->Items->Item[1]->Checked);
}

}  // namespace
