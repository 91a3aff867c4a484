// The component library: ownership, threads and the message loop, forms
// built from their definitions, closing, backends, pictures and strings.
#include <cstdio>  // before libjpeg, which needs FILE and size_t

#include <fcntl.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <vcl.h>
#include <vcl/Resources.h>

#include <commctrl.h>  // after windows.h, which it needs

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
// RGB packs red into the lowest byte and blue into the third, so Rgb(248, 73, 7) is 0x0749F8. The
// cast makes the result a TColor, the type the colour properties are compared in.
constexpr TColor Rgb(int r, int g, int b) { return static_cast<TColor>(RGB(r, g, b)); }
using namespace std::chrono_literals;

// The system's own box (MessageBoxA) is the library's on Linux; on Windows
// it is Windows' (headless under Wine it answers -1 at once).
// The ANSI code page is UTF-8 on Linux, the system's on Windows.
#ifdef _WIN32
constexpr bool kSystemBoxIsTheLibrarys = false;
constexpr bool kAnsiIsUtf8 = false;
#else
constexpr bool kSystemBoxIsTheLibrarys = true;
constexpr bool kAnsiIsUtf8 = true;
#endif

// An anonymous pipe of the C run-time: read end, write end.
int MakePipe(int fds[2]) {
#ifdef _WIN32
  // Binary mode keeps the run-time from translating line ends on the way through the pipe. Both
  // variants return 0 on success and -1 on failure, which is what the callers assert.
  return _pipe(fds, 4096, _O_BINARY);
#else
  return pipe(fds);
#endif
}

// Pumps the message loop until done() or the limit; false on time-out.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  // done() is tested before anything is pumped, so a condition that already holds returns at once.
  // The limit is looked at only between rounds: a handler that blocks inside ProcessMessages holds
  // up the time-out as well.
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    Application->ProcessMessages();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Each test gets a fresh application and the scripted backend.
class Vcl : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order matters here. The global Application is remembered before it is overwritten, and
    // the raw pointer to the scripted backend is taken before ownership moves into SetBackend,
    // which hands back the backend that was in use until then.
    saved_ = Application;
    Application = new TApplication(nullptr);
    Application->Initialize();
    auto scripted = std::make_unique<TScriptedBackend>();
    backend = scripted.get();
    previous_ = SetBackend(std::move(scripted));
  }
  void TearDown() override {
    // The application goes first, while the scripted backend is still installed. Putting the
    // previous backend back then drops the scripted one, because SetBackend's return value is
    // discarded, so `backend` must not be used after this point.
    delete Application;
    Application = saved_;
    SetBackend(std::move(previous_));
  }

  TScriptedBackend* backend = nullptr;

 private:
  TApplication* saved_ = nullptr;
  std::unique_ptr<TBackend> previous_;
};

// Ownership

class TCounted : public TComponent {
 public:
  // The count is kept through a pointer outside the object because it has to be read after the
  // object is gone. The int must therefore outlive every component that points to it.
  TCounted(TComponent* owner, int* destroyed) : TComponent(owner), destroyed_(destroyed) {}
  ~TCounted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// The tree holds five objects: a root with three children, and one grandchild below the first
// child. ComponentCount counts direct children only, hence 3. Deleting `second` gives a count of 1
// and must also take it off the root's list; otherwise deleting the root would reach it again. The
// root then accounts for the remaining four, 1 + 4 = 5.
TEST_F(Vcl, AnOwnerFreesWhatItOwnsAndAFreedChildLeavesItsOwner) {
  int destroyed = 0;
  auto* root = new TCounted(nullptr, &destroyed);
  auto* child = new TCounted(root, &destroyed);
  new TCounted(child, &destroyed);
  auto* second = new TCounted(root, &destroyed);
  new TCounted(root, &destroyed);
  ASSERT_EQ(root->ComponentCount, 3);
  EXPECT_EQ(second->Owner, root);
  EXPECT_EQ(root->Components[1], second);

  delete second;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(root->ComponentCount, 2);

  delete root;
  EXPECT_EQ(destroyed, 5);
}

// Threads and the message loop

class TWorker : public TThread {
 public:
  // The thread is created suspended. The base class is constructed before body_, so a thread that
  // started running in the base constructor could enter Execute before body_ exists. The tests
  // start it themselves with Start or Resume.
  TWorker(std::function<void(TWorker&)> body) : TThread(true), body_(std::move(body)) {}
  using TThread::Synchronize;
  std::thread::id ExecuteThread;

 protected:
  void Execute() override {
    // Recorded before the body runs and read by the test only after WaitFor, so the plain member
    // needs no lock.
    ExecuteThread = std::this_thread::get_id();
    body_(*this);
  }

