// What a fuzz target checks beyond "no crash": a broken rule is a finding,
// named on standard error before the run ends.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void Require(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "rule broken: %s\n", rule);
  std::abort();
}
