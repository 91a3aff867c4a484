// The caution notice about the firmware upgrade, in the run's language,
// with one blinking line; a retried download gets a text of its own.
#pragma once

#include "MovarekAbout.h"

class TFormCaution : public TNoticeForm {
 public:
  static constexpr int kLineCount = 6;

  explicit TFormCaution(TComponent* Owner);

  TLabel* LabelCaution1;
  TLabel* LabelCaution2;
  TLabel* LabelCaution3;
  TLabel* LabelCaution5;
  TLabel* LabelCaution4;
  TLabel* LabelCaution6;
  TTimer* TimerBlink;

  void SetNormalCautionText();
  void SetRetryCautionText();
  void FormCreate(TObject* Sender);
  void TimerBlinkTimer(TObject* Sender);

 protected:
  void BindComponents(TFormBinder& binder) override;

 private:
  void PutLines(const char16_t* const (&lines)[kLineCount]);
};

// Exported as the other forms' pointers are; every display creates a form
// of its own, so nothing sets it.
extern TFormCaution* FormCaution;