 private:
  std::function<void(TWorker&)> body_;
};

TEST_F(Vcl, SynchronizeRunsAWorkersCallsOnTheUiThreadInOrder) {
  const int calls = 500;  // back to back, as a download hands off every chunk
  // These containers are shared by two threads without a lock. That holds only because Synchronize
  // blocks: the UI thread writes while the worker waits inside the call, and the worker reads the
  // size after the call has returned.
  std::vector<int> order;
  std::vector<bool> onUiThread;
  int returnedBeforeItsCallRan = 0;
  bool failureCameBack = false;
  TWorker worker([&](TWorker& self) {
    for (int i = 0; i < calls; ++i) {
      self.Synchronize([&, i] {
        order.push_back(i);
        onUiThread.push_back(IsMainThread());
      });
      // After call i the list must hold i + 1 entries, so after the first call (i = 0) it holds
      // one. A smaller size would mean that Synchronize returned before the UI thread had run the
      // lambda.
      if (order.size() != static_cast<size_t>(i + 1)) ++returnedBeforeItsCallRan;
    }
    try {
      // The lambda throws on the UI thread, yet the catch is in the worker: Synchronize has to
      // carry the exception back to the thread that asked for the call, instead of letting it
      // escape into the message loop.
      self.Synchronize([] { throw Exception(u"refused"); });
    } catch (const Exception& e) {
      failureCameBack = e.Message == u"refused";
    }
  });
  worker.Start();
  // The UI thread has to pump here. The worker makes 501 blocking calls, the 500 numbered ones and
  // the one that throws, and none of them can finish until the message loop runs it.
  ASSERT_TRUE(PumpUntil([&] { return worker.Finished.load(); }));
  worker.WaitFor();

  ASSERT_EQ(order.size(), static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(std::count(onUiThread.begin(), onUiThread.end(), true), calls);
  EXPECT_EQ(returnedBeforeItsCallRan, 0);
  EXPECT_NE(worker.ExecuteThread, std::this_thread::get_id());
  EXPECT_TRUE(failureCameBack);
}

// Once a synchronized call has run, the UI thread may replace or free the
// backend: the worker's wake-up of the backend must be over by then.
TEST_F(Vcl, AWorkerIsDoneWithTheBackendBeforeItsSynchronizedCallRuns) {
  // Widens the window for a wrong order. The worker lingers for 50 ms inside WakeUp while the UI
  // thread pumps about once a millisecond. Were the call already available to the loop at that
  // time, it would run during the sleep and `ran` would be true on waking. Wake-ups from the UI
  // thread itself are ignored.
  struct TSlowWakeUp : TScriptedBackend {
    void WakeUp() override {
      if (IsMainThread()) return;
      std::this_thread::sleep_for(50ms);  // time enough for a pumping UI thread
      if (*ran) ranDuringWakeUp = true;
    }
    const std::atomic<bool>* ran = nullptr;
    std::atomic<bool> ranDuringWakeUp = false;
  };
  std::atomic<bool> ran = false;
  auto slow = std::make_unique<TSlowWakeUp>();
  slow->ran = &ran;
  // The raw pointer stays valid until the fixture's backend is put back at the end, because that
  // last SetBackend returns the slow backend and the result is dropped. The expectation on
  // ranDuringWakeUp must come before that.
  TSlowWakeUp* backendInUse = slow.get();
  auto fixtureBackend = SetBackend(std::move(slow));
  TWorker worker([&](TWorker& self) { self.Synchronize([&] { ran = true; }); });
  worker.Start();
  EXPECT_TRUE(PumpUntil([&] { return worker.Finished.load(); }));
  worker.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(backendInUse->ranDuringWakeUp);
  SetBackend(std::move(fixtureBackend));
}

TEST_F(Vcl, OnTerminateRunsOnTheUiThreadWhileTheWorkerWaitsAndFreeOnTerminateDeletesIt) {
  struct TSelfFreeing : TWorker {
    using TWorker::TWorker;
    ~TSelfFreeing() override { ++*destroyed; }
    std::atomic<int>* destroyed = nullptr;  // the worker frees itself on its own thread
  };
  std::atomic<int> destroyed = 0;
  bool handlerOnUiThread = false, workerStillRunning = false;
  TObject* sender = nullptr;
  // The flag is set from inside the body, so it is in place before Execute returns and the thread
  // decides whether to delete itself.
  auto* worker = new TSelfFreeing([](TWorker& self) { self.FreeOnTerminate = true; });
  worker->destroyed = &destroyed;
  worker->OnTerminate = [&](TObject* s) {
    sender = s;
    handlerOnUiThread = IsMainThread();
    // Finished must still be false here: the worker is held until this handler returns, which is
    // why the handler can use the sender even though the thread is about to free itself.
    workerStillRunning = !static_cast<TThread*>(s)->Finished;
  };
  worker->Resume();
  // The wait is on the destructor's counter and not on worker->Finished, since the object can
  // vanish at any moment. Afterwards the pointer is only compared with the sender and no longer
  // dereferenced.
  ASSERT_TRUE(PumpUntil([&] { return destroyed == 1; }));
  EXPECT_EQ(sender, worker);
  EXPECT_TRUE(handlerOnUiThread);
  EXPECT_TRUE(workerStillRunning);
}

TEST_F(Vcl, AOneShotTimerFiresOnceAndTheLoopEndsByTerminate) {
  TForm* main = nullptr;
  Application->ShowMainForm = false;
  Application->CreateForm<TForm>(&main);
  auto* oneShot = new TTimer(main);
  auto* stopper = new TTimer(main);
  int fired = 0;
  // Taken before the intervals are set, so the measured times can only be longer than the timers'
  // own. That makes the lower bounds of 20 ms and 200 ms hold on a slow machine too.
  auto started = Clock::now();
  Clock::duration firstAfter{};
  oneShot->Interval = 20;
  oneShot->OnTimer = [&](TObject*) {
    // Disabling the timer inside its own handler is what makes it a one-shot. Left enabled, a 20
    // ms timer would go on firing until the stopper ends the loop at 200 ms, and `fired` would
    // reach about ten.
    oneShot->Enabled = false;
    if (++fired == 1) firstAfter = Clock::now() - started;
  };
  stopper->Interval = 200;
  stopper->OnTimer = [&](TObject*) { Application->Terminate(); };

  Application->Run();
  EXPECT_TRUE(Application->Terminated);
  EXPECT_EQ(fired, 1);
  EXPECT_GE(firstAfter, 20ms);
  EXPECT_GE(Clock::now() - started, 200ms);
  EXPECT_FALSE(main->Visible);  // the application was told not to show it
}

// The demo form and its definition

struct DemoHooks {
  bool throwInCreate = false;
  bool closeInCreate = false;
  TCloseAction closeAction = caHide;
};
// Global because FormCreate can run while the form is still being built, before a test has an
// object to configure. The value outlives a test, so each test that builds a demo form assigns a
// fresh DemoHooks first.
DemoHooks hooks;

class TDemoForm;
// CreateForm writes the new form's address here and the form's destructor clears it, so a null
// pointer tells a test that the form has been freed.
TDemoForm* DemoForm = nullptr;

class TDemoForm : public TForm {
 public:
  // The component pointers are not set by the constructor but by the loader, which matches them by
  // name through BindComponents. A name without a component in the definition, or a component of
  // another class, makes loading fail, as the flaw cases further down show.
  TImage* ImageFace;
  TLabel* LabelTitle;
  TLabel* LabelHidden;
  TSpeedButton* SpeedButtonOk;
  TStaticText* StaticFile;
  TGroupBox* GroupBoxOptions;
  TCheckBox* CheckBoxNoCheck;
  TRadioGroup* RadioGroupMode;
  TEdit* EditSum;
  TListView* ListViewDrives;
  TProgressBar* ProgressBar1;
  TButton* ButtonOk;
  TImageList* ImageListOk;
  TTimer* TimerTick;
  TOpenDialog* OpenDialog1;

  int Untouched;  // no initializer: the zero fill shows
  TDemoForm* PointerSeenInCreate;
  bool MainFormSetInCreate;
  bool VisibleAfterCloseInCreate;
  bool ConstructorWentOn;
  // Incremented without being set anywhere first, so the counters too start from the zero fill.
  int Clicks, Shows, Ticks, MouseDownX;
  WORD LastKey;
  std::function<void()> OnTick;

  explicit TDemoForm(TComponent* owner) : TForm(owner) {
    // The definition is loaded here and not in the base constructor, because a virtual call made
    // while TForm is being constructed would not reach this class's BindComponents.
    // ConstructorWentOn becomes true only if loading returns normally, which shows that an
    // exception from OnCreate did not abort construction.
    LoadDefinition("DemoForm.dfm");
    ConstructorWentOn = true;
  }
  ~TDemoForm() override {
    // The comparison matters because many tests build a form without storing it in DemoForm.
    // Destroying such a form must not clear a pointer to another one.
    if (DemoForm == this) DemoForm = nullptr;
  }

  void FormCreate(TObject*) {
    // The state is recorded before the hooks act, so it is available even when the handler then
    // throws. The closing hook shows the form first; otherwise it would be invisible anyway and
    // the recorded Visible would prove nothing.
    PointerSeenInCreate = DemoForm;
    MainFormSetInCreate = Application->MainForm != nullptr;
    if (hooks.closeInCreate) {
      Show();
      Close();
      VisibleAfterCloseInCreate = Visible;
    }
    if (hooks.throwInCreate) throw Exception(u"Cannot create Test Directory.");
  }
  // Overwrites whatever action the library proposes. With untouched hooks that is caHide.
  void FormClose(TObject*, TCloseAction& action) { action = hooks.closeAction; }
  void FormShow(TObject*) { ++Shows; }
  void FormKeyDown(TObject*, WORD& key, TShiftState) { LastKey = key; }
  void ImageFaceMouseDown(TObject*, TMouseButton, TShiftState, int x, int) { MouseDownX = x; }
  void SpeedButtonOkClick(TObject*) { ++Clicks; }
  void TimerTickTimer(TObject*) {
    // Counted before the callback, so OnTick sees the number of the current tick. The terminal
    // test depends on this when it waits for Ticks to equal 3.
    ++Ticks;
    if (OnTick) OnTick();
  }

 protected:
  // Links the names written in the definition to this object's members. Component names go with
  // Field and handler names with Event. A new component or handler needs its line here as well as
  // in the definition, and the strings must match exactly what the definition says.
  void BindComponents(TFormBinder& b) override {
    b.Field("ImageFace", ImageFace);
    b.Field("LabelTitle", LabelTitle);
    b.Field("LabelHidden", LabelHidden);
    b.Field("SpeedButtonOk", SpeedButtonOk);
    b.Field("StaticFile", StaticFile);
    b.Field("GroupBoxOptions", GroupBoxOptions);
    b.Field("CheckBoxNoCheck", CheckBoxNoCheck);
    b.Field("RadioGroupMode", RadioGroupMode);
    b.Field("EditSum", EditSum);
    b.Field("ListViewDrives", ListViewDrives);
    b.Field("ProgressBar1", ProgressBar1);
    b.Field("ButtonOk", ButtonOk);
    b.Field("ImageListOk", ImageListOk);
    b.Field("TimerTick", TimerTick);
    b.Field("OpenDialog1", OpenDialog1);
    // The handler is passed as a typed member pointer, which lets the loader compare its signature
    // with the event's. Naming a handler of another shape is reported as an error and not called
    // with the wrong arguments.
    b.Event("FormCreate", this, &TDemoForm::FormCreate);
    b.Event("FormClose", this, &TDemoForm::FormClose);
    b.Event("FormShow", this, &TDemoForm::FormShow);
    b.Event("FormKeyDown", this, &TDemoForm::FormKeyDown);
    b.Event("ImageFaceMouseDown", this, &TDemoForm::ImageFaceMouseDown);
    b.Event("SpeedButtonOkClick", this, &TDemoForm::SpeedButtonOkClick);
    b.Event("TimerTickTimer", this, &TDemoForm::TimerTickTimer);
  }
};

TEST_F(Vcl, TheLoaderBindsFieldsEventsAndPropertiesFromTheDefinition) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));

  EXPECT_EQ(form->Name, u"DemoForm");
  EXPECT_EQ(form->Caption, u"Demo");
  EXPECT_EQ(form->BorderStyle, bsNone);
  EXPECT_TRUE(form->BorderIcons.Empty());
  EXPECT_EQ(form->FormStyle, fsStayOnTop);
  EXPECT_EQ(form->Position, poScreenCenter);
  EXPECT_TRUE(form->KeyPreview && form->OldCreateOrder);
  EXPECT_EQ(form->Width, 286);  // without a border the client size is the size
  EXPECT_EQ(form->Height, 163);
  EXPECT_FALSE(form->Visible);

  // Every component is owned by the form, in definition order; parents nest.
  EXPECT_EQ(form->ComponentCount, 15);
  EXPECT_EQ(form->Components[0], form->ImageFace);
  // Owner and parent differ for a nested control: the form owns the check box and will free it,
  // while the group box is the parent it is shown in and takes its font from.
  EXPECT_EQ(form->CheckBoxNoCheck->Owner, form.get());
  EXPECT_EQ(form->CheckBoxNoCheck->Parent, form->GroupBoxOptions);
  EXPECT_EQ(form->LabelTitle->Parent, form.get());

  EXPECT_EQ(form->LabelTitle->Caption, u"First line\nSecond line");
  EXPECT_EQ(form->LabelTitle->Font->Name, u"굴림");
  EXPECT_EQ(form->LabelTitle->Font->Height, -17);
  EXPECT_EQ(form->LabelTitle->Font->Color, Rgb(248, 73, 7));
  EXPECT_EQ(form->LabelTitle->Font->Charset, HANGEUL_CHARSET);
  EXPECT_TRUE(form->LabelTitle->Font->Style == (TFontStyles() << fsBold << fsUnderline));
  EXPECT_FALSE(form->LabelTitle->ParentFont);
  EXPECT_TRUE(form->LabelTitle->Transparent);
  EXPECT_FALSE(form->LabelHidden->Visible);
  EXPECT_EQ(form->StaticFile->Caption, u"Not Opened");
  EXPECT_EQ(form->StaticFile->BorderStyle, sbsSunken);
  EXPECT_EQ(form->StaticFile->Color, clCream);
  EXPECT_EQ(form->StaticFile->Font->Name, u"Tahoma");      // the form's font
  EXPECT_EQ(form->CheckBoxNoCheck->Font->Name, u"Arial");  // its group's font
  EXPECT_EQ(form->RadioGroupMode->Items->Count, 2);
  EXPECT_EQ(form->RadioGroupMode->Items->Strings[1], u"Suffix FW -> Nonsuffix Drive");
  EXPECT_EQ(form->RadioGroupMode->ItemIndex, 0);
  EXPECT_EQ(form->EditSum->Text, u"05");
  EXPECT_EQ(form->EditSum->MaxLength, 4);
  EXPECT_TRUE(form->EditSum->ReadOnly);
  EXPECT_EQ(form->ListViewDrives->ViewStyle, vsReport);
  EXPECT_TRUE(form->ListViewDrives->Checkboxes && form->ListViewDrives->GridLines && form->ListViewDrives->ReadOnly);
  ASSERT_EQ(form->ListViewDrives->Columns->Count, 2);
  EXPECT_EQ(form->ListViewDrives->Columns->Items[0]->Width, 20);
  EXPECT_EQ(form->ListViewDrives->Columns->Items[1]->Caption, u"Model Name");
  TListItem* row = form->ListViewDrives->Items->Add();
  row->SubItems->Add(u"older");
  // Reaches the same row by index. Inserting at 0 pushes "older" to position 1, and the change is
  // visible through `row`, so Items hands out the item itself and not a copy.
  form->ListViewDrives->Items->Item[0]->SubItems->Insert(0, u"newer");
  row->Checked = true;
  EXPECT_EQ(form->ListViewDrives->Items->Count, 1);
  EXPECT_EQ(row->SubItems->Strings[0], u"newer");
  EXPECT_EQ(row->SubItems->Strings[1], u"older");
  EXPECT_TRUE(form->ListViewDrives->Items->Item[0]->Checked);
  EXPECT_TRUE(form->ProgressBar1->Smooth);
  EXPECT_TRUE(form->ButtonOk->Default);
  EXPECT_EQ(form->ButtonOk->ModalResult, mrOk);
  EXPECT_FALSE(form->TimerTick->Enabled);
  EXPECT_EQ(form->TimerTick->Interval, 10u);
  EXPECT_EQ(form->OpenDialog1->Filter, u"DOWNLOAD FILE(*.BIN)|*.BIN");

  // Pictures: the JPEG face, the glyph and the image list from their files.
  EXPECT_EQ(form->ImageFace->Picture->Width(), 16);
  EXPECT_EQ(form->ImageFace->Picture->Height(), 8);
  ASSERT_EQ(form->ImageListOk->Count, 2);
  TBitmap first, second;
  ASSERT_TRUE(form->ImageListOk->GetBitmap(0, &first));
  ASSERT_TRUE(form->ImageListOk->GetBitmap(1, &second));
  // With two images the valid indices are 0 and 1. The failed call passes `first` again, and the
  // pixel checks that follow show that it still holds image 0.
  EXPECT_FALSE(form->ImageListOk->GetBitmap(2, &first));
  EXPECT_EQ(first.Pixel(0, 0), Rgb(0, 0, 128));
  EXPECT_EQ(first.Pixel(4, 1), clWhite);  // the file is stored bottom-up
  EXPECT_EQ(second.Pixel(2, 0), clBlack);
  // The glyph comes from its own file and is compared by content with the second image of the
  // list.
  EXPECT_TRUE(form->SpeedButtonOk->Glyph->Equals(&second));
  form->SpeedButtonOk->Glyph = &first;  // takes a copy
  // Changes the source bitmap after the assignment. If the glyph shared its pixels, the next check
  // would see red instead of the dark blue.
  first.SetPixel(0, 0, clRed);
  EXPECT_EQ(form->SpeedButtonOk->Glyph->Pixel(0, 0), Rgb(0, 0, 128));

  // Events reach the bound handlers.
  form->SpeedButtonOk->Click();
  form->ImageFace->MouseDown(mbLeft, TShiftState(), 42, 7);
  // KeyDown takes the key by reference, so that a handler can change it, and therefore needs a
  // variable here.
  WORD key = VK_F9;
  form->EditSum->KeyDown(key, TShiftState());  // key preview: the form sees it first
  EXPECT_EQ(form->Clicks, 1);
  EXPECT_EQ(form->MouseDownX, 42);
  EXPECT_EQ(form->LastKey, VK_F9);
  EXPECT_EQ(form->Untouched, 0);
}

