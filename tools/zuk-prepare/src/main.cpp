#include <cstdio>

int main() {
  std::fputs("usage: zuk-prepare --ipa=<game.ipa> [--out=<folder>] [--jobs=N] [--cc=<compiler>]\n", stdout);
  return 0;
}
