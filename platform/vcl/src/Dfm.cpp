/*
 * Parses the text form of form definitions into a tree of objects, properties and values by
 * recursive descent. Parse() drops a byte order mark and runs Parser::Document(), which reads one
 * root object; nested objects and values come from ParseObject() and ParseValue() calling
 * themselves. The methods share one position and one line counter, and most begin by skipping
 * blanks and // comments. There is no backtracking: a choice is made from the next character or
 * word, and the first error throws EReadError with source and line.
 */
#include "Dfm.h"

#include "Internal.h"

#include <cctype>
#include <cstdlib>

#include "vcl/System.h"

namespace vcl::dfm {
namespace {

class Parser {
 public:
  Parser(std::string_view text, const std::string& source) : text_(text), source_(source) {}

  Object Document() {
    Object root = ParseObject();
    SkipBlanks();
    if (pos_ < text_.size()) Fail("text after the last end");
    return root;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw EReadError((source_ + "(" + std::to_string(line_) + "): " + what).c_str());
  }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // The comment loop below stops at the newline without consuming it, so the line is still
      // counted here, once, on the next round.
      if (c == '\n') ++line_;
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (!std::isspace(static_cast<unsigned char>(c))) return;
      ++pos_;
    }
  }

  char Peek() {
    SkipBlanks();
    // The '\0' at the end of the text matches no expected symbol, so callers fall into their error
    // paths.
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  void Expect(char symbol) {
    if (Peek() != symbol) Fail(std::string("expected '") + symbol + "'");
    ++pos_;
  }

  static bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

  std::string Name() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    if (start == pos_ || std::isdigit(static_cast<unsigned char>(text_[start]))) Fail("expected a name");
    return std::string(text_.substr(start, pos_ - start));
  }

  bool AtWord(std::string_view word) {
    SkipBlanks();
    // Only looks, without consuming. The character after the word is checked too, so a property
    // called "endpoint" is not taken for "end".
    if (text_.substr(pos_, word.size()) != word) return false;
    size_t after = pos_ + word.size();
    return after >= text_.size() || !IsNameChar(text_[after]);
  }

  Object ParseObject() {
    if (!AtWord("object") && !AtWord("inherited") && !AtWord("inline")) Fail("expected 'object'");
    Name();
    Object object;
    // Read after the keyword and before the name, so it is the keyword's line even when the name
    // follows on another.
    object.line = line_;
    object.name = Name();
    if (Peek() == ':') {
      ++pos_;
      object.className = Name();
    }
    while (!AtWord("end")) {
      // At the end of the text AtWord("end") stays false, so this check is what ends the loop when
      // an 'end' is missing.
      if (pos_ >= text_.size()) Fail("missing 'end' of " + object.name);
      if (AtWord("object") || AtWord("inherited") || AtWord("inline")) {
        object.children.push_back(ParseObject());
      } else {
        object.properties.push_back(ParseProperty());
      }
    }
    Name();  // end
    return object;
  }

  Property ParseProperty() {
    Property property;
    property.name = Name();
    Expect('=');
    property.value = ParseValue();
    return property;
  }

  Value ParseValue() {
    Value value;
    char c = Peek();
    // Taken before parsing, because a value spanning several lines moves line_ on; errors then
    // point to where the value starts.
    value.line = line_;
    if (c == '\'' || c == '#') {
      value.kind = Value::String;
      value.text = StringValue();
    } else if (c == '-' || c == '+' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      NumberValue(value);
    } else if (c == '[') {
      value.kind = Value::Set;
      value.names = SetValue();
    } else if (c == '(') {
      value.kind = Value::List;
      ++pos_;
      // Items are separated by blanks alone, and each may be any kind of value, including another
      // list.
      while (Peek() != ')') {
        if (pos_ >= text_.size()) Fail("missing ')'");
        value.items.push_back(ParseValue());
      }
      ++pos_;
    } else if (c == '<') {
      value.kind = Value::Collection;
      value.elements = CollectionValue();
    } else if (c == '{') {
      value.kind = Value::Binary;
      value.bytes = BinaryValue();
    } else {
      value.kind = Value::Identifier;
      value.identifier = Name();
    }
    return value;
  }

  // Quoted pieces and #code characters, joined by + across lines.
  std::u16string StringValue() {
    std::u16string out;
    for (;;) {
      // Looks at the raw character first, so only pieces that touch are joined directly: 'a'#13'b'
      // is one string. After a blank a + is needed, which keeps ('a' 'b') a list of two.
      char c = pos_ < text_.size() ? text_[pos_] : '\0';
      if (c == '\'') {
        out += QuotedPiece();
      } else if (c == '#') {
        out += CodePiece();
      } else if (Peek() == '+') {
        ++pos_;
        if (Peek() != '\'' && Peek() != '#') Fail("expected a string after '+'");
      } else {
        return out;
      }
    }
  }

