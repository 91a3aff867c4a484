/*
 * Fills six labels with either the normal upgrade notice or the retry notice, in the main window's
 * language. The creation handler prepares the shared outline and OK picture, starts the timer and
 * picks the table by MainForm->Retried. Both tables are indexed by language and then by line, and
 * line n goes to label n. From then on the timer switches the fourth label on and off.
 */
#include "MovarekCaution.h"

#include "MovarekMain.h"

TFormCaution* FormCaution = nullptr;

namespace {

// Six lines per language, in the order of UiLanguage. Korean is held as
// UTF-16 like the other languages: the host's ANSI code page (UTF-8 on
// Linux, any on Windows) then cannot garble it.
using CautionLines = const char16_t* const[TFormCaution::kLineCount];

// A comma ends a line, while adjacent literals join into one: the first Korean entry is a single
// line shown in two rows. Dropping a comma would merge two lines, move the later ones up a label
// and leave a null pointer at the end. The fourth entry is the one that blinks, in English the
// "PLEASE PROCEED" line.
CautionLines kNormalText[] = {
    {
        u"* 당사의 펌웨어 업그레이드 과정은 업그레이드 진행시 PC가 선택적으로\n"
        u"재 부팅한 후 전체 업그레이드 과정이 완료 하도록 구성되어 있습니다.\n",
        u"따라서 업그레이드가 진행되는 도중에는 PC 전원을 강제로 끄지\n"
        u"마십시요.\n",
        u"혹 펌웨어 업그레이드 후 ODD가 정상적으로 동작하지 않을 경우 \n",
        u"펌웨어 업그레이드 과정을 다시 진행하시면 정상적인 사용이\n"
        u"가능합니다.\n",
        u"",
        u"",
    },
    {
        u"* 韌體升級完成後必須重新啟動電腦.\n",
        u"在過程中,請不要關閉電腦電源.\n",
        u"如果光碟機不能正常運作,請再做一次韌體升級程序.\n",
        u"",
        u"",
        u"",
    },
    {
        u"* 软件更新完成后必须重启电脑。\n",
        u"在此过程中，请不要关闭电源。\n",
        u"如果光驱不能正常工作，请再尝试一次软件升级。\n",
        u"",
        u"",
        u"",
    },
    {
        u"* The firmware upgrade process of this company is organized so that the entire\n"
        u"upgrade process is completed after the PC is optionally rebooted.\n",
        u"Therefore, do not turn off the PC power supply by force while the\n"
        u"upgrade is in progress.\n",
        u"If Optical Disc Drive does not operate normally after firmware upgrade,\n",
        u"\"PLEASE PROCEED FIRMWARE UPGRADE PROCESS AGAIN.\"\n",
        u"Then drive will operate normally.\n",
        u"",
    },
};

// The fourth entry is empty in all four languages, so the blinking label has nothing to show in a
// retry notice.
CautionLines kRetryText[] = {
    {
        u"",
        u"진행중 비정상적인 상황이 발생하여 업그레이드를 실패하였습니다.\n\n"
        u"펌웨어 업그레이드를 재실행합니다. 전원을 끄지 마십시오.\n",
        u"",
        u"",
        u"",
        u"",
    },
    {
        u"韌體升級更新失敗,因為不可預期的錯誤產生\n\n"
        u"程式會再重試韌體升級\n",
        u"\n請不要關閉電源\n",
        u"",
        u"",
        u"",
        u"",
    },
    {
        u"",
        u"更新发生错误，软件更新失败。\n\n"
        u"程序将重新更新，请不要关闭电源。\n",
        u"",
        u"",
        u"",
        u"",
    },
    {
        u"During Firmware flashing, abnormal situation was occured.\n"
        u"The Firmware could not be downloaded normally.\n",
        u"Automatically Firmware is flashed again.\n"
        u"Please do NOT  turn power off.\n",
        u"",
        u"",
        u"",
        u"",
    },
};

// A language above LANG_ENGLISH gets the English row, the last of each table, instead of an index
// past its end.
uint8_t TextLanguage() { return MainForm->Language <= LANG_ENGLISH ? MainForm->Language : LANG_ENGLISH; }

}  // namespace

TFormCaution::TFormCaution(TComponent* Owner) : TNoticeForm(Owner) { LoadDefinition("FormCaution.dfm"); }

void TFormCaution::BindComponents(TFormBinder& b) {
  TNoticeForm::BindComponents(b);
  b.Field("LabelCaution1", LabelCaution1);
  b.Field("LabelCaution2", LabelCaution2);
  b.Field("LabelCaution3", LabelCaution3);
  b.Field("LabelCaution5", LabelCaution5);
  b.Field("LabelCaution4", LabelCaution4);
  b.Field("LabelCaution6", LabelCaution6);
  b.Field("TimerBlink", TimerBlink);
  b.Event("FormCreate", this, &TFormCaution::FormCreate);
  b.Event("TimerBlinkTimer", this, &TFormCaution::TimerBlinkTimer);
}

// The text is chosen once: a retry that starts later shows on the next display.
void TFormCaution::FormCreate(TObject*) {
  PrepareNotice();
  TimerBlink->Enabled = true;
  // The main window sets Retried before it starts a run again, so a form created after that gets
  // the retry text.
  if (MainForm->Retried) {
    SetRetryCautionText();
  } else {
    SetNormalCautionText();
  }
}

void TFormCaution::SetNormalCautionText() {
  PutLines(kNormalText[TextLanguage()]);
  // The style is built from an empty set, so it replaces the label's former style rather than
  // adding to it.
  LabelCaution4->Font->Style = TFontStyles() << fsBold << fsUnderline;
}

void TFormCaution::SetRetryCautionText() {
  PutLines(kRetryText[TextLanguage()]);
  // Some retry texts spread over the first two labels; sharing one font makes them read as one
  // message.
  LabelCaution1->Font->Assign(LabelCaution2->Font);
}

void TFormCaution::PutLines(const char16_t* const (&lines)[kLineCount]) {
  // Listed by number, unlike the declarations, where 5 comes before 4. All six captions are
  // written, so an empty line clears the definition's text.
  TLabel* labels[] = {LabelCaution1, LabelCaution2, LabelCaution3, LabelCaution4, LabelCaution5, LabelCaution6};
  for (int i = 0; i < kLineCount; ++i) labels[i]->Caption = lines[i];
}

void TFormCaution::TimerBlinkTimer(TObject*) {
  // Each tick flips the label once, so a full blink takes two timer intervals.
  if (LabelCaution4->Visible) {
    LabelCaution4->Hide();
  } else {
    LabelCaution4->Show();
  }
  LabelCaution4->Refresh();
  LabelCaution4->Repaint();
}
