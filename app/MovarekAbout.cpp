/*
 * Gives the notice forms their picture buttons, dragging and closing, and fills in the About box's
 * texts. The pointer drives the pictures: moving over a button draws its state 1, and moving over
 * the background draws state 0 for the button that HoverButton remembers. PrepareNotice belongs in
 * a creation handler, once the components are bound and MainForm exists, because the OK picture
 * depends on the language.
 */
#include "MovarekAbout.h"

#include <memory>

#include "MovarekMain.h"
#include "MovarekSmallMsg.h"

TFormAbout* FormAbout = nullptr;

namespace {

constexpr int kNoticeWidth = 456;
constexpr int kNoticeHeight = 243;
// Korean has OK pictures of its own; every other language shares the next two.
constexpr int kOtherLanguagesImages = 2;

}  // namespace

// TNoticeForm

void TNoticeForm::BindComponents(TFormBinder& b) {
  b.Field("ImageAbout", ImageAbout);
  b.Field("SpeedButtonOk", SpeedButtonOk);
  b.Field("SpeedButtonCancel", SpeedButtonCancel);
  b.Field("Label7", Label7);
  b.Field("ImageListOk", ImageListOk);
  b.Field("ImageListCancel", ImageListCancel);
  b.Event("SpeedButtonOkClick", this, &TNoticeForm::SpeedButtonOkClick);
  b.Event("SpeedButtonCancelClick", this, &TNoticeForm::SpeedButtonCancelClick);
  b.Event("SpeedButtonOkMouseMove", this, &TNoticeForm::SpeedButtonOkMouseMove);
  b.Event("SpeedButtonCancelMouseMove", this, &TNoticeForm::SpeedButtonCancelMouseMove);
  b.Event("ImageAboutMouseMove", this, &TNoticeForm::ImageAboutMouseMove);
  b.Event("ImageAboutMouseDown", this, &TNoticeForm::ImageAboutMouseDown);
}

void TNoticeForm::PrepareNotice() {
  RoundFormCorners(this, kNoticeWidth, kNoticeHeight);
  HoverButton = 0;
  SetButtonGlyph(kOkButton, 0);
}

// With Korean the OK list is read at 0 and 1, otherwise at 2 and 3: state 1 in English gives 1 + 2
// = 3. A button of 0 matches neither branch and leaves both glyphs alone.
void TNoticeForm::SetButtonGlyph(int32_t button, int32_t state) {
  auto bitmap = std::make_unique<TBitmap>();
  if (button == kCloseButton) {
    ImageListCancel->GetBitmap(state, bitmap.get());
    SpeedButtonCancel->Glyph = bitmap.get();
  } else if (button == kOkButton) {
    int image = MainForm->Language == LANG_KOREAN ? state : state + kOtherLanguagesImages;
    ImageListOk->GetBitmap(image, bitmap.get());
    SpeedButtonOk->Glyph = bitmap.get();
  }
  // State 1 alone counts as lit, so drawing state 0 also clears the memory, and the next move over
  // the background changes no glyph.
  HoverButton = state == 1 ? button : 0;
}

void TNoticeForm::SpeedButtonOkClick(TObject*) { Close(); }

void TNoticeForm::SpeedButtonCancelClick(TObject*) { Close(); }

void TNoticeForm::SpeedButtonOkMouseMove(TObject*, TShiftState, int, int) { SetButtonGlyph(kOkButton, 1); }

void TNoticeForm::SpeedButtonCancelMouseMove(TObject*, TShiftState, int, int) { SetButtonGlyph(kCloseButton, 1); }

void TNoticeForm::ImageAboutMouseMove(TObject*, TShiftState, int, int) { SetButtonGlyph(HoverButton, 0); }

void TNoticeForm::ImageAboutMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragForm(this); }

// TFormAbout

TFormAbout::TFormAbout(TComponent* Owner) : TNoticeForm(Owner) { LoadDefinition("FormAbout.dfm"); }

void TFormAbout::BindComponents(TFormBinder& b) {
  // The base call binds the buttons and image lists that PrepareNotice draws with; this form's own
  // components come on top.
  TNoticeForm::BindComponents(b);
  b.Field("Label1", Label1);
  b.Field("LabelVersion", LabelVersion);
  b.Field("Label2", Label2);
  b.Field("Label3", Label3);
  b.Field("LabelDate", LabelDate);
  b.Field("Label5", Label5);
  b.Field("Image2", Image2);
  b.Field("LabelForEngineer", LabelForEngineer);
  b.Event("FormCreate", this, &TFormAbout::FormCreate);
  b.Event("FormShow", this, &TFormAbout::FormShow);
}

void TFormAbout::FormCreate(TObject*) { PrepareNotice(); }

void TFormAbout::FormShow(TObject*) {
  // Set on each show, so these values replace whatever captions the definition holds.
  LabelVersion->Caption = u"ver 1.02.p";
  LabelDate->Caption = u"2012.05";
  LabelForEngineer->Visible = true;
  LabelForEngineer->Caption = u"for QV";
  Label5->Visible = false;
}