  std::u16string QuotedPiece() {
    // Collected as bytes and converted once at the end, so a multi-byte UTF-8 character is never
    // split.
    std::string piece;
    for (++pos_;; ++pos_) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string");
      if (text_[pos_] == '\'') {
        // A doubled quote stands for one: 'It''s' gives It's. This step skips the first quote and
        // the loop's own increment the second.
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
          piece += '\'';
          ++pos_;
          continue;
        }
        ++pos_;
        return Utf8ToUtf16(piece);
      }
      piece += text_[pos_];
    }
  }

  std::u16string CodePiece() {
    ++pos_;
    size_t start = pos_;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    if (start == pos_) Fail("expected a character code after '#'");
    unsigned long code = std::strtoul(std::string(text_.substr(start, pos_ - start)).c_str(), nullptr, 10);
    // strtoul returns its largest value on overflow, so overlong codes are caught here as well.
    if (code > 0x10FFFF) Fail("character code out of range");
    std::u16string out;
    AppendUtf16(out, static_cast<char32_t>(code));
    return out;
  }

  void NumberValue(Value& value) {
    size_t start = pos_;
    if (text_[pos_] == '-' || text_[pos_] == '+') ++pos_;
    bool hex = pos_ < text_.size() && text_[pos_] == '$';
    if (hex) ++pos_;
    bool isFloat = false;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      bool digit =
          hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : std::isdigit(static_cast<unsigned char>(c)) != 0;
      // A sign inside the number counts only straight after an exponent letter, as in 1.5e-3. In
      // hexadecimal, e is a digit, so $1E is the integer 30.
      bool part = !hex && (c == '.' || c == 'e' || c == 'E' ||
                           ((c == '-' || c == '+') && (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E')));
      if (!digit && !part) break;
      isFloat = isFloat || part;
      ++pos_;
    }
    std::string token(text_.substr(start, pos_ - start));
    char* end = nullptr;
    if (isFloat) {
      value.kind = Value::Float;
      value.number = std::strtod(token.c_str(), &end);
    } else {
      value.kind = Value::Integer;
      bool negative = token[0] == '-';
      size_t digits = token.find_first_not_of("+-$");
      // The sign is applied afterwards because the $ stands between it and the digits: -$10
      // converts "10" in base 16 and gives -16.
      value.integer = std::strtoll(token.c_str() + digits, &end, hex ? 16 : 10) * (negative ? -1 : 1);
    }
    if (!end || *end != '\0' || token.size() == (hex ? 1u : 0u) + (token[0] == '-' || token[0] == '+')) {
      Fail("malformed number '" + token + "'");
    }
  }

  std::vector<std::string> SetValue() {
    std::vector<std::string> names;
    Expect('[');
    while (Peek() != ']') {
      // The comma is asked for only from the second name on, so [] is an empty set and [a, ] fails
      // on the missing name.
      if (!names.empty()) Expect(',');
      names.push_back(Name());
    }
    ++pos_;
    return names;
  }

  std::vector<std::vector<Property>> CollectionValue() {
    std::vector<std::vector<Property>> elements;
    Expect('<');
    while (Peek() != '>') {
      if (!AtWord("item")) Fail("expected 'item'");
      Name();
      std::vector<Property> element;
      while (!AtWord("end")) {
        if (pos_ >= text_.size()) Fail("missing 'end' of an item");
        element.push_back(ParseProperty());
      }
      Name();
      elements.push_back(std::move(element));
    }
    ++pos_;
    return elements;
  }

  std::vector<uint8_t> BinaryValue() {
    Expect('{');
    std::string digits;
    while (Peek() != '}') {
      if (!std::isxdigit(static_cast<unsigned char>(text_[pos_]))) Fail("expected hexadecimal digits");
      digits += text_[pos_++];
    }
    ++pos_;
    if (digits.size() % 2) Fail("odd number of hexadecimal digits");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
      // Two digits make one byte, so 0A0B gives the bytes 10 and 11; blanks and line breaks
      // between digits were skipped by Peek().
      bytes.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
  }

  // A view only, so the text must outlive the parser; the tree it builds holds its own copies.
  std::string_view text_;
  std::string source_;
  size_t pos_ = 0;
  // Advanced only in SkipBlanks(). That is enough because no token can contain a newline: a quoted
  // piece fails on one.
  int line_ = 1;
};

}  // namespace

Object Parse(std::string_view text, const std::string& sourceName) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Parser(text, sourceName).Document();
}

const char* KindName(Value::Kind kind) {
  // Indexed by Value::Kind, so the order here must follow the enum.
  static const char* const kNames[] = {"a string", "an integer", "a number",     "an identifier",
                                       "a set",    "a list",     "a collection", "binary data"};
  return kNames[kind];
}

}  // namespace vcl::dfm
