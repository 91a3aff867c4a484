// The window's look by language: captions, faces, positions and glyphs.
#include "MainWindowFixture.h"

namespace {

using Look = MainWindowTest;

// Expected look for one language. The strings are UTF-8, since captions and font names pass
// through ToUtf8 before they are compared. cautionLeft holds for all three caution labels, and
// targetDriveLeft also fixes where LabelCurVer stands.
struct LanguageCase {
  uint8_t language;
  const char* selectDrive;
  const char* face;
  const char* cautionFace;
  int cautionLeft;
  const char* caution2;
  int targetDriveLeft;
  int downWidth;
  const char* fileInfo;
};

TEST_F(Look, CaptionsFacesAndPositionsFollowTheLanguage) {
  const LanguageCase cases[] = {
      {LANG_KOREAN, "드라이브 선택 :", "굴림", "굴림", 48, "전체 업그레이드 과정이 완료되도록 되어있습니다.", 56, 60,
       "선택된 파일이 없습니다."},
      {LANG_TRAD_CHINESE, "選擇光碟機 :", "SimSun", "Tahoma", 12,
       "process is completed after the PC is automatically rebooted. ", 60, 69, "檔案無法打開"},
      {LANG_SIMP_CHINESE, "选择光驱 :", "SimSun", "Tahoma", 12,
       "process is completed after the PC is automatically rebooted. ", 56, 69, "文档无法打开"},
      {LANG_ENGLISH, "Select Drive :", "Tahoma", "Tahoma", 12, "completed after the PC is optionally rebooted.", 56, 69,
       "Not Opened"},
  };
  for (const auto& c : cases) {
    // Each language gets a new form, so nothing that InitMainWindow set for the previous one can
    // satisfy a check. MainForm has to follow, or it would point at the deleted form; TearDown
    // deletes the last one.
    delete form;
    form = new TMainForm(Application, TMainForm::TCreation::BuildOnly);
    MainForm = form;
    form->Language = c.language;
    form->InitMainWindow();
    // to_string widens the uint8_t to an int, so a failure shows the language's number and not a
    // raw character.
    std::string name = "language " + std::to_string(c.language);
    EXPECT_EQ(form->LabelSelDrv->Caption.ToUtf8(), c.selectDrive) << name;
    EXPECT_EQ(form->LabelStatusInfo->Font->Name.ToUtf8(), c.face) << name;
    EXPECT_EQ(form->LabelSelDrv->Font->Name.ToUtf8(), c.face) << name;
    EXPECT_EQ(form->LabelCaution1->Font->Name.ToUtf8(), c.cautionFace) << name;
    EXPECT_EQ(form->LabelCaution2->Caption.ToUtf8(), c.caution2) << name;
    for (TLabel* caution : {form->LabelCaution1, form->LabelCaution2, form->LabelCaution3}) {
      EXPECT_EQ(caution->Left, c.cautionLeft) << name;
    }
    EXPECT_EQ(form->LabelTarDrv->Left, c.targetDriveLeft) << name;
    // The version label stands 16 pixels right of the drive label: 72 for Korean, 76 for
    // traditional Chinese.
    EXPECT_EQ(form->LabelCurVer->Left, c.targetDriveLeft + 16) << name;
    EXPECT_EQ(form->LabelSelDrv->Left, 139) << name;
    EXPECT_EQ(form->SpeedButtonDown->Width, c.downWidth) << name;
    EXPECT_EQ(form->StaticTextDnFileInfo->Caption.ToUtf8(), c.fileInfo) << name;
    EXPECT_TRUE(form->LabelCaution3->Font->Style.Contains(fsBold)) << name;
    EXPECT_TRUE(form->LabelCaution3->Font->Style.Contains(fsUnderline)) << name;
    EXPECT_FALSE(form->LabelCaution1->Font->Style.Contains(fsBold)) << name;
    EXPECT_EQ(form->Width, 516);
    EXPECT_EQ(form->Height, 420);
    EXPECT_EQ(form->ProgressBar->BarColor, RGB(0, 104, 181));
    EXPECT_EQ(form->HoverButton, 0);
  }
}

// Compares the pictures by content. An index the list cannot supply gives false, so a missing
// image fails the check instead of matching an empty bitmap.
bool ShowsImage(TSpeedButton* button, TImageList* list, int index) {
  TBitmap expected;
  return list->GetBitmap(index, &expected) && button->Glyph->Equals(&expected);
}

TEST_F(Look, GlyphsByLanguageAndState) {
  for (uint8_t language : {LANG_KOREAN, LANG_ENGLISH}) {
    form->Language = language;
    form->InitButtonGlyphs();
    bool korean = language == LANG_KOREAN;
    // Korean keeps both buttons' images in one list, the search pair starting at index 2; English
    // has a list for each button, starting at 0. The hot search image is therefore 2 + 1 = 3 in
    // Korean and 1 in English.
    TImageList* search = korean ? form->ImageListSearchDownKr : form->ImageListSearch_en;
    TImageList* down = korean ? form->ImageListSearchDownKr : form->ImageListDown_en;
    int searchBase = korean ? 2 : 0;
    EXPECT_TRUE(ShowsImage(form->SpeedButtonSearch, search, searchBase));
    EXPECT_TRUE(ShowsImage(form->SpeedButtonDown, down, 0));
    form->SetButtonGlyph(4, 1);
    EXPECT_TRUE(ShowsImage(form->SpeedButtonSearch, search, searchBase + 1));
    EXPECT_EQ(form->HoverButton, 4);
    form->SetButtonGlyph(4, 0);
    EXPECT_TRUE(ShowsImage(form->SpeedButtonSearch, search, searchBase));
    EXPECT_EQ(form->HoverButton, 0);
  }
}

TEST_F(Look, GlyphOfAHotButtonAndOfNoButtonChangeNothing) {
  form->InitButtonGlyphs();
  form->SetButtonGlyph(2, 1);
  form->SpeedButtonExit->Glyph->SetSize(1, 1);  // would be replaced by a real call
  form->SetButtonGlyph(2, 1);
  EXPECT_EQ(form->SpeedButtonExit->Glyph->Width(), 1) << "already hot: nothing is done";
  // Button 0 only clears HoverButton. The 1-pixel glyph survives, which shows that the button hot
  // until now is not redrawn.
  form->SetButtonGlyph(0, 0);
  EXPECT_EQ(form->HoverButton, 0);
  EXPECT_EQ(form->SpeedButtonExit->Glyph->Width(), 1);
}

}  // namespace
