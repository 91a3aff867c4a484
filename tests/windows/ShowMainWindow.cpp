// Shows the flash tool's main window as the tool sets it up, for a look at
// it: no run ever shows it. Ends when the window is closed (Alt+F4) or
// after a minute.
#include <vcl.h>

#include "MovarekMain.h"
#include "SysFun.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  Application->Initialize();
  auto* main = new TMainForm(Application, TMainForm::TCreation::BuildOnly);
  MainForm = main;
  Application->MainForm = main;
  main->Language = SysFun->GetLanguageIndex();
  main->InitDefaults();
  main->InitMainWindow();
  TTimer limit(nullptr);
  limit.Interval = 60000;
  limit.OnTimer = [](TObject*) { Application->Terminate(); };
  Application->Run();
  return 0;
}
