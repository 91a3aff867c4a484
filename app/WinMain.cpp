// The flash tool's entry: the application, its hidden main window and the
// forms it owns, and the message loop.
#include <vcl.h>

#include "MovarekAbout.h"
#include "MovarekEngineerOption.h"
#include "MovarekMain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    Application->Initialize();
    Application->ShowMainForm = false;
    Application->Title = u"Movarek";
    Application->CreateForm<TMainForm>(&MainForm);
    Application->CreateForm<TFormAbout>(&FormAbout);
    Application->CreateForm<TFormEngOption>(&FormEngOption);
    Application->Run();
  } catch (Exception& exception) {
    Application->ShowException(&exception);
  }
  return 0;
}
