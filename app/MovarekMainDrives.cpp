// Drive identities and the drive list.
#include <cctype>
#include <cstring>
#include <vector>

#include "MovarekMain.h"

namespace {

constexpr int32_t kInquiryLength = 96;
constexpr DWORD kIdentityPause = 100;

const TextSet kNoDrive = {u"드라이브를 찾을 수 없습니다.", u"光碟機無法找到", u"检测不到光驱", u"Drive Can't be found."};
const TextSet kAdministrator = {
    u" 정상적인 펌웨어 업데이트를 위해서는 \n\n 관리자 계정으로 로그인 하셔야 합니다. ",
    u" 請以'管理員'身分來做光碟機韌體更新",
    u" 请以\"管理员\"身份登录更新光驱软件",
    u" Please login as 'Administrator' \n\n to change the firmware in the drive.",
};
const TextSet kNotAdministrator = {u"관리자 권한이 아닙니다.", u"使用者需要是管理員身分", u"使用者必须是管理员身份",
                                   u"User should be an admin."};
const TextSet kAnotherRun = {u"다른 업데이트가 진행중입니다.", u"另一個更新正在進行中", u"另一个更新正在进行中",
                             u"Another Update is Running!!"};
// The message form's label cuts a line at its width and never wraps: the
// longer texts are broken in two, as kAdministrator's are.
const TextSet kNoRunLock = {u" 업데이트 잠금을 만들거나 \n\n 열 수 없습니다. ", u"無法建立或開啟更新鎖", u"无法创建或打开更新锁",
                            u" Update Lock can't be \n\n Created or Opened!!"};

}  // namespace

// A fixed-width field up to its first zero byte.
AnsiString FixedText(const char* field, int width) {
  return AnsiString(field, static_cast<int>(strnlen(field, static_cast<size_t>(width))));
}

namespace {

void UpperCaseOemCode(char* code) {
  for (int i = 0; i < 3 && code[i]; ++i) code[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
}

bool TokenHasAdministrators(HANDLE token, PSID administrators) {
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    if (EqualSid(groups->Groups[i].Sid, administrators)) return true;
  }
  return false;
}

}  // namespace

int32_t TMainForm::ReadDriveIdent(uint8_t drive) {
  // Cleared whole, so that bytes a drive does not send never reach the record.
  uint8_t reply[SCRATCH_BUFFER_SIZE] = {};
  DriveIdent& ident = Drives[drive];
  uint8_t status = AtapiLib->ReadOemCode(drive, reply);
  OemFromVendorCmd = 0;
  if (status == CMD_OK && reply[0] == 0x00 && reply[1] == 0x06) {
    std::memcpy(ident.OemCode, reply + 4, 3);
    OemFromVendorCmd = 1;
  }
  Pause(kIdentityPause);
  std::memset(reply, 0, sizeof reply);
  if (AtapiLib->Inquiry(drive, reply, kInquiryLength) != CMD_OK) return 0;
  if (std::memcmp(reply + 8, "KELDRUM", 7) == 0) {
    std::memcpy(ident.Model, "Quolcorp", 8);
    std::memcpy(ident.Model + 8, reply + 36, 16);
    std::memcpy(ident.Revision, reply + 52, 4);
  } else {
    std::memcpy(ident.Model, reply + 8, 24);
    std::memcpy(ident.Revision, reply + 32, 4);
  }
  if (OemFromVendorCmd == 0) std::memcpy(ident.OemCode, reply + 36, 3);
  UpperCaseOemCode(ident.OemCode);
  std::memcpy(ident.FcCode, reply + 54, 2);
  return 1;
}

uint8_t TMainForm::RefreshDriveList() {
  uint8_t count = AtapiLib->SearchDrives();
  bool authorized = CheckAuthority();
  if (!authorized) count = 0;
  ListViewDrvInfo->Items->Clear();
  if (count == 0) {
    ListViewDrvInfo->Items->Insert(0);
    State = RES_DRIVE_NOT_FOUND;
    WriteLog("E3");
    if (authorized) {
      ShowLocalizedMessage(kNoDrive);
      SetLocalizedText(TT_DRIVE_LIST, kNoDrive);
    } else {
      ShowLocalizedMessage(kAdministrator);
      SetLocalizedText(TT_DRIVE_LIST, kNotAdministrator);
      EndProcess(EXIT_NG);
    }
    return 0;
  }
  for (uint8_t i = 0; i < count; ++i) {
    CurDrive = i;
    if (ReadDriveIdent(i) != 1) continue;
    // A drive that could not be read before this one keeps an empty row,
    // so that item i stays drive index i.
    while (ListViewDrvInfo->Items->Count < i) AddDriveRow("", "");
    AddDriveRow(FixedText(Drives[i].Model, 24), FixedText(Drives[i].Revision, 4));
  }
  return static_cast<uint8_t>(ListViewDrvInfo->Items->Count);
}

void TMainForm::AddDriveRow(const AnsiString& model, const AnsiString& revision) {
  TListItem* item = ListViewDrvInfo->Items->Add();
  item->SubItems->Add(model);
  item->SubItems->Add(revision);
  item->SubItems->Add(" ");
}

bool TMainForm::CheckAuthority() {
  if (!SysFun->IsWinNT()) return true;
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                0, &administrators)) {
    return false;
  }
  HANDLE token = nullptr;
  bool member = false;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    member = TokenHasAdministrators(token, administrators);
    CloseHandle(token);
  }
  FreeSid(administrators);
  return member;
}

// A user who may not update is told so, whether or not a run holds the
// claim: waiting for that run would not help him. An administrator is told
// whether a run holds it or drive C: keeps anyone from taking it.
void TMainForm::ShowClaimRefusal(TSoleRun claim) {
  if (!CheckAuthority()) {
    ShowLocalizedMessage(kAdministrator);
  } else {
    ShowLocalizedMessage(claim == TSoleRun::Busy ? kAnotherRun : kNoRunLock);
  }
}
