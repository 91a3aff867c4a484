// What the window does when it is on the screen: dragging, hover glyphs,
// the Help and Exit buttons, the diagnostic keys and the extra forms.
#include <memory>

#include "MovarekAbout.h"
#include "MovarekCaution.h"
#include "MovarekEngineerOption.h"
#include "MovarekMain.h"

namespace {

// Most of these handlers answer the mouse. Moving over a speed button passes its number to
// SetButtonGlyph, which keeps the lit one in HoverButton, and moving over the main image puts that
// one back to its plain glyph. Busy holds off the hover glyphs, Help and SpeedButtonExit, but not
// dragging, the keys or ImageExit.
constexpr WORD kKeyF8 = 119;
constexpr WORD kKeyF9 = 120;

}  // namespace

void TMainForm::FormKeyDown(TObject*, WORD& Key, TShiftState) {
  // A refused or reset image leaves FwFileSize at 0, so F9 answers only while an accepted image
  // supplies BlockKB and CmdCount.
  if (Key == kKeyF9 && FwFileSize != 0) {
    // Unsigned products wrap as 32-bit signed ones would, without overflow.
    auto blockKB = static_cast<uint32_t>(BlockKB);
    // Only the low 8 bits are kept: 48 KB and 3 commands give 16 * 2 = 32, while 16 KB and 9
    // commands give 48 * 8 = 384, shown as 128.
    auto middle = static_cast<uint8_t>((64u - blockKB) * (static_cast<uint32_t>(CmdCount) - 1u));
    AnsiString text;
    text.sprintf("Download File Info. !!\n(%ub %dKb %dCmd)\n", blockKB * 1024u, middle, CmdCount);
    Application->MessageBox(text, u"MESSAGE", MB_SYSTEMMODAL | MB_OK);
  } else if (Key == kKeyF8) {
    for (int n = 0; n < ListViewDrvInfo->Items->Count; ++n) {
      CurDrive = static_cast<uint8_t>(n);
      AnsiString text;
      text.sprintf("[ FC CODE ]       \n  - DRV : [%02X%02X]\n  - FW  : [%02X%02X]", Drives[n].FcCode[0],
                   Drives[n].FcCode[1], FwIdent.FcCode[0], FwIdent.FcCode[1]);
      Application->MessageBox(text, u"MESSAGE", MB_SYSTEMMODAL | MB_OK);
    }
  }
}

void TMainForm::FormMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragForm(this); }

void TMainForm::ImageMainMouseDown(TObject*, TMouseButton, TShiftState, int, int) { DragForm(this); }

void TMainForm::ImageMainMouseMove(TObject*, TShiftState, int, int) {
  // With HoverButton at 0 no button matches and nothing is drawn.
  if (!Busy) SetButtonGlyph(HoverButton, 0);
}

void TMainForm::SpeedButtonHelpMouseMove(TObject*, TShiftState, int, int) {
  if (!Busy) SetButtonGlyph(1, 1);
}

void TMainForm::SpeedButtonExitMouseMove(TObject*, TShiftState, int, int) {
  if (!Busy) SetButtonGlyph(2, 1);
}

void TMainForm::SpeedButtonSearchMouseMove(TObject*, TShiftState, int, int) {
  if (!Busy) SetButtonGlyph(4, 1);
}

void TMainForm::SpeedButtonDownMouseMove(TObject*, TShiftState, int, int) {
  if (!Busy) SetButtonGlyph(8, 1);
}

void TMainForm::SpeedButtonHelpClick(TObject*) {
  if (!Busy) FormAbout->ShowModal();
}

void TMainForm::SpeedButtonExitClick(TObject*) {
  if (!Busy) Close();
}

void TMainForm::ButtonOptionClick(TObject*) { FormEngOption->Show(); }

void TMainForm::Button1Click(TObject*) { ShowCautionForm(); }

void TMainForm::ImageExitClick(TObject*) { Close(); }

void TMainForm::ShowCautionForm() {
  // The unique_ptr deletes the form once the modal loop ends, so repeated clicks do not pile up
  // forms under MainForm.
  auto caution = std::make_unique<TFormCaution>(MainForm);
  caution->ShowModal();
}
