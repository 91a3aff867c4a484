// The text form of form definitions:
//   object Name: TClass
//     Property = value          'text'#13#10'more' + 'next line', 12, -3, $FF,
//     Font.Style = [fsBold]     1.5, True, clBtnFace, [a, b], ('a' 'b'),
//     Columns = <item ... end>  {0A0B}
//     object Child: TClass ... end
//   end
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vcl::dfm {

struct Property;

struct Value {
  enum Kind { String, Integer, Float, Identifier, Set, List, Collection, Binary };
  Kind kind = Integer;
  std::u16string text;                          // String
  int64_t integer = 0;                          // Integer
  double number = 0;                            // Float
  std::string identifier;                       // Identifier
  std::vector<std::string> names;               // Set
  std::vector<Value> items;                     // List
  std::vector<std::vector<Property>> elements;  // Collection
  std::vector<uint8_t> bytes;                   // Binary
  int line = 0;
};

struct Property {
  std::string name;  // may be dotted: Font.Name
  Value value;
};

struct Object {
  std::string name;
  std::string className;
  std::vector<Property> properties;
  std::vector<Object> children;
  int line = 0;
};

// EReadError naming the source and line when the text is malformed.
Object Parse(std::string_view text, const std::string& sourceName);

const char* KindName(Value::Kind kind);

}  // namespace vcl::dfm
