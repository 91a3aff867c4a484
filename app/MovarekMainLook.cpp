// The window's look: size, outline, fonts, captions and glyphs by language.
#include <windows.h>

#include <commctrl.h>  // after windows.h, which it needs

#include <memory>

#include "MovarekMain.h"
#include "MovarekSmallMsg.h"

namespace {

// Dresses the window for the run's language and draws the button glyphs. InitMainWindow drives the
// setup and needs Language to be set first, since fonts, captions, texts and glyph lists are all
// picked by it. After setup, SetButtonGlyph is the part that stays in use: the mouse handlers call
// it, and HoverButton carries the lit button from one call to the next.
constexpr int kWidth = 516;
constexpr int kHeight = 420;
// RGB puts red in the lowest byte, so this is 0x00B56800, the layout that both TColor and the
// progress bar message expect.
constexpr TColor kBarColor = RGB(0, 104, 181);
constexpr int kCautionLeftNarrow = 12;
constexpr int kTradChineseShift = 4;

// The mouse handlers pass these values as plain numbers, so a change here must be made there too.
// One call names one button; the values are not combined.
enum : int32_t { kNoButton = 0, kHelp = 1, kExit = 2, kSearch = 4, kDown = 8 };

struct Captions {
  const char16_t* selectDrive;
  const char16_t* file;
  const char16_t* targetDrive;
  const char16_t* currentVersion;
  const char16_t* newVersion;
  const char16_t* status;
};

// Language is the row index, so the rows must stay in the order of the language numbers. kFaces
// follows the same order.
const Captions kCaptions[] = {
    {u"드라이브 선택 :", u"펌웨어 파일 :", u"드라이브 명 :", u"현재 버젼 :", u"신 버젼 :", u"상태 :"},
    {u"選擇光碟機 :", u"韌體檔案 :", u"選擇預升級光碟機 :", u"現在的版本 :", u"新的版本 :", u"狀態 :"},
    {u"选择光驱 :", u"光驱软件文档 :", u"目标光驱 :", u"当前版本 :", u"新的版本 :", u"状态 :"},
    {u"Select Drive :", u"F/W File :", u"Target Drive :", u"Current Version :", u"New Version :", u"Status :"},
};

const char16_t* const kKoreanCaution[] = {
    u"* 당사의 펌웨어 업그레이드 과정은 업그레이드 진행시 PC가 선택적으로 재 부팅한 후 ",
    u"전체 업그레이드 과정이 완료되도록 되어있습니다.",
    u"따라서 업그레이드가 진행되는 도중에는 PC 전원을 강제로 끄지 마십시요.",
};
const char16_t* const kEnglishCaution[] = {
    u"* The firmware upgrade process of this company is organized so that the entire upgrade process is",
    u"completed after the PC is optionally rebooted.",
    u"Therefore, do not turn off the PC power supply by force while the upgrade is in progress.",
};

const char16_t* const kFaces[] = {u"굴림", u"SimSun", u"SimSun", u"Tahoma"};

const TextSet kNotOpened = {u"선택된 파일이 없습니다.", u"檔案無法打開", u"文档无法打开", u"Not Opened"};
const TextSet kReady = {u"준비", u"已準備完成", u"准备完成", u"Ready"};

}  // namespace

void TMainForm::InitMainWindow() {
  SendMessageA(ProgressBar->Handle, PBM_SETBARCOLOR, 0, kBarColor);
  RoundFormCorners(this, kWidth, kHeight);
  ApplyLanguageFonts();
  ApplyLanguageCaptions();
  InitButtonGlyphs();
  SetLocalizedText(TT_FILE_INFO, kNotOpened);
  SetLocalizedText(TT_STATUS, kReady);
}

