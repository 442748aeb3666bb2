#include <cstdio>

int main() {
  std::fputs("usage: zuk-run [build_dir] [options]\n", stderr);
  return 2;
}
