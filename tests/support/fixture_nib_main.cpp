// zuk-fixture-nib OUT [DELEGATE_CLASS]: writes the main window as a
// NIBArchive, its delegate of class DELEGATE_CLASS (default GameDelegate).

#include <fmt/format.h>

#include "platform/files.h"
#include "support/nib_writer.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fmt::print(stderr, "usage: zuk-fixture-nib OUT [DELEGATE_CLASS]\n");
    return 2;
  }
  const auto objects = zuk::test::main_window_objects(argc == 3 ? argv[2] : "GameDelegate");
  const auto file = zuk::test::write_nib_archive(objects);
  if (auto status = zuk::platform::write_whole_file(argv[1], file.bytes); !status) {
    fmt::print(stderr, "zuk-fixture-nib: {}: {}\n", argv[1], status.error().message);
    return 1;
  }
  return 0;
}
