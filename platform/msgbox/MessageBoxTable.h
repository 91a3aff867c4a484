// What a message box of a given type offers: its buttons, the one that
// Enter chooses, their labels. The same on both hosts, for whatever shows
// a box in place of the system's.
#pragma once

#include <windows.h>

namespace msgbox {

// The buttons, left to right; returns how many.
inline int Buttons(UINT type, int ids[3]) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      ids[0] = IDOK, ids[1] = IDCANCEL;
      return 2;
    case MB_ABORTRETRYIGNORE:
      ids[0] = IDABORT, ids[1] = IDRETRY, ids[2] = IDIGNORE;
      return 3;
    case MB_YESNOCANCEL:
      ids[0] = IDYES, ids[1] = IDNO, ids[2] = IDCANCEL;
      return 3;
    case MB_YESNO:
      ids[0] = IDYES, ids[1] = IDNO;
      return 2;
    case MB_RETRYCANCEL:
      ids[0] = IDRETRY, ids[1] = IDCANCEL;
      return 2;
    default:
      ids[0] = IDOK;
      return 1;
  }
}

inline int DefaultButton(UINT type) {
  int ids[3];
  int count = Buttons(type, ids);
  int index = static_cast<int>((type & MB_DEFMASK) >> 8);
  return ids[index < count ? index : 0];
}

inline const char* ButtonLabel(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "Abort";
    case IDRETRY:
      return "Retry";
    case IDIGNORE:
      return "Ignore";
    case IDYES:
      return "Yes";
    case IDNO:
      return "No";
    default:
      return "?";
  }
}

}  // namespace msgbox
