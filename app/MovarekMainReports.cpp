// Result codes: status words, the acceptance rule and the state reports.
#include "MovarekMain.h"

namespace {

// Turns result codes into a word for a drive's row, a yes or no for flashing it, and a report for
// the run. The compatibility pass uses the first two per drive; ReportState then handles a single
// code. The option flags steer all three: they decide whether an old or equal version is refused,
// and whether several reports show a dialog, stay silent or close the window.
const TextSet kRemoveDisc = {u"드라이브에서 디스크를 꺼내주십시요. ", u"請從光碟機移除光碟片", u"请拿出光驱中的碟片",
                             u"Remove the Disc in the Drive !!"};
const TextSet kNoSuitableDrive = {u"적합한 드라이브를 찾을수 없습니다.", u"找不到適合的韌體程式", u"找不到合适的软件",
                                  u"Can't Find Suitable Drive for F/W"};
const TextSet kNotCompatibleAskMaker = {
    u" 펌웨어 파일이 선택된 드라이브에\n 적합하지 않습니다.\n 드라이브 업체에 문의하시길 바랍니다.",
    u"這個韌體檔案是不相容此顆光碟機,請聯絡系統供應商",
    u"软件与光驱不兼容,请联系生产厂商",
    u"This Firmware is not compatible with the \nselected drive.Contact your system\nmanufacturer for information on "
    u"firmware \nupdates available for this drive.",
};
const TextSet kNotCompatible = {u" 펌웨어 파일이 선택된 드라이브에\n 적합하지 않습니다.", u"這韌體檔案是不相容此顆光碟機",
                                u"文档与光驱不兼容", u"This Firmware is not compatible\n with the selected drive."};
const TextSet kFileNotOpened = {u"선택된 파일이 없습니다.", u"檔案無法打開", u"文档无法打开", u"File Not Opened!!"};
const TextSet kOldVersion = {u" 구 버젼입니다.", u" 開啟的檔案是舊的版本", u" 打开的文档是旧的版本",
                             u" Old Version Opened!!"};
const TextSet kSameVersion = {u" 동일 버젼입니다.", u" 開啟的檔案是一樣的版本", u" 打开的文档与当前版本相同",
                              u" Same Version Opened!!"};
const TextSet kFlashCommandFailed = {u"플래시 커맨드 실패!!", u"更新指令失敗", u"更新指令失败", u"Flash Cmd Fail!!"};

constexpr uint8_t kEjectTray = 2;

}  // namespace

AnsiString TMainForm::StatusWord(int32_t code) const {
  switch (code) {
    case RES_NEED: return "(NEED)";
    case RES_DMA_MODE: return "(NG)DMA MODE";
    case RES_REGISTRY: return "(NG)REGISTRY";
    case RES_REMOVE_DISC: return "(NG)REMOVE DISC";
    case RES_NO_DRIVE: return "(NG)NO DRIVE";
    case RES_OEM: return "(NG)OEM";
    case RES_MODEL_NAME: return "(NG)MODEL NAME";
    // The prefix follows the same flag that IsAccepted tests, so a row marked (NG) for its version
    // is also a row that is not selected. Change the two together.
    case RES_OLD_VERSION: return (Flags & OPT_OLD_VER_NG) ? "(NG)OLD VERSION" : "OLD VERSION";
    case RES_SAME_VERSION: return (Flags & OPT_SAME_VER_NG) ? "(NG)SAME VERSION" : "SAME VERSION";
    case RES_FAIL: return "(NG)FAIL";
    case RES_COMPLETE: return "(OK)COMPLETE";
    default: return "";
  }
}

// An older or equal version passes unless its own flag forbids it. Codes not named here are
// refused, RES_COMPLETE among them.
bool TMainForm::IsAccepted(int32_t code) const {
  return code == RES_NEED || (code == RES_OLD_VERSION && !(Flags & OPT_OLD_VER_NG)) ||
         (code == RES_SAME_VERSION && !(Flags & OPT_SAME_VER_NG));
}

void TMainForm::InsertStatusWord(int item, const AnsiString& word) {
  TStrings* subItems = ListViewDrvInfo->Items->Item[item]->SubItems;
  // The message row of an empty list has no version column to keep.
  while (subItems->Count < 2) subItems->Add("");
  // The word is inserted, not replaced: after a second pass the newest word is at index 2 and the
  // former one has moved to 3. Index 2 is valid only once two sub-items exist, hence the padding
  // above.
  subItems->Insert(2, word);
}

void TMainForm::ReportState(int32_t code) {
  const bool narrow = Flags & (OPT_LIVE | OPT_TEST);
  // OPT_QUIET counts only here. On its own it silences the version notices and closes on
  // RES_FILE_OPEN_FAIL, while RES_NO_DRIVE still shows its dialog.
  const bool wide = Flags & (OPT_LIVE | OPT_TEST | OPT_QUIET);
  // True for an empty list as well. It guards ResetFileDisplay, which drops the loaded image, so a
  // drive that is still checked keeps the image it needs.
  auto noItemChecked = [this] {
    for (int i = 0; i < ListViewDrvInfo->Items->Count; ++i) {
      if (ListViewDrvInfo->Items->Item[i]->Checked) return false;
    }
    return true;
  };
  switch (code) {
    case RES_REMOVE_DISC:
      if (narrow) {
        WriteLog("E4");
        Close();
      } else {
        // The command goes to CurDrive, so the caller must have it on the right drive before
        // reporting.
        AtapiLib->StartStopUnit(CurDrive, kEjectTray);
        ShowLocalizedMessage(kRemoveDisc);
      }
      break;
    case RES_NO_DRIVE:
      if (narrow) {
        WriteLog("E2");
        Close();
      } else {
        ShowLocalizedMessage(kNoSuitableDrive);
        if (noItemChecked()) ResetFileDisplay();
      }
      break;
    case RES_OEM:
    case RES_FC_CODE:
      // This report and the model name one show their dialog whatever the flags say.
      ShowLocalizedMessage(kNotCompatibleAskMaker);
      if (noItemChecked()) ResetFileDisplay();
      break;
    case RES_MODEL_NAME:
      ShowLocalizedMessage(kNotCompatible);
      if (noItemChecked()) ResetFileDisplay();
      break;
    case RES_FILE_NOT_OPENED:
      if (!wide) ShowLocalizedMessage(kFileNotOpened);
      break;
    case RES_OLD_VERSION:
      if (!wide) ShowLocalizedMessage(kOldVersion);
      break;
    case RES_SAME_VERSION:
      if (!wide) ShowLocalizedMessage(kSameVersion);
      break;
    case RES_FILE_OPEN_FAIL:
      // WriteLog tests the flags itself and writes nothing in an ordinary run, so the marker needs
      // no condition. It comes before Close so that it is on disk when the window goes.
      WriteLog("E1");
      if (wide) {
        Close();
      } else {
        ShowLocalizedMessage(kFileNotOpened);
      }
      break;
    case RES_FLASH_CMD_FAIL:
      WriteLog("E6");
      if (narrow) {
        Close();
      } else {
        ShowLocalizedMessage(kFlashCommandFailed);
      }
      break;
    default:
      break;
  }
}
