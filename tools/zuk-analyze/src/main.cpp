#include <cstdio>

namespace {

void print_usage() {
  std::fputs(
      "usage: zuk-analyze check <game.ipa>   (is it the game version the port supports?)\n"
      "       zuk-analyze functions <game.ipa | library.dylib> [out_dir] [--base=0x...]\n"
      "       zuk-analyze recompile <game.ipa> [out_dir] [leaf|all] [--lib=<library out_dir>]...   "
      "(run `functions` first)\n",
      stderr);
}

}  // namespace

int main() {
  print_usage();
  return 2;
}
