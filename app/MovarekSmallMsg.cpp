/*
 * Shows a small message form with rounded corners, closed by a picture button. The constructor
 * loads the form definition, and BindComponents ties its component and event names to fields and
 * handlers. SetButtonGlyph draws the button and records in HoverButton whether it is in state 1,
 * which the mouse-move handler later undoes.
 */
#include "MovarekSmallMsg.h"

#include <memory>

#include "MovarekMain.h"

namespace {

constexpr int kWidth = 286;
constexpr int kHeight = 163;
constexpr int kCornerEllipse = 9;
constexpr int32_t kOkButton = 1;
// Korean has pictures of its own; every other language shares the next two.
constexpr int kOtherLanguagesImages = 2;

}  // namespace

void RoundFormCorners(TForm* form, int width, int height) {
  form->Width = width;
  form->Height = height;
  HRGN region = CreateRoundRectRgn(0, 0, width, height, kCornerEllipse, kCornerEllipse);
  // Windows owns the region once this call succeeds, so it must not be deleted or reused here.
  SetWindowRgn(form->Handle, region, TRUE);
}

TFormMsg::TFormMsg(TComponent* Owner) : TForm(Owner) { LoadDefinition("FormMsg.dfm"); }

void TFormMsg::BindComponents(TFormBinder& b) {
  b.Field("ImageMsg", ImageMsg);
  b.Field("Label7", Label7);
  b.Field("SpeedButtonOk", SpeedButtonOk);
  b.Field("Label1", Label1);
  b.Field("ImageListOk", ImageListOk);
  b.Event("FormCreate", this, &TFormMsg::FormCreate);
  b.Event("FormShow", this, &TFormMsg::FormShow);
  b.Event("SpeedButtonOkClick", this, &TFormMsg::SpeedButtonOkClick);
  b.Event("ImageMsgMouseDown", this, &TFormMsg::ImageMsgMouseDown);
  b.Event("ImageMsgMouseMove", this, &TFormMsg::ImageMsgMouseMove);
}

void TFormMsg::FormCreate(TObject*) {
  RoundFormCorners(this, kWidth, kHeight);
  HoverButton = 0;
  SetButtonGlyph(kOkButton, 0);
}

void TFormMsg::FormShow(TObject*) {}

void TFormMsg::SetButtonGlyph(int32_t button, int32_t state) {
  auto bitmap = std::make_unique<TBitmap>();
  if (button == kOkButton) {
    // States 0 and 1 give images 0 and 1 for Korean, 2 and 3 otherwise.
    int image = MainForm->Language == LANG_KOREAN ? state : state + kOtherLanguagesImages;
    ImageListOk->GetBitmap(image, bitmap.get());
    SpeedButtonOk->Glyph = bitmap.get();
  }
  HoverButton = state == 1 ? button : 0;
}

void TFormMsg::SpeedButtonOkClick(TObject*) { Close(); }

void TFormMsg::ImageMsgMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragForm(this); }

// With HoverButton at 1 this restores state 0; at 0 the button is left alone.
void TFormMsg::ImageMsgMouseMove(TObject*, TShiftState, int, int) { SetButtonGlyph(HoverButton, 0); }