// Definitions with mistakes, each registered under its own name.
class TProbeForm : public TForm {
 public:
  TLabel* Label1;
  // Takes the definition's name where TDemoForm takes an owner, so one class can load each of the
  // faulty texts. It binds just one field and one handler, which is enough for a definition to
  // break each rule on its own.
  explicit TProbeForm(const char* definition) : TForm(nullptr) { LoadDefinition(definition); }
  void FormCreate(TObject*) {}

 protected:
  void BindComponents(TFormBinder& b) override {
    b.Field("Label1", Label1);
    b.Event("FormCreate", this, &TProbeForm::FormCreate);
  }
};

// One faulty definition: the name it is registered under, its text, and the full message expected
// from the loader.
struct FlawCase {
  const char* name;
  const char* text;
  const char* message;
};

const FlawCase kFlaws[] = {
    {"flaw1.dfm", "object P: TProbeForm\n  object Label1: TLabel\n    Colour = clRed\n  end\nend\n",
     "flaw1.dfm(3): Label1.Colour: unknown property"},
    {"flaw2.dfm", "object P: TProbeForm\n  OnShow = FormShow\n  object Label1: TLabel\n  end\nend\n",
     "flaw2.dfm(2): P.OnShow: the form binds no handler FormShow"},
    {"flaw3.dfm", "object P: TProbeForm\n  object Label1: TLabel\n    OnMouseDown = FormCreate\n  end\nend\n",
     "flaw3.dfm(3): Label1.OnMouseDown: handler FormCreate has another signature"},
    {"flaw4.dfm", "object P: TProbeForm\n  object Label1: TButton\n  end\nend\n",
     "flaw4.dfm(2): Label1: the form's field is not a TButton"},
    {"flaw5.dfm", "object P: TProbeForm\n  Caption = 'p'\nend\n",
     "flaw5.dfm(1): P: no component Label1 for the form's field"},
    {"flaw6.dfm", "object P: TProbeForm\n  object Label1: TLabell\n  end\nend\n",
     "flaw6.dfm(2): Label1: class TLabell not found"},
    {"flaw7.dfm", "object P: TProbeForm\n  object Label1: TLabel\n    Alignment = taMiddle\n  end\nend\n",
     "flaw7.dfm(3): Label1.Alignment: unknown value taMiddle"},
    {"flaw8.dfm", "object P: TProbeForm\n  object Label1: TLabel\n    Left = 'ten'\n  end\nend\n",
     "flaw8.dfm(3): Label1.Left: expected an integer, found a string"},
    {"flaw9.dfm", "object P: TProbeForm\n  Caption = 'abc\nend\n", "flaw9.dfm(2): unterminated string"},
    {"flaw10.dfm", "object P: TProbeForm\n  object Label1: TLabel\n  end\n", "flaw10.dfm(4): missing 'end' of P"},
};

