// Four-language texts: the run's language is chosen at the moment of display.
#include <memory>

#include "MovarekMain.h"
#include "MovarekSmallMsg.h"

namespace {

// Picks one of four texts by Language and puts it in a window field or a modal message; a language
// number without its own case gets English. The TextSet overloads only unpack their four texts
// into the overloads that do the work. Choose returns a reference to one of its arguments, so
// those must outlive its use, as the by-value parameters of both callers do.
const UnicodeString& Choose(uint8_t language, const UnicodeString& korean, const UnicodeString& tradChinese,
                            const UnicodeString& simpChinese, const UnicodeString& english) {
  switch (language) {
    case LANG_KOREAN: return korean;
    case LANG_TRAD_CHINESE: return tradChinese;
    case LANG_SIMP_CHINESE: return simpChinese;
    default: return english;
  }
}

}  // namespace

void TMainForm::SetLocalizedText(int32_t target, UnicodeString korean, UnicodeString tradChinese,
                                 UnicodeString simpChinese, UnicodeString english) {
  const UnicodeString& text = Choose(Language, korean, tradChinese, simpChinese, english);
  switch (target) {
    // Row 0 must already exist. The text is inserted in front, so a repeated call pushes the
    // earlier sub-items along, while the other targets overwrite their caption.
    case TT_DRIVE_LIST: ListViewDrvInfo->Items->Item[0]->SubItems->Insert(0, text); break;
    case TT_FILE_INFO: StaticTextDnFileInfo->Caption = text; break;
    case TT_TARGET_DRIVE: LabelTarDrvInfo->Caption = text; break;
    case TT_CURRENT_VERSION: LabelCurVerInfo->Caption = text; break;
    case TT_NEW_VERSION: LabelNewVerInfo->Caption = text; break;
    case TT_STATUS: LabelStatusInfo->Caption = text; break;
    default: break;
  }
}

void TMainForm::ShowLocalizedMessage(UnicodeString korean, UnicodeString tradChinese, UnicodeString simpChinese,
                                     UnicodeString english) {
  // ShowModal holds the caller until the user closes the message, and the form is deleted on
  // return.
  auto message = std::make_unique<TFormMsg>(MainForm);
  message->Label1->Caption = Choose(Language, korean, tradChinese, simpChinese, english);
  message->ShowModal();
}

void TMainForm::SetLocalizedText(int32_t target, const TextSet& texts) {
  SetLocalizedText(target, texts.Korean, texts.TradChinese, texts.SimpChinese, texts.English);
}

void TMainForm::ShowLocalizedMessage(const TextSet& texts) {
  ShowLocalizedMessage(texts.Korean, texts.TradChinese, texts.SimpChinese, texts.English);
}
