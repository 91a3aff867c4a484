// File and folder helpers over the Windows API file functions (so on
// Linux through its path mapping).
#pragma once

#include "vcl/System.h"

namespace vcl {

bool FileExists(const UnicodeString& fileName);  // a file, not a folder
bool DirectoryExists(const UnicodeString& name);
bool CreateDir(const UnicodeString& dir);  // one level
UnicodeString GetCurrentDir();
bool SetCurrentDir(const UnicodeString& dir);
bool DeleteFile(const UnicodeString& fileName);
UnicodeString ExtractFileName(const UnicodeString& fileName);  // after the last \, / or :
UnicodeString ExtractFilePath(const UnicodeString& fileName);  // up to and with it
UnicodeString ExtractFileExt(const UnicodeString& fileName);   // from the last dot of the name

}  // namespace vcl
