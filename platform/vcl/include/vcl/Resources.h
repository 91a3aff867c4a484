// Files embedded into the executable at build time (form definitions and
// their pictures): see vcl_embed_resources in the library's CMake file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vcl {

struct TResourceEntry {
  const char* Name;
  const uint8_t* Data;
  size_t Size;
};

// A generated source registers its table at start-up.
class TResourceRegistration {
 public:
  TResourceRegistration(const TResourceEntry* entries, size_t count);
};

// By file name, ignoring letter case.
std::optional<std::span<const uint8_t>> FindEmbedded(std::string_view name);

}  // namespace vcl
