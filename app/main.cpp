#include <cstdio>

int main() {
  std::fputs("kelo: the window is not built yet; only the scene library and its tests exist.\n", stderr);
  return 1;
}