void TMainForm::ApplyLanguageFonts() {
  // A language number of 4 or more falls back to the English row instead of reading past the
  // table.
  UnicodeString face = kFaces[Language < 4 ? Language : LANG_ENGLISH];
  for (TLabel* label : {LabelSelDrv, LabelDnFile, LabelTarDrv, LabelCurVer, LabelNewVer, LabelStatus, LabelTarDrvInfo,
                        LabelCurVerInfo, LabelNewVerInfo, LabelStatusInfo}) {
    label->Font->Name = face;
  }
  // Both Chinese languages use SimSun for the other labels but Tahoma for the three caution lines.
  bool chinese = Language == LANG_TRAD_CHINESE || Language == LANG_SIMP_CHINESE;
  for (TLabel* caution : {LabelCaution1, LabelCaution2, LabelCaution3}) {
    caution->Font->Name = chinese ? UnicodeString(u"Tahoma") : face;
  }
}

void TMainForm::ApplyLanguageCaptions() {
  LabelCaution3->Font->Style = TFontStyles() << fsBold << fsUnderline;
  const Captions& captions = kCaptions[Language < 4 ? Language : LANG_ENGLISH];
  LabelSelDrv->Caption = captions.selectDrive;
  LabelDnFile->Caption = captions.file;
  LabelTarDrv->Caption = captions.targetDrive;
  LabelCurVer->Caption = captions.currentVersion;
  LabelNewVer->Caption = captions.newVersion;
  LabelStatus->Caption = captions.status;
  TLabel* cautions[] = {LabelCaution1, LabelCaution2, LabelCaution3};
  // Korean leaves here, so its caution lines keep the Left they already have; the other languages
  // move theirs to 12.
  if (Language == LANG_KOREAN) {
    for (int i = 0; i < 3; ++i) cautions[i]->Caption = kKoreanCaution[i];
    return;
  }
  if (Language == LANG_TRAD_CHINESE) {
    // The shift is relative to the current position: a second call would move these labels 8
    // pixels in total, so this belongs to one-time setup.
    for (TLabel* label : {LabelTarDrv, LabelCurVer, LabelNewVer, LabelStatus}) label->Left = label->Left + kTradChineseShift;
  }
  // The Chinese languages have no caution text here, and their labels keep the captions they
  // already hold.
  if (Language != LANG_TRAD_CHINESE && Language != LANG_SIMP_CHINESE) {
    for (int i = 0; i < 3; ++i) cautions[i]->Caption = kEnglishCaution[i];
  }
  for (TLabel* caution : cautions) caution->Left = kCautionLeftNarrow;
}

void TMainForm::InitButtonGlyphs() {
  HoverButton = kNoButton;
  SpeedButtonDown->Width = Language == LANG_KOREAN ? 60 : 69;
  SetButtonGlyph(kSearch, 0);
  SetButtonGlyph(kDown, 0);
}

void TMainForm::SetButtonGlyph(int32_t button, int32_t state) {
  // Mouse moves arrive in a stream while the pointer rests on a button. Leaving early when it is
  // already lit avoids building and assigning the same bitmap again.
  if (state == 1 && button == HoverButton) return;
  bool korean = Language == LANG_KOREAN;
  TSpeedButton* target = nullptr;
  TImageList* list = nullptr;
  int image = state;
  switch (button) {
    case kHelp: target = SpeedButtonHelp, list = ImageListHelp; break;
    case kExit: target = SpeedButtonExit, list = ImageListExit; break;
    case kSearch:
      target = SpeedButtonSearch;
      list = korean ? ImageListSearchDownKr : ImageListSearch_en;
      // In Korean both buttons share one image list: Down uses images 0 and 1, Search uses 2 and
      // 3. A lit Search button is therefore 1 + 2 = 3.
      image = korean ? state + 2 : state;
      break;
    case kDown: target = SpeedButtonDown, list = korean ? ImageListSearchDownKr : ImageListDown_en; break;
    default: break;
  }
  if (target) {
    auto bitmap = std::make_unique<TBitmap>();
    list->GetBitmap(image, bitmap.get());
    // Assigning Glyph copies the picture, so the temporary bitmap can be freed at the end of this
    // block.
    target->Glyph = bitmap.get();
  }
  HoverButton = state == 1 ? button : 0;
}
