// The About box, and the frameless notice that it and the caution form are
// built from: a background that drags, an OK and a close picture button.
#pragma once

#include <vcl.h>

#include <cstdint>

// What the About and caution forms share; each loads its own definition.
class TNoticeForm : public TForm {
 public:
  // HoverButton values and the SetButtonGlyph buttons.
  static constexpr int32_t kCloseButton = 1;
  static constexpr int32_t kOkButton = 2;

  explicit TNoticeForm(TComponent* Owner) : TForm(Owner) {}

  TImage* ImageAbout;
  TSpeedButton* SpeedButtonOk;
  TSpeedButton* SpeedButtonCancel;
  TLabel* Label7;
  TImageList* ImageListOk;
  TImageList* ImageListCancel;

  int32_t HoverButton;

  void SetButtonGlyph(int32_t button, int32_t state);
  void SpeedButtonOkClick(TObject* Sender);
  void SpeedButtonCancelClick(TObject* Sender);
  void SpeedButtonOkMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void SpeedButtonCancelMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void ImageAboutMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void ImageAboutMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);

 protected:
  void BindComponents(TFormBinder& binder) override;
  // The first steps of the creation handler: outline and the OK glyph.
  void PrepareNotice();
};

class TFormAbout : public TNoticeForm {
 public:
  explicit TFormAbout(TComponent* Owner);

  TLabel* Label1;
  TLabel* LabelVersion;
  TLabel* Label2;
  TLabel* Label3;
  TLabel* LabelDate;
  TLabel* Label5;
  TImage* Image2;
  TLabel* LabelForEngineer;

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);

 protected:
  void BindComponents(TFormBinder& binder) override;
};

extern TFormAbout* FormAbout;
