// The engineer's option window: for the main window's current drive, the
// options of the next download, the drive's boot-area rewrite mode and its
// three area checksums.
#pragma once

#include <vcl.h>

#include <cstdint>

class TFormEngOption : public TForm {
 public:
  explicit TFormEngOption(TComponent* Owner);

  TButton* OKBtn;
  TButton* CancelBtn;
  TGroupBox* GroupBox1;
  TCheckBox* ChkNoCheck;
  TCheckBox* CheckBoxBootRewrite;
  TRadioGroup* RadioGroupFwDrvOption;
  TButton* BtnApply;
  TGroupBox* GroupBox2;
  TLabel* Label1;
  TLabel* Label2;
  TLabel* Label3;
  TEdit* EditProgram;
  TButton* BtnRefresh;
  TEdit* EditBoot;
  TEdit* EditParam;

  // Copies taken from the main window each time the form is shown.
  uint8_t CurDrive;
  uint32_t Flags;

  void FormShow(TObject* Sender);
  void BtnRefreshClick(TObject* Sender);
  void BtnApplyClick(TObject* Sender);
  void OKBtnClick(TObject* Sender);
  void CancelBtnClick(TObject* Sender);

 protected:
  void BindComponents(TFormBinder& binder) override;

 private:
  bool MayCommandDrive() const;
  bool DriveBootRewriteOn();
  void ShowError(const char* text);
};

extern TFormEngOption* FormEngOption;