TEST_F(Vcl, TheLoaderNamesTheSourceLineAndPlaceOfADefinitionsMistake) {
  // Static, because the registration receives a pointer into this vector and the storage has to
  // stay valid after the test returns. The check for emptiness keeps a repeated run of the test
  // from registering the same names twice.
  static std::vector<TResourceEntry> entries;
  if (entries.empty()) {
    for (const auto& flaw : kFlaws) {
      entries.push_back({flaw.name, reinterpret_cast<const uint8_t*>(flaw.text), std::strlen(flaw.text)});
    }
    // Constructed only after the vector is filled: another push_back could move the elements and
    // leave the pointer from data() dangling.
    static TResourceRegistration registration(entries.data(), entries.size());
  }
  for (const auto& flaw : kFlaws) {
    SCOPED_TRACE(flaw.name);
    try {
      // The mistake has to surface as an exception from the constructor. Reaching the next line
      // means the faulty definition was accepted.
      TProbeForm form(flaw.name);
      ADD_FAILURE() << "loaded";
    } catch (const EFilerError& e) {
      EXPECT_EQ(e.Message.ToUtf8(), flaw.message);
    }
  }
  // A name that was never registered is a different failure from a faulty text and has its own
  // exception type.
  EXPECT_THROW(TProbeForm("absent.dfm"), EResNotFound);
}

// Creation and closing

TEST_F(Vcl, AnExceptionInOnCreateIsShownAndConstructionGoesOn) {
  hooks = DemoHooks();
  hooks.throwInCreate = true;
  // Set beforehand so that the caption of the error box can be checked against it.
  Application->Title = u"Movarek";
  Application->CreateForm<TDemoForm>(&DemoForm);

  ASSERT_NE(DemoForm, nullptr);
  EXPECT_EQ(DemoForm->PointerSeenInCreate, DemoForm);  // stored before the constructor ran
  EXPECT_FALSE(DemoForm->MainFormSetInCreate);
  EXPECT_EQ(Application->MainForm, DemoForm);  // only once it returned
  EXPECT_TRUE(DemoForm->ConstructorWentOn);
  // CreateForm returned normally and exactly one box was recorded, so the exception was caught
  // inside the library and shown once through the backend.
  ASSERT_EQ(backend->Boxes.size(), 1u);
  EXPECT_EQ(backend->Boxes[0].Kind, TScriptedBackend::TBoxKind::Error);
  EXPECT_EQ(backend->Boxes[0].Text, u"Cannot create Test Directory.");
  EXPECT_EQ(backend->Boxes[0].Caption, Application->Title);
  EXPECT_EQ(backend->Boxes[0].Flags, MB_OK | MB_ICONSTOP);
}

// One row of the closing table: whether the demo form is the main form, the action its OnClose
// answers with, and then what is expected of the application and of the form.
struct CloseCase {
  const char* what;
  bool mainForm;
  TCloseAction action;
  bool terminated;
  bool visible;
};

