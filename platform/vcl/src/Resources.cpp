/*
 * Keeps one process-wide table of embedded data, filled by registration objects and searched by
 * name, ignoring the case of ASCII letters.
 */
#include "vcl/Resources.h"

#include <vector>

namespace vcl {
namespace {

std::vector<TResourceEntry>& Entries() {
  // Created on first use, so registrations running during static initialization find it ready
  // whatever their order.
  static auto* entries = new std::vector<TResourceEntry>;
  return *entries;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

TResourceRegistration::TResourceRegistration(const TResourceEntry* entries, size_t count) {
  Entries().insert(Entries().end(), entries, entries + count);
}

// The earliest registered match wins; the span points at the registered data, not a copy.
std::optional<std::span<const uint8_t>> FindEmbedded(std::string_view name) {
  for (const TResourceEntry& entry : Entries()) {
    if (SameName(entry.Name, name)) return std::span<const uint8_t>(entry.Data, entry.Size);
  }
  return std::nullopt;
}

}  // namespace vcl
