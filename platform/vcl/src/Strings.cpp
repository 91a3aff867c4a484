/*
 * Implements the two string classes, one holding UTF-16 and one 8-bit text, with the conversions,
 * number parsing and printf-style formatting behind them. Both classes share the same templates
 * for searching, cutting, trimming and changing case, and their positions count from 1. Text
 * crosses between the classes through the ANSI code page of the host, while the decoders here
 * handle UTF-8 and put U+FFFD in place of malformed input. UTF-16 formatting parses its directives
 * itself and hands numbers to the C library.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "Internal.h"
#include "vcl/System.h"

namespace vcl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;


// Takes the shortest form for the code: U+00E9 is below 0x800 and becomes C3 A9, the top bits 3 in
// the lead byte and the low six bits, 0x29, in the next.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One code point from UTF-8 at pos; a malformed sequence gives U+FFFD and
// skips one byte, so that the rest is still read.
char32_t DecodeUtf8(std::string_view in, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  unsigned char lead = byte(pos);
  // The number of bytes that must follow the lead byte; -1 marks a byte that cannot start a
  // sequence, such as a stray continuation byte.
  int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra <= 0) {
    ++pos;
    return extra == 0 ? lead : kReplacement;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes.
  char32_t code = lead & (0x3F >> extra);
  for (size_t i = 1; i <= static_cast<size_t>(extra); ++i) {
    // A sequence cut short gives up only its lead byte: C3 41 yields U+FFFD and then the letter A.
    if (pos + i >= in.size() || (byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    code = (code << 6) | (byte(pos + i) & 0x3F);
  }
  // Rejects codes written longer than needed, as well as surrogates and values past the Unicode
  // range. C0 80 decodes to 0, below the minimum 0x80 for two bytes, so it does not pass for a
  // zero character.
  static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<size_t>(extra) + 1;
  return code;
}

// One code point from UTF-16; a lone surrogate gives U+FFFD.
char32_t DecodeUtf16(std::u16string_view in, size_t& pos) {
  char16_t unit = in[pos++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && pos < in.size() && in[pos] >= 0xDC00 && in[pos] <= 0xDFFF) {
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is consumed only
    // here; after a lone surrogate the next unit is read on its own.
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (in[pos++] - 0xDC00);
  }
  return kReplacement;
}

// Turns a position counted from 1 into an offset. Position size passes and size + 1 throws, so
// there is no access to the terminator, and an empty string has no valid position.
size_t CheckedIndex(int index, size_t size) {
  if (index < 1 || static_cast<size_t>(index) > size) throw EListError(u"String index out of range");
  return static_cast<size_t>(index - 1);
}

// An index below 1 is moved to 1 without shortening the count: index -2 with count 3 gives the
// first three characters. A count that runs past the end is cut there.
template <class Text>
Text SubText(const Text& text, int index, int count) {
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<size_t>(index) > text.size()) return Text();
  return text.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// The result counts from 1, which leaves 0 free for "not found"; an empty search text also gives
// 0.
template <class Text>
int FindText(const Text& text, const Text& sub) {
  if (sub.empty()) return 0;
  size_t found = text.find(sub);
  return found == Text::npos ? 0 : static_cast<int>(found) + 1;
}

template <class Char>
bool IsBlank(Char c) {
  return c <= ' ';  // as the library trims: spaces and control characters
}

template <class Text>
Text TrimText(const Text& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Works on its own copy and changes ASCII letters alone, so the length stays the same and accented
// letters keep their case.
template <class Text>
Text MapAscii(Text text, bool upper) {
  for (auto& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<typename Text::value_type>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename Text::value_type>(c - 'A' + 'a');
  }
  return text;
}

// Accepts decimal, or hexadecimal after a dollar sign: "$1F" gives 31. On failure value is left
// untouched, so callers must test the result before using it.
bool ParseInt(const std::string& text, int& value) {
  std::string trimmed = TrimText(text);
  if (trimmed.empty()) return false;
  const char* begin = trimmed.c_str();
  char* end = nullptr;
  bool hex = trimmed[0] == '$';
  long long parsed = std::strtoll(begin + (hex ? 1 : 0), &end, hex ? 16 : 10);
  // The whole text must be a number: trailing characters or a lone "$" fail. strtoll caps numbers
  // too large for it at its own limits, which lie outside the int range and are refused too.
  if (*end != '\0' || end == begin + (hex ? 1 : 0) || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so the first pass runs on a copy and the second, which
  // writes the text, on the original.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  // One extra byte for the terminator that vsnprintf writes; the resize below takes it off again.
  std::string out(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return out;
}

// A va_list that helper functions can share and advance.
struct Args {
  // On some platforms va_list is an array that decays to a pointer when passed. Wrapped in a
  // struct and passed by reference, it advances the same way everywhere.
  va_list list;
};

// Cuts before it pads: "abcd" with width 6 and precision 2 becomes four spaces and "ab". A
// negative precision means no limit, and padding is made of spaces whatever the other flags say.
std::u16string PadText(std::u16string text, const std::string& flags, int width, int precision) {
  if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
  if (width > 0 && text.size() < static_cast<size_t>(width)) {
    std::u16string pad(static_cast<size_t>(width) - text.size(), u' ');
    text = flags.find('-') != std::string::npos ? text + pad : pad + text;
  }
  return text;
}

std::u16string StringArgument(char length, Args& args) {
  // Only the first letter of the length modifier reaches this function. Each branch must read
  // exactly one argument, of the type the caller passed, or the following directives go out of
  // step; a null pointer prints as "(null)".
  if (length == 'h') {
    const char* s = va_arg(args.list, const char*);
    return AnsiToUtf16(s ? s : "(null)");
  }
  if (length == 'l') {
    const wchar_t* s = va_arg(args.list, const wchar_t*);
    return UnicodeString(s ? s : L"(null)").str();
  }
  const char16_t* s = va_arg(args.list, const char16_t*);
  return s ? std::u16string(s) : u"(null)";
}

// A numeric conversion through the C library, with the argument's type
// taken from the length modifier.
std::string NumberArgument(const std::string& directive, const std::string& length, char conversion, Args& args) {
  // snprintf keeps within this size, so a longer result is cut to 511 characters.
  char buffer[512];
  const char* f = directive.c_str();
  if (conversion == 'e' || conversion == 'E' || conversion == 'f' || conversion == 'F' || conversion == 'g' ||
      conversion == 'G' || conversion == 'a' || conversion == 'A') {
    if (length == "L") {
      std::snprintf(buffer, sizeof buffer, f, va_arg(args.list, long double));
    } else {
      std::snprintf(buffer, sizeof buffer, f, va_arg(args.list, double));
    }
  } else if (conversion == 'p') {
    std::snprintf(buffer, sizeof buffer, f, va_arg(args.list, void*));
  } else if (length == "ll" || length == "j" || length == "z" || length == "t" || length == "l") {
    std::snprintf(buffer, sizeof buffer, f, va_arg(args.list, long long));
  } else {
    // Also serves h and hh, because smaller integers are promoted to int when passed through an
    // ellipsis.
    std::snprintf(buffer, sizeof buffer, f, va_arg(args.list, int));
  }
  return buffer;
}

// printf for UTF-16 formats: %s is a UTF-16 string, %hs an 8-bit one.
std::u16string FormatUtf16(const char16_t* format, Args& args) {
  std::u16string out;
  for (const char16_t* p = format; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    if (p[1] == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    std::string flags, length;
    // -1 stands for "not given", which differs from an explicit 0, most of all for the precision.
    int width = -1, precision = -1;
    ++p;
    while (*p && std::u16string_view(u"-+ #0").find(*p) != std::u16string_view::npos) flags += static_cast<char>(*p++);
    if (*p == u'*') {
      width = va_arg(args.list, int), ++p;
    } else {
      // Starts from 0 only if a digit is there. In "%08X" the 0 has already gone to the flags, so
      // the width is 8.
      for (width = *p >= u'0' && *p <= u'9' ? 0 : -1; *p >= u'0' && *p <= u'9'; ++p) width = width * 10 + (*p - u'0');
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        precision = va_arg(args.list, int), ++p;
      } else {
        // A point without digits means precision 0, so "%.s" prints nothing but still consumes its
        // argument.
        for (precision = 0; *p >= u'0' && *p <= u'9'; ++p) precision = precision * 10 + (*p - u'0');
      }
    }
    while (*p && std::u16string_view(u"hlLqjzt").find(*p) != std::u16string_view::npos)
      length += static_cast<char>(*p++);
    // The format ended inside a directive: the unfinished part is dropped and the text so far is
    // returned.
    if (!*p) break;
    char conversion = static_cast<char>(*p);
    if (conversion == 's') {
      out += PadText(StringArgument(length.empty() ? ' ' : length[0], args), flags, width, precision);
    } else if (conversion == 'c') {
      out += PadText(std::u16string(1, static_cast<char16_t>(va_arg(args.list, int))), flags, width, -1);
    } else {
      // Rebuilds the directive with any star already replaced by its value, so "%-*d" with 5
      // becomes "%-5d" and NumberArgument has just the number left to read.
      std::string directive = "%" + flags + (width >= 0 ? std::to_string(width) : "") +
                              (precision >= 0 ? "." + std::to_string(precision) : "") + length + conversion;
      out += AnsiToUtf16(NumberArgument(directive, length, conversion, args));
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes, four
  // bytes giving two units at most.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, pos));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) AppendUtf8(out, DecodeUtf16(text, pos));
  return out;
}

// UnicodeString

UnicodeString::UnicodeString(const char16_t* text) : text_(text ? text : u"") {}
// The length decides, not a terminator, so zero characters inside the text are kept.
UnicodeString::UnicodeString(const char16_t* text, int length) : text_(text, static_cast<size_t>(length)) {}
UnicodeString::UnicodeString(const char* ansi) : text_(AnsiToUtf16(ansi ? ansi : "")) {}
UnicodeString::UnicodeString(const AnsiString& ansi) : text_(AnsiToUtf16(ansi.str())) {}
// Reads UTF-8, unlike the const char* constructor, which uses the ANSI code page; passing c_str()
// instead of the string can therefore change the text.
UnicodeString::UnicodeString(const std::string& utf8) : text_(Utf8ToUtf16(utf8)) {}

UnicodeString::UnicodeString(const wchar_t* text) {
  for (; text && *text; ++text) {
    // Two-byte units are already UTF-16 and are copied as they are; wider ones hold whole code
    // points, which may need a surrogate pair or the replacement character. A null pointer gives
    // an empty string.
    if constexpr (sizeof(wchar_t) == 2) {
      text_ += static_cast<char16_t>(*text);
    } else {
      char32_t code = static_cast<char32_t>(*text);
      AppendUtf16(text_, code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? kReplacement : code);
    }
  }
}

UnicodeString UnicodeString::FromUtf8(std::string_view utf8) { return UnicodeString(Utf8ToUtf16(utf8)); }
std::string UnicodeString::ToUtf8() const { return Utf16ToUtf8(text_); }

char16_t UnicodeString::operator[](int index) const { return text_[CheckedIndex(index, text_.size())]; }
char16_t& UnicodeString::operator[](int index) { return text_[CheckedIndex(index, text_.size())]; }
int UnicodeString::Pos(const UnicodeString& sub) const { return FindText(text_, sub.text_); }
UnicodeString UnicodeString::SubString(int index, int count) const {
  return UnicodeString(SubText(text_, index, count));
}
UnicodeString UnicodeString::UpperCase() const { return UnicodeString(MapAscii(text_, true)); }
UnicodeString UnicodeString::LowerCase() const { return UnicodeString(MapAscii(text_, false)); }
UnicodeString UnicodeString::Trim() const { return UnicodeString(TrimText(text_)); }

UnicodeString& UnicodeString::Delete(int index, int count) {
  // A start outside the text changes nothing, while a count past the end removes everything up to
  // it.
  if (index >= 1 && count > 0 && static_cast<size_t>(index) <= text_.size()) {
    text_.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  }
  return *this;
}

UnicodeString& UnicodeString::Insert(const UnicodeString& text, int index) {
  // Positions are clamped instead of refused: inserting "X" into "abc" at 2 gives "aXbc", at 0 it
  // goes in front and at 10 at the end.
  size_t at = index < 1 ? 0 : std::min(static_cast<size_t>(index - 1), text_.size());
  text_.insert(at, text.text_);
  return *this;
}

int UnicodeString::ToInt() const { return AnsiString(*this).ToInt(); }
int UnicodeString::ToIntDef(int fallback) const { return AnsiString(*this).ToIntDef(fallback); }

UnicodeString& UnicodeString::sprintf(const char16_t* format, ...) {
  Args args;
  va_start(args.list, format);
  // The new text is complete before the old one is replaced, so an argument may point into this
  // same string.
  text_ = FormatUtf16(format, args);
  va_end(args.list);
  return *this;
}

UnicodeString& UnicodeString::cat_sprintf(const char16_t* format, ...) {
  Args args;
  va_start(args.list, format);
  text_ += FormatUtf16(format, args);
  va_end(args.list);
  return *this;
}

// AnsiString

AnsiString::AnsiString(const UnicodeString& text) : text_(Utf16ToAnsi(text.str())) {}

char AnsiString::operator[](int index) const { return text_[CheckedIndex(index, text_.size())]; }
char& AnsiString::operator[](int index) { return text_[CheckedIndex(index, text_.size())]; }
int AnsiString::Pos(const AnsiString& sub) const { return FindText(text_, sub.text_); }
AnsiString AnsiString::SubString(int index, int count) const { return AnsiString(SubText(text_, index, count)); }
AnsiString AnsiString::UpperCase() const { return AnsiString(MapAscii(text_, true)); }
AnsiString AnsiString::LowerCase() const { return AnsiString(MapAscii(text_, false)); }
AnsiString AnsiString::Trim() const { return AnsiString(TrimText(text_)); }

int AnsiString::ToInt() const {
  int value;
  // Bad or out-of-range input throws here, with the untrimmed text in the message; ToIntDef
  // returns its fallback for the same cases.
  if (!ParseInt(text_, value)) throw EConvertError(("'" + text_ + "' is not a valid integer value").c_str());
  return value;
}

int AnsiString::ToIntDef(int fallback) const {
  int value;
  return ParseInt(text_, value) ? value : fallback;
}

AnsiString& AnsiString::sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  text_ = VFormat(format, args);
  va_end(args);
  return *this;
}

AnsiString& AnsiString::cat_sprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  text_ += VFormat(format, args);
  va_end(args);
  return *this;
}

// Free functions

UnicodeString IntToStr(int64_t value) { return UnicodeString(std::to_string(value)); }

UnicodeString IntToHex(int64_t value, int digits) {
  char buffer[32];
  // digits is a minimum: 255 with 4 gives 00FF, and longer values are not cut. A negative value
  // prints as its 64-bit pattern, so -1 gives sixteen Fs.
  std::snprintf(buffer, sizeof buffer, "%0*llX", digits, static_cast<unsigned long long>(value));
  return UnicodeString(buffer);
}

UnicodeString UpperCase(const UnicodeString& text) { return text.UpperCase(); }
UnicodeString LowerCase(const UnicodeString& text) { return text.LowerCase(); }
UnicodeString Trim(const UnicodeString& text) { return text.Trim(); }
int StrToInt(const UnicodeString& text) { return text.ToInt(); }
int StrToIntDef(const UnicodeString& text, int fallback) { return text.ToIntDef(fallback); }

const char* Exception::what() const noexcept {
  // The converted text is kept in a member so that the returned pointer outlives the call; the
  // next call to what() rewrites it.
  what_ = Message.ToUtf8();
  return what_.c_str();
}

// Expects a code that is no surrogate and at most 0x10FFFF, which the callers here ensure. For
// U+1F600 the remainder is 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give
// DE00.
void AppendUtf16(std::u16string& out, char32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

}  // namespace vcl