// caNone refuses the close for either kind of form: it stays visible and the application goes on.
// With caHide the kind decides. Another form is just hidden, while the main form ends the
// application and is itself left visible, which is why the second row expects true twice.
TEST_F(Vcl, CloseFollowsTheCloseActionAndWhichFormIsClosed) {
  const CloseCase cases[] = {
      {"main form refusing", true, caNone, false, true},
      {"main form", true, caHide, true, true},
      {"other form hiding", false, caHide, false, false},
      {"other form refusing", false, caNone, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hooks = DemoHooks();
    hooks.closeAction = c.action;
    // The rows share one application and the second row ends it, so the flag has to be cleared for
    // the next one.
    Application->Terminated = false;
    TDemoForm* form = nullptr;
    TForm* main = nullptr;
    if (c.mainForm) {
      Application->CreateForm<TDemoForm>(&form);
    } else {
      // The first form created becomes the main form. Creating a plain TForm first is what turns
      // the demo form into an ordinary one.
      Application->CreateForm<TForm>(&main);
      Application->CreateForm<TDemoForm>(&form);
    }
    form->Show();
    form->Close();
    EXPECT_EQ(Application->Terminated, c.terminated);
    EXPECT_EQ(form->Visible, c.visible);
    // Destroys this row's forms so that the next row's first CreateForm makes the main form again.
    Application->DestroyComponents();
  }
}

TEST_F(Vcl, ClosingTheMainFormDuringItsConstructionOnlyHidesIt) {
  hooks = DemoHooks();
  // FormCreate shows and closes the form while MainForm is still null, because CreateForm sets it
  // only after the constructor has returned. The close is therefore treated like that of any other
  // form: it hides and does not terminate.
  hooks.closeInCreate = true;
  Application->CreateForm<TDemoForm>(&DemoForm);
  EXPECT_FALSE(DemoForm->VisibleAfterCloseInCreate);
  EXPECT_FALSE(Application->Terminated);
  EXPECT_EQ(Application->MainForm, DemoForm);
  DemoForm->Close();  // afterwards it ends the application
  EXPECT_TRUE(Application->Terminated);
}

TEST_F(Vcl, AFormClosedWithCaFreeIsFreedByTheMessageLoop) {
  hooks = DemoHooks();
  hooks.closeAction = caFree;
  TForm* main = nullptr;
  Application->CreateForm<TForm>(&main);
  // Owned by the other form, so the deletion can also be seen in the owner's component count,
  // which has to drop to 0.
  DemoForm = new TDemoForm(main);
  DemoForm->Show();
  DemoForm->Close();
  // Close only schedules the deletion. The object is still there when Close returns, and the next
  // round of the message loop destroys it, whereupon its destructor clears DemoForm.
  EXPECT_NE(DemoForm, nullptr);
  Application->ProcessMessages();
  EXPECT_EQ(DemoForm, nullptr);
  EXPECT_EQ(main->ComponentCount, 0);
}

TEST_F(Vcl, ScriptedModalFormsRecordTheirTextsAndTakeTheScriptedAnswer) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));
  // Answers are used up in order, one for each ShowModal. The first acts on the open form by
  // clicking a button, the second just supplies a modal result, and the third ShowModal finds none
  // left.
  backend->AnswerModal([](TForm& f) { TScriptedBackend::Click(f, u"SpeedButtonOk"); });
  backend->AnswerModal(mrRetry);
  // Replaces the handler bound from the definition. Closing a modal form without setting a result
  // ends ShowModal with mrCancel, which is the first expectation below.
  form->SpeedButtonOk->OnClick = [&](TObject*) { form->Close(); };

  EXPECT_EQ(form->ShowModal(), mrCancel);  // closed by its button's handler
  EXPECT_EQ(form->ShowModal(), mrRetry);
  EXPECT_EQ(form->ShowModal(), mrOk);  // no answer left: Enter, the default button
  EXPECT_EQ(form->Shows, 3);
  EXPECT_FALSE(form->Visible);

  ASSERT_EQ(backend->Forms.size(), 3u);
  const TFormView& view = backend->Forms[0].View;
  EXPECT_TRUE(backend->Forms[0].Modal);
  EXPECT_EQ(view.ClassName, u"TDemoForm");
  EXPECT_EQ(view.Name, u"DemoForm");
  EXPECT_EQ(view.Caption, u"Demo");
  // The visible texts in definition order. LabelHidden is missing because it is invisible. A
  // group's caption is put in brackets, and check boxes and radio items carry their state, so the
  // chosen item 0 reads "(o) None".
  std::vector<UnicodeString> texts{u"First line\nSecond line",
                                   u"Not Opened",
                                   u"[ Options ]",
                                   u"[ ] NoCheck",
                                   u"[ FW -> Drive ]\n(o) None\n( ) Suffix FW -> Nonsuffix Drive",
                                   u"05"};
  EXPECT_EQ(view.Texts, texts);
  std::vector<UnicodeString> buttons{u"OK", u"OK"};  // the glyph button's hint, the button's caption
  EXPECT_EQ(view.Buttons, buttons);
}

// One kind of control: how to click it, how to read its state, and that state after one and after
// two clicks. A toggle goes true then false; a radio item stays chosen, so it is true both times.
struct ClickCase {
  const char* name;
  std::function<void(TDemoForm&)> click;
  std::function<bool(const TDemoForm&)> state;  // checked, chosen or ticked
  bool afterOne, afterTwo;
};

// What a click does to a control's state is the control's own, whichever
// backend shows it; each click also fires OnClick.
TEST_F(Vcl, AClickTogglesACheckBoxChoosesARadioItemAndTicksAListItem) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));
  TListView& list = *form->ListViewDrives;
  list.Items->Add();
  list.Items->Add();
  int clicks = 0;
  // One shared counter replaces the OnClick of all three controls. It is set to zero again for
  // each case.
  for (TControl* control : std::initializer_list<TControl*>{form->CheckBoxNoCheck, form->RadioGroupMode, &list}) {
    control->OnClick = [&clicks](TObject*) { ++clicks; };
  }
  const ClickCase cases[] = {
      {"a check box", [](TDemoForm& f) { f.CheckBoxNoCheck->Click(); },
       [](const TDemoForm& f) { return f.CheckBoxNoCheck->Checked; }, true, false},
      {"a radio item", [](TDemoForm& f) { f.RadioGroupMode->ClickItem(1); },
       [](const TDemoForm& f) { return f.RadioGroupMode->ItemIndex == 1; }, true, true},
      {"a list item's check box", [](TDemoForm& f) { f.ListViewDrives->ClickCheckBox(1); },
       [](const TDemoForm& f) { return f.ListViewDrives->Items->Item[1]->Checked; }, true, false},
  };
  for (const auto& c : cases) {
    clicks = 0;
    // Each case has to start unset for the rest to mean anything. For the radio group this holds
    // because the definition chooses item 0 and the case looks at item 1.
    EXPECT_FALSE(c.state(*form)) << c.name;
    c.click(*form);
    EXPECT_EQ(c.state(*form), c.afterOne) << c.name;
    c.click(*form);
    EXPECT_EQ(c.state(*form), c.afterTwo) << c.name;
    // Two clicks give two OnClick calls even for the radio item, whose second click changes
    // nothing.
    EXPECT_EQ(clicks, 2) << c.name;
  }
  EXPECT_FALSE(list.Items->Item[0]->Checked) << "only the item clicked is ticked";

  // An item that is not there: nothing changes, no OnClick.
  clicks = 0;
  // The group has two items, so 0 and 1 are valid, and 2 and -1 lie just outside on either side.
  // ItemIndex must keep the 1 left by the cases above.
  EXPECT_THROW(form->RadioGroupMode->ClickItem(2), EListError);
  EXPECT_THROW(form->RadioGroupMode->ClickItem(-1), EListError);
  EXPECT_THROW(list.ClickCheckBox(2), EListError);
  EXPECT_EQ(form->RadioGroupMode->ItemIndex, 1);
  EXPECT_EQ(clicks, 0);

  // Without check boxes a list has nothing to tick.
  list.Checkboxes = false;
  // The index is valid, so nothing is thrown. The click still fires OnClick, taking the counter
  // from 0 to 1, but sets no tick.
  list.ClickCheckBox(0);
  EXPECT_FALSE(list.Items->Item[0]->Checked);
  EXPECT_EQ(clicks, 1);
}

