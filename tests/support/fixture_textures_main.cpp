// zuk-fixture-textures OUT: writes the synthetic game's texture archive
// Acv_Tex.bin.

#include <fmt/format.h>

#include "platform/files.h"
#include "support/texture_archive_builder.h"

// A wrong argument count gives exit code 2 before any file is touched; a failed write gives 1, so
// a caller can tell the two apart.
int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: zuk-fixture-textures OUT\n");
    return 2;
  }
  if (auto written = zuk::platform::write_whole_file(argv[1], zuk::test::fixture_tex_archive()); !written) {
    fmt::print(stderr, "zuk-fixture-textures: {}: {}\n", argv[1], written.error().message);
    return 1;
  }
  return 0;
}
