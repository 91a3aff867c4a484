// Strings, exceptions, sets and the few language words of the component
// library's dialect.
#pragma once

#include <windows.h>

// The component library's own MessageBox and DeleteFile, not the API's
// character-set macros.
#ifdef MessageBox
#undef MessageBox
#endif
#ifdef DeleteFile
#undef DeleteFile
#endif

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#if !defined(_WIN32) && !defined(__fastcall)
#define __fastcall
#endif
#ifndef __published
// Form classes write __published: as a section label, and a standard compiler then reads it as
// public:. The #ifndef lets an earlier definition stand.
#define __published public
#endif
#ifndef PACKAGE
#define PACKAGE
#endif

namespace vcl {

// The two string classes convert into each other, so this name must be known before UnicodeString
// declares its constructor from it.
class AnsiString;

// UTF-16 text. Positions are 1-based, as in the component library.
class UnicodeString {
 public:
  UnicodeString() = default;
  UnicodeString(const char16_t* text);
  UnicodeString(const char16_t* text, int length);
  UnicodeString(const char* ansi);  // the host's ANSI code page
  UnicodeString(const wchar_t* text);
  UnicodeString(const AnsiString& ansi);
  // Takes the string by value and moves it in, so operator+ can hand over its fresh result without
  // a second copy.
  explicit UnicodeString(std::u16string text) : text_(std::move(text)) {}
  // Explicit because the bytes are read as UTF-8, while a const char* is read in the ANSI code
  // page. The bytes C3 A9 are one letter here but two characters in code page 1252.
  explicit UnicodeString(const std::string& utf8);

  static UnicodeString FromUtf8(std::string_view utf8);
  std::string ToUtf8() const;
  const std::u16string& str() const { return text_; }

  // Counts UTF-16 units, not characters: one beyond U+FFFF, such as an emoji, takes two.
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const char16_t* c_str() const { return text_.c_str(); }
  // Valid indexes run from 1 to Length(): in "abc", [1] is a and [3] is c. A loop from 0 would be
  // off by one.
  char16_t operator[](int index) const;
  char16_t& operator[](int index);

  // A match at the very start gives 1, so 0 is free to mean "absent" and the result can be tested
  // like a bool.
  int Pos(const UnicodeString& sub) const;  // 0 when absent
  UnicodeString SubString(int index, int count) const;
  UnicodeString UpperCase() const;
  UnicodeString LowerCase() const;
  UnicodeString Trim() const;
  UnicodeString& Delete(int index, int count);
  UnicodeString& Insert(const UnicodeString& text, int index);
  int ToInt() const;  // EConvertError when it is no number
  int ToIntDef(int fallback) const;

  // printf conventions; %s takes a const char16_t*, %hs a const char*.
  UnicodeString& sprintf(const char16_t* format, ...);
  UnicodeString& cat_sprintf(const char16_t* format, ...);

  UnicodeString& operator+=(const UnicodeString& other) {
    text_ += other.text_;
    return *this;
  }
  friend UnicodeString operator+(const UnicodeString& a, const UnicodeString& b) {
    return UnicodeString(a.text_ + b.text_);
  }
  friend bool operator==(const UnicodeString& a, const UnicodeString& b) { return a.text_ == b.text_; }
  // Compares unit by unit, with no regard to language or letter case: "Z" (0x5A) sorts before "a"
  // (0x61).
  friend bool operator<(const UnicodeString& a, const UnicodeString& b) { return a.text_ < b.text_; }

 private:
  std::u16string text_;
};

// 8-bit text in the host's ANSI code page (UTF-8 on Linux).
class AnsiString {
 public:
  AnsiString() = default;
  // A null pointer becomes an empty string; std::string itself must not be built from null.
  AnsiString(const char* text) : text_(text ? text : "") {}
  // Copies exactly length bytes, zero bytes included. text must hold that many, and length must
  // not be negative, as the cast would turn it into a huge size.
  AnsiString(const char* text, int length) : text_(text, static_cast<size_t>(length)) {}
  AnsiString(const std::string& text) : text_(text) {}
  // On a host whose code page isn't UTF-8, characters that the code page lacks can't survive this
  // conversion.
  AnsiString(const UnicodeString& text);

  const std::string& str() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const char* c_str() const { return text_.c_str(); }
  char operator[](int index) const;
  char& operator[](int index);

  int Pos(const AnsiString& sub) const;
  AnsiString SubString(int index, int count) const;
  AnsiString UpperCase() const;
  AnsiString LowerCase() const;
  AnsiString Trim() const;
  int ToInt() const;
  int ToIntDef(int fallback) const;