TEST_F(Vcl, BoxesAndDialogsGoToTheBackend) {
  // Only one box answer is queued for three boxes. The first box takes IDNO and the others fall
  // back to their default button: IDOK for the plain box, and IDNO for the last because
  // MB_DEFBUTTON2 makes No the default. Among the dialog answers, nullopt stands for a cancelled
  // dialog.
  backend->BoxAnswers.push_back(IDNO);
  backend->DialogAnswers.push_back(u"C:\\fw\\NEW.BIN");
  backend->DialogAnswers.push_back(std::nullopt);
  TOpenDialog dialog(nullptr);
  dialog.Filter = u"DOWNLOAD FILE(*.BIN)|*.BIN";

  EXPECT_EQ(Application->MessageBox(u"Proceed?", u"MESSAGE", MB_YESNO | MB_SYSTEMMODAL), IDNO);
  // The check above goes through the library's own box and runs on both systems. The rest counts
  // on MessageBoxA reaching the scripted backend, so on Windows the test stops here.
  if (!kSystemBoxIsTheLibrarys) GTEST_SKIP() << "the system's message box is Windows' own";
  EXPECT_EQ(MessageBoxA(nullptr, "Command Error", "Error", MB_OK), IDOK);
  EXPECT_EQ(Application->MessageBox(u"Again?", u"MESSAGE", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, u"C:\\fw\\NEW.BIN");
  EXPECT_FALSE(dialog.Execute());
  // A cancelled dialog returns false and leaves the earlier file name in place.
  EXPECT_EQ(dialog.FileName, u"C:\\fw\\NEW.BIN");

  ASSERT_EQ(backend->Boxes.size(), 3u);
  EXPECT_EQ(backend->Boxes[0].Kind, TScriptedBackend::TBoxKind::Application);
  EXPECT_EQ(backend->Boxes[0].Text, u"Proceed?");
  EXPECT_EQ(backend->Boxes[1].Kind, TScriptedBackend::TBoxKind::System);
  EXPECT_EQ(backend->Boxes[1].Caption, u"Error");
  ASSERT_EQ(backend->Dialogs.size(), 2u);
  EXPECT_EQ(backend->Dialogs[0].Filter, dialog.Filter);
}

TEST_F(Vcl, WindowServicesActOnTheFormsWindows) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));
  HRGN region = CreateRoundRectRgn(0, 0, form->Width, form->Height, 9, 9);
  ASSERT_EQ(SetWindowRgn(form->Handle, region, TRUE), 1);
  EXPECT_FALSE(DeleteObject(region));  // the window owns it now

  // GetWindowRgn copies into a region that must already exist, so an empty one is made first. This
  // copy remains the test's own and is deleted below, unlike the region given to the window.
  HRGN copy = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetWindowRgn(form->Handle, copy), COMPLEXREGION);
  RECT box;
  GetRgnBox(copy, &box);
  EXPECT_EQ(box.right, 285);  // a rounded region stops one pixel short
  EXPECT_EQ(box.bottom, 162);
#ifndef _WIN32  // the corners as the Linux layer records them
  int ellipseWidth = 0, ellipseHeight = 0;
  winapi::GetRegionCorners(copy, &ellipseWidth, &ellipseHeight);
  EXPECT_EQ(ellipseWidth, 9);
  EXPECT_EQ(ellipseHeight, 9);
#endif
  DeleteObject(copy);

  // The message returns the colour that was set before. None was, so the answer is CLR_DEFAULT;
  // the worker's message further down gets the blue set here back in the same way.
  EXPECT_EQ(SendMessageA(form->ProgressBar1->Handle, PBM_SETBARCOLOR, 0, RGB(0, 104, 181)),
            static_cast<LRESULT>(CLR_DEFAULT));
  EXPECT_EQ(form->ProgressBar1->BarColor, Rgb(0, 104, 181));

#ifndef _WIN32  // Windows: the worker's send waits for a Windows message loop, which the scripted backend has not
  // A message sent from a worker is handled on the UI thread.
  TColor seen = clNone;
  TWorker worker([&](TWorker&) {
    seen = static_cast<TColor>(SendMessageA(form->ProgressBar1->Handle, PBM_SETBARCOLOR, 0, clRed));
  });
  worker.Start();
  // The worker's SendMessageA does not return until the UI thread has handled the message, so this
  // thread has to keep pumping instead of simply waiting for the worker.
  ASSERT_TRUE(PumpUntil([&] { return worker.Finished.load(); }));
  EXPECT_EQ(seen, Rgb(0, 104, 181));
  EXPECT_EQ(form->ProgressBar1->BarColor, clRed);
#endif

#ifndef _WIN32  // the Linux layer's record of what was sent; on Windows the move would start
  // The usual way to let the user drag a window that has no title bar: release the mouse capture,
  // then ask the system to move the window as if its caption had been grabbed.
  ReleaseCapture();
  SendMessageA(form->Handle, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  UINT message = 0;
  WPARAM command = 0;
  ASSERT_EQ(winapi::SentMessageCount(form->Handle), 1u);
  winapi::GetSentMessage(form->Handle, 0, &message, &command, nullptr);
  EXPECT_EQ(message, WM_SYSCOMMAND);
  // SC_MOVE is 0xF010 and HTCAPTION is 2, which together give 0xF012.
  EXPECT_EQ(command, 0xF012u);
#endif
}

// The terminal backend, reading a pipe

class TerminalVcl : public Vcl {
 protected:
  void SetUp() override {
    // The base comes first, so that the scripted backend is the one SetBackend returns below.
    // terminal_ then holds that scripted backend, not the terminal one, and keeps the base's
    // `backend` pointer valid during the test.
    Vcl::SetUp();
    int fds[2];
    ASSERT_EQ(MakePipe(fds), 0);
    // The stream takes over the read descriptor, so closing `input` closes it too. The write end
    // stays a bare descriptor and is closed by CloseInput.
    input = fdopen(fds[0], "r");
    writeEnd = fds[1];
    output = std::tmpfile();
    terminal_ = SetBackend(std::make_unique<TTerminalBackend>(input, output));
  }
  void TearDown() override {
    // The terminal backend works on these two streams, so it is replaced and destroyed before they
    // are closed. The base's TearDown comes last, once its own backend is back in place.
    CloseInput();
    SetBackend(std::move(terminal_));  // the scripted one back, for the base
    std::fclose(input);
    std::fclose(output);
    Vcl::TearDown();
  }
  void CloseInput() {
    // May be called twice, by a test and again by TearDown. Setting writeEnd to -1 prevents a
    // second close, which could hit an unrelated descriptor that has since been given the same
    // number.
    if (writeEnd >= 0) close(writeEnd);
    writeEnd = -1;
  }
  std::string Printed() {
    // The same stream was written by the backend and is now read, and C requires a flush or a
    // repositioning between the two. Reading starts at the beginning, so the result is everything
    // printed so far.
    std::fflush(output);
    std::rewind(output);
    std::string text;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, output)) text.append(buffer, n);
    return text;
  }

  std::FILE* input = nullptr;
  std::FILE* output = nullptr;
  int writeEnd = -1;

 private:
  std::unique_ptr<TBackend> terminal_;
};

