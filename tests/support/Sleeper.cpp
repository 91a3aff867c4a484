// Started by tests under chosen names: it only waits a minute.
#include <windows.h>

int main() {
  Sleep(60000);
  return 0;
}
