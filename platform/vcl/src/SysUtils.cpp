/*
 * Wraps Windows file calls and splits paths as plain text. Names are turned into AnsiString for
 * the system calls, and failure comes back as false or an empty string, without an exception. The
 * path functions never touch the disk: they cut the string at one shared boundary, so folder part
 * and name part joined give the input again.
 */
#include "vcl/SysUtils.h"

namespace vcl {
namespace {

DWORD Attributes(const UnicodeString& name) { return GetFileAttributesA(AnsiString(name).c_str()); }

size_t NameStart(const std::u16string& path) {
  // The drive colon counts as a separator too: "C:a.txt" gives 2, so the name is "a.txt".
  size_t separator = path.find_last_of(u"\\/:");
  return separator == std::u16string::npos ? 0 : separator + 1;
}

}  // namespace

bool FileExists(const UnicodeString& fileName) {
  DWORD attributes = Attributes(fileName);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const UnicodeString& name) {
  DWORD attributes = Attributes(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateDir(const UnicodeString& dir) { return CreateDirectoryA(AnsiString(dir).c_str(), nullptr) != FALSE; }

UnicodeString GetCurrentDir() {
  std::string buffer(MAX_PATH, '\0');
  DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small, the system returns the size it needs, so one retry follows.
  if (length >= buffer.size()) {
    buffer.resize(length + 1);
    length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // A failed call gives length 0, and thus an empty result.
  buffer.resize(length < buffer.size() ? length : 0);
  return UnicodeString(AnsiString(buffer));
}

bool SetCurrentDir(const UnicodeString& dir) { return SetCurrentDirectoryA(AnsiString(dir).c_str()) != FALSE; }

bool DeleteFile(const UnicodeString& fileName) { return DeleteFileA(AnsiString(fileName).c_str()) != FALSE; }

UnicodeString ExtractFileName(const UnicodeString& fileName) {
  return UnicodeString(fileName.str().substr(NameStart(fileName.str())));
}

UnicodeString ExtractFilePath(const UnicodeString& fileName) {
  return UnicodeString(fileName.str().substr(0, NameStart(fileName.str())));
}

UnicodeString ExtractFileExt(const UnicodeString& fileName) {
  const std::u16string& path = fileName.str();
  size_t dot = path.rfind(u'.');
  // A dot inside a folder name is no extension: in "C:\a.b\c" the dot is at 4 and the name starts
  // at 7.
  return dot == std::u16string::npos || dot < NameStart(path) ? UnicodeString() : UnicodeString(path.substr(dot));
}

}  // namespace vcl