TEST_F(TerminalVcl, AModalFormIsPrintedAndWaitsForEnterWhileTheLoopGoesOn) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));
  // Enter is sent from the third timer tick, so the form can close only if timers keep running
  // while it waits for input. A backend that blocked in a read would never get there.
  form->OnTick = [&] {
    if (form->Ticks == 3 && write(writeEnd, "\n", 1) != 1) ADD_FAILURE() << "write";
  };
  form->TimerTick->Enabled = true;

  EXPECT_EQ(form->ShowModal(), mrOk);
  // A lower bound, because further ticks may come in between writing the newline and the backend
  // reading it.
  EXPECT_GE(form->Ticks, 3);
  EXPECT_EQ(Printed(),
            "== Demo ==\nFirst line\nSecond line\nNot Opened\n[ Options ]\n[ ] NoCheck\n[ FW -> Drive ]\n"
            "(o) None\n( ) Suffix FW -> Nonsuffix Drive\n05\n[OK] [OK]\n");
}

TEST_F(TerminalVcl, TheEndOfInputConfirmsAtOnce) {
  hooks = DemoHooks();
  std::unique_ptr<TDemoForm> form(new TDemoForm(nullptr));
  form->ButtonOk->Default = false;  // without a default button Enter closes the form
  // With the write end closed and nothing written, the read end reports the end of input at once,
  // and the backend takes that as Enter.
  CloseInput();

  auto started = Clock::now();
  EXPECT_EQ(form->ShowModal(), mrCancel);
  // OK is the first button and so the default of an OK/Cancel box, which is why the end of input
  // gives IDOK here although the form above gave mrCancel.
  EXPECT_EQ(Application->MessageBox(u"Done", u"Movarek", MB_OKCANCEL), IDOK);
  if (kSystemBoxIsTheLibrarys) {
    EXPECT_EQ(MessageBoxA(nullptr, "Command Error", "Error", MB_OK), IDOK);
  }
  // A wide margin for slow machines. It only has to tell an immediate answer from waiting on input
  // that never comes.
  EXPECT_LT(Clock::now() - started, 5s);
  std::string printed = Printed();
  EXPECT_NE(printed.find("== Demo ==\n"), std::string::npos);
  EXPECT_NE(printed.find("== Movarek ==\nDone\n[OK] [Cancel]\n"), std::string::npos);
  if (kSystemBoxIsTheLibrarys) {
    EXPECT_NE(printed.find("== Error ==\nCommand Error\n[OK]\n"), std::string::npos);
  }
}

// Without the library, the system's box goes to stdout and waits for Enter.
TEST(VclHost, TheDefaultMessageBoxPrintsAndTakesTheEndOfInputAsEnter) {
#ifdef _WIN32
  GTEST_SKIP() << "the Linux layer's own message box; Windows shows its own";
#else
  int fds[2];
  ASSERT_EQ(MakePipe(fds), 0);
  // The default box reads the process's real standard input, so descriptor 0 itself is redirected
  // to the pipe and a duplicate is kept for restoring it.
  int savedInput = dup(0);
  dup2(fds[0], 0);
  // Descriptor 0 is now the only read end left. With the write end closed as well, a read from it
  // meets the end of input immediately instead of blocking.
  close(fds[0]);
  close(fds[1]);
  // Takes the library's presenter out, which leaves the layer's own box in charge, and keeps it so
  // that it can be put back afterwards.
  winapi::MessageBoxPresenter library = winapi::SetMessageBoxPresenter(nullptr);
  testing::internal::CaptureStdout();
  int answer = MessageBoxA(nullptr, "File Error", "Fwpack", MB_YESNO | MB_DEFBUTTON2);
  std::string printed = testing::internal::GetCapturedStdout();
  winapi::SetMessageBoxPresenter(library);
  dup2(savedInput, 0);
  close(savedInput);
  // The stream remembers that it met the end of input even after the descriptor is restored.
  // Without clearing this, later reads from stdin in the same process could fail.
  std::clearerr(stdin);
  EXPECT_EQ(answer, IDNO);
  EXPECT_EQ(printed, "== Fwpack ==\nFile Error\n[Yes] [No]\n");
#endif
}

// MOVAREK_UI names a backend for the default; a name the library does not
// know is reported and the host's default is taken.
TEST(VclHost, TheUiSettingChoosesTheDefaultBackend) {
  // An unset variable (nullopt) and one set to an empty string are separate cases. Both take the
  // default without a report; only the unknown name is reported.
  struct Case {
    std::optional<std::string> setting;
    std::string reported;
  };
  const Case cases[] = {
      {std::nullopt, ""},
      {"terminal", ""},
      {"", ""},
      {"curses", "MOVAREK_UI: \"curses\" is not a backend (terminal); ignored\n"},
  };
  std::unique_ptr<TBackend> saved = SetBackend(std::make_unique<TScriptedBackend>());
  for (const auto& c : cases) {
    ScopedEnv setting("MOVAREK_UI", c.setting);
    testing::internal::CaptureStderr();
    // Passing null makes the library choose its default according to the variable's current value,
    // so the variable is set and the capture started beforehand. The report must come from this
    // call, since it is checked before Backend() is used.
    SetBackend(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.reported) << c.setting.value_or("(unset)");
    EXPECT_NE(dynamic_cast<TTerminalBackend*>(&Backend()), nullptr) << c.setting.value_or("(unset)");
  }
  SetBackend(std::move(saved));
}

// Pictures

std::vector<uint8_t> MakeJpeg(int width, int height, const std::function<TColor(int, int)>& color) {
  // Builds a small JPEG in memory from a colour function, so the picture test needs no file.
  // Pixels are stored row by row with three bytes each: pixel (28, 8) of a 32 wide picture starts
  // at byte (8 * 32 + 28) * 3 = 852.
  std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      TColor c = color(x, y);
      uint8_t* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
      p[0] = GetRValue(c), p[1] = GetGValue(c), p[2] = GetBValue(c);
    }
  }
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The standard error handler prints a message and ends the process on a fatal error, so there is
  // no failure path to handle in this function.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates the memory itself. It belongs to the caller,
  // who frees it below; jpeg_destroy_compress does not.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set before this call. The
  // quality comes after it, or the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // libjpeg advances next_scanline itself with each row written, so the loop needs no counter of
  // its own.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = &rgb[info.next_scanline * static_cast<size_t>(width) * 3];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

