// The message box of the flow: a small borderless form with a title, the
// message and an OK picture button.
#pragma once

#include <vcl.h>

#include <cstdint>

class TFormMsg : public TForm {
 public:
  explicit TFormMsg(TComponent* Owner);

  TImage* ImageMsg;
  TLabel* Label7;
  TSpeedButton* SpeedButtonOk;
  TLabel* Label1;
  TImageList* ImageListOk;

  int32_t HoverButton;

  void SetButtonGlyph(int32_t button, int32_t state);
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void SpeedButtonOkClick(TObject* Sender);
  void ImageMsgMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void ImageMsgMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);

 protected:
  void BindComponents(TFormBinder& binder) override;
};

// Cuts a borderless form to a rectangle with rounded corners.
void RoundFormCorners(TForm* form, int width, int height);