  // The attribute makes the compiler check the arguments against the format. The numbers are 2 and
  // 3 because the hidden this pointer counts as argument 1.
  AnsiString& sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  AnsiString& cat_sprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  AnsiString& operator+=(const AnsiString& other) {
    text_ += other.text_;
    return *this;
  }
  friend AnsiString operator+(const AnsiString& a, const AnsiString& b) { return AnsiString(a.text_ + b.text_); }
  friend bool operator==(const AnsiString& a, const AnsiString& b) { return a.text_ == b.text_; }
  friend bool operator<(const AnsiString& a, const AnsiString& b) { return a.text_ < b.text_; }

  // Mixed operands are taken as UTF-16, where nothing is lost.
  friend UnicodeString operator+(const AnsiString& a, const UnicodeString& b) { return UnicodeString(a) + b; }
  friend UnicodeString operator+(const UnicodeString& a, const AnsiString& b) { return a + UnicodeString(b); }
  friend bool operator==(const AnsiString& a, const UnicodeString& b) { return UnicodeString(a) == b; }
  // Narrow literals stay narrow.
  friend AnsiString operator+(const AnsiString& a, const char* b) { return a + AnsiString(b); }
  friend AnsiString operator+(const char* a, const AnsiString& b) { return AnsiString(a) + b; }
  // Without these const char* overloads a literal could turn into either string class equally
  // well, and the call would be ambiguous.
  friend bool operator==(const AnsiString& a, const char* b) { return a.text_ == b; }

 private:
  std::string text_;
};

using String = UnicodeString;

// The host's ANSI code page (Linux: UTF-8) and UTF-8 proper.
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

UnicodeString IntToStr(int64_t value);
UnicodeString IntToHex(int64_t value, int digits);
UnicodeString UpperCase(const UnicodeString& text);
UnicodeString LowerCase(const UnicodeString& text);
UnicodeString Trim(const UnicodeString& text);
int StrToInt(const UnicodeString& text);
int StrToIntDef(const UnicodeString& text, int fallback);

class Exception : public std::exception {
 public:
  UnicodeString Message;

  explicit Exception(const UnicodeString& message) : Message(message) {}
  explicit Exception(const char16_t* message) : Message(message) {}
  explicit Exception(const char* message) : Message(message) {}
  const char* what() const noexcept override;

 private:
  // what() is const and returns a pointer that must outlive the call, so the narrow form of the
  // UTF-16 Message needs a place in the object; mutable allows writing it there.
  mutable std::string what_;
};

// Inherits the base's constructors, so each class accepts the same kinds of message and differs
// only in its type, which is what catch blocks select on.
#define VCL_EXCEPTION(Name, Base) \
  class Name : public Base {      \
   public:                        \
    using Base::Base;             \
  }
VCL_EXCEPTION(EConvertError, Exception);
VCL_EXCEPTION(EListError, Exception);
VCL_EXCEPTION(EInvalidOperation, Exception);
VCL_EXCEPTION(EInvalidGraphic, Exception);
VCL_EXCEPTION(EComponentError, Exception);
VCL_EXCEPTION(EFilerError, Exception);
// A handler for EFilerError also catches this and EClassNotFound, but not EResNotFound, which
// derives straight from Exception.
VCL_EXCEPTION(EReadError, EFilerError);
VCL_EXCEPTION(EClassNotFound, EFilerError);
VCL_EXCEPTION(EResNotFound, Exception);
#undef VCL_EXCEPTION

// A set of enumerators, written as the library does: TFontStyles() << fsBold.
template <class E>
class TSet {
 public:
  TSet() = default;
  // Changes this set and returns it, which allows chaining. On a named set, "style << fsBold"
  // therefore alters style itself and makes no copy.
  TSet& operator<<(E item) {
    bits_ |= Bit(item);
    return *this;
  }
  // Removing an item that isn't in the set changes nothing.
  TSet& operator>>(E item) {
    bits_ &= ~Bit(item);
    return *this;
  }
  bool Contains(E item) const { return (bits_ & Bit(item)) != 0; }
  bool Empty() const { return bits_ == 0; }
  void Clear() { bits_ = 0; }
  friend bool operator==(const TSet& a, const TSet& b) { return a.bits_ == b.bits_; }
  // One bit per enumerator: a TFontStyles with fsBold (0) and fsUnderline (2) gives 1 + 4 = 5.
  // Reordering an enum changes these numbers.
  uint64_t ToInt() const { return bits_; }

 private:
  // Enumerators must lie between 0 and 63, as a wider shift is undefined. The 1 is 64 bits wide
  // because a plain int would not reach the upper half.
  static uint64_t Bit(E item) { return uint64_t{1} << static_cast<unsigned>(item); }
  uint64_t bits_ = 0;
};

}  // namespace vcl