bool Near(TColor a, TColor b) {
  // JPEG is lossy, so each channel may be off by up to 12. The values are compared as int because
  // a difference of unsigned bytes could wrap around.
  auto close = [](int x, int y) { return std::abs(x - y) <= 12; };
  return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) && close(GetBValue(a), GetBValue(b));
}

TEST(VclPicture, AJpegIsDecodedAndAnInvalidOneRefused) {
  const TColor left = Rgb(200, 40, 30), right = Rgb(20, 60, 210);
  // The left half is red and the right half blue, with the border at x = 16. The sampled points at
  // x = 3 and x = 28 lie well away from it, where the two colours could bleed into each other.
  std::vector<uint8_t> jpeg = MakeJpeg(32, 16, [&](int x, int) { return x < 16 ? left : right; });
  TPicture picture;
  picture.LoadFromBytes(jpeg);
  ASSERT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 32);
  EXPECT_EQ(picture.Height(), 16);
  TBitmap pixels;
  pixels.Assign(picture.Graphic());
  EXPECT_TRUE(Near(pixels.Pixel(3, 8), left)) << std::hex << pixels.Pixel(3, 8);
  EXPECT_TRUE(Near(pixels.Pixel(28, 8), right)) << std::hex << pixels.Pixel(28, 8);

  // Twenty bytes hold the start marker (2) and the JFIF segment (18) and nothing of the image
  // itself. The data thus begins like a JPEG but cannot be decoded.
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + 20);
  EXPECT_THROW(picture.LoadFromBytes(truncated), EInvalidGraphic);
  EXPECT_EQ(picture.Width(), 32);  // the picture before stays
}

// Strings

struct ConversionCase {
  const char* utf8;
  std::u16string utf16;
};

TEST(VclString, ConvertsBetweenUtf16AndUtf8) {
  const ConversionCase cases[] = {
      {"AUTORUN.BIN", u"AUTORUN.BIN"},       {"", u""},
      {"\xea\xb5\xb4\xeb\xa6\xbc", u"굴림"}, {"選擇光碟機 :", u"選擇光碟機 :"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnicodeString::FromUtf8(c.utf8).str(), c.utf16) << c.utf8;
    EXPECT_EQ(UnicodeString(c.utf16).ToUtf8(), c.utf8);
    // The ANSI checks below take the code page to be UTF-8, so they run only where that is so.
    if (!kAnsiIsUtf8) continue;  // vcl_host_test checks the system's
    EXPECT_EQ(AnsiString(UnicodeString(c.utf16)).str(), c.utf8);
    EXPECT_EQ(UnicodeString(AnsiString(c.utf8)).str(), c.utf16);
  }
  // Malformed input becomes U+FFFD and the rest is kept.
  EXPECT_EQ(UnicodeString::FromUtf8("a\xff"
                                    "b\xe0\x80"
                                    "c")
                .str(),
            u"a\uFFFDb\uFFFD\uFFFDc");
  // A high surrogate without its partner has no UTF-8 form. It becomes U+FFFD, the bytes EF BF BD,
  // and the characters on either side are kept.
  EXPECT_EQ(UnicodeString(std::u16string(u"x\xD800y")).ToUtf8(), "x\xef\xbf\xbdy");
}

TEST(VclString, OffersTheLibrarysOneBasedOperations) {
  // Counting from 1, the first backslash is character 3, "qv" starts at 4 and "bin" of the
  // extension at 20. The string has 22 characters, so asking for 10 from position 20 yields the
  // three that are left. Pos can use 0 for "not found" because no character has that index, and
  // indexing with 0 throws.
  UnicodeString name(u"C:\\qv\\bin\\My Tools.bin");
  EXPECT_EQ(name.Pos(u"\\"), 3);
  EXPECT_EQ(name.Pos(u"absent"), 0);
  EXPECT_EQ(name.SubString(4, 2), u"qv");
  EXPECT_EQ(name.SubString(20, 10), u"bin");
  EXPECT_EQ(name.UpperCase(), u"C:\\QV\\BIN\\MY TOOLS.BIN");
  EXPECT_EQ(name[1], u'C');
  EXPECT_THROW(name[0], EListError);
  // In a wide format %s takes a wide string and %hs a narrow one. 2.25 is exact in binary and lies
  // halfway between 2.2 and 2.3, so it is rounded to the even digit and padded to five characters
  // as "  2.2".
  EXPECT_EQ(UnicodeString().sprintf(u"%s (%d K)|%5.1f|%hs|%-4s|", u"파일", 62, 2.25, "narrow", u"ab"),
            u"파일 (62 K)|  2.2|narrow|ab  |");
  AnsiString line;
  EXPECT_EQ(line.sprintf("%ub %dKb %dCmd", 63488u, 66, 34).str(), "63488b 66Kb 34Cmd");
  EXPECT_EQ(AnsiString("x") + UnicodeString(u"굴"), UnicodeString(u"x굴"));
  EXPECT_EQ(UnicodeString(u" 42 ").ToInt(), 42);
  // Blanks around a number are accepted, as the line before shows, but trailing text is an error
  // and not cut off after the 4.
  EXPECT_THROW(UnicodeString(u"4x").ToInt(), EConvertError);
  EXPECT_EQ(Exception("Cannot create Test Directory.").Message, u"Cannot create Test Directory.");
}

// Files

TEST(VclFiles, HelpersGoThroughTheFileFunctions) {
  TempDir temp;
  UnicodeString folder = UnicodeString(temp.path()) + u"/logs";
  UnicodeString file = folder + u"/ryxExitCode.txt";
  EXPECT_FALSE(DirectoryExists(folder));
  EXPECT_TRUE(CreateDir(folder));
  // The folder "a" in between does not exist, and CreateDir does not make it.
  EXPECT_FALSE(CreateDir(folder + u"/a/b"));  // one level only
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_FALSE(FileExists(folder));
  // The temporary stream is closed at the end of this statement, so the file is complete and no
  // longer open when it is checked and later deleted.
  std::ofstream(file.ToUtf8()) << "ExitCode=0\n";
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));

  // The current directory belongs to the whole process, so it is put back before the temporary
  // folder goes away; Windows does not remove a directory that is still current.
  UnicodeString before = GetCurrentDir();
  ASSERT_TRUE(SetCurrentDir(folder));
  EXPECT_TRUE(FileExists(u"ryxExitCode.txt"));
  EXPECT_TRUE(DeleteFile(u"ryxExitCode.txt"));
  EXPECT_FALSE(FileExists(file));
  // Deleting a file that is already gone returns false and does not throw.
  EXPECT_FALSE(DeleteFile(u"ryxExitCode.txt"));
  ASSERT_TRUE(SetCurrentDir(before));
  EXPECT_EQ(GetCurrentDir(), before);

  const std::pair<const char16_t*, const char16_t*> names[] = {{u"C:\\qv\\bin\\AUTORUN.BIN", u"AUTORUN.BIN"},
                                                               {u"d:new.bin", u"new.bin"},
                                                               {u"/x/y.bin", u"y.bin"},
                                                               {u"plain", u"plain"},
                                                               {u"C:\\qv\\", u""}};
  // The name begins after the last backslash, slash or colon, on either system. So "d:new.bin"
  // gives "new.bin", a path without a separator comes back whole, and one that ends in a separator
  // gives an empty name.
  for (const auto& [path, name] : names) EXPECT_EQ(ExtractFileName(path), UnicodeString(name));
}

}  // namespace
