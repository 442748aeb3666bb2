/*
 * Reads and writes whole files for the setup tests and holds three shell script bodies that play
 * external tools. write_script goes through write_text and then makes the result executable. The
 * scripts keep their state in files in the working or game folder: a test places control files
 * there before a run and reads the call logs afterwards.
 */
#include "prepare/stand_ins.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zuk::test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path.string() + ">";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool write_text(const std::filesystem::path& path, std::string_view text) {
  std::error_code ec;
  // This error is not checked: a bare file name has an empty parent path and needs no folder,
  // while a folder that is really missing makes the open below fail and the result false.
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  return bool(out);
}

bool write_script(const std::filesystem::path& path, std::string_view body) {
  // The fixed PATH lets the body find its commands whatever PATH the caller passes on.
  if (!write_text(path, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + std::string(body))) return false;
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  return !ec;
}

const std::string_view STAND_IN_ANALYZER = R"sh(
printf '%s\n' "$*" >> analyze-calls.txt
if [ -f "fail-$1" ]; then
  printf 'reading %s\n\nbroken at 0x10\r\n' "$2" >&2
  exit 3
fi
case "$1" in
functions)
  mkdir -p "$3"
  printf '{"path": "%s"}' "$PWD/$2" > "$3/image.json"
  ;;
recompile)
  mkdir -p recomp
  for n in 000 001 002; do
    printf '#include "rc_cpu.h"\nint rc_part_%s(void) { return %s; }\n' $n $n > recomp/rc_funcs_$n.c
  done
  printf '#include "rc_cpu.h"\ntypedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\nconst RcEntry rc_table[1] = {{0, 0}};\nconst uint32_t rc_table_len = 0;\n' > recomp/rc_table.c
  printf 'not C\n' > recomp/notes.C
  printf '[{"path": "%s/game.ipa", "dir": ".", "base": null}, {"path": "%s/dylibs/libgcc_s.1.dylib", "dir": "lib/libgcc", "base": "0x700000"}]' "$PWD" "$PWD" > recomp/images.json
  ;;
esac
)sh";

// The control file counts down: 2 becomes 1 and then 0 over two failing runs, and the third run
// sees 0 and copies the source.
const std::string_view STAND_IN_COMPILER = R"sh(
printf '%s\n' "$*" >> cc-calls.txt
prev=""; src=""; out=""
for a in "$@"; do
  case "$prev" in
  -c) src=$a ;;
  -o) out=$a ;;
  esac
  prev=$a
done
if [ -n "$src" ]; then
  control="cc-fail-$(basename "$src")"
  if [ -f "$control" ]; then
    left=$(cat "$control")
    if [ "$left" = always ]; then
      printf '%s:1: error: broken\n' "$src" >&2
      exit 1
    fi
    if [ "$left" -gt 0 ]; then
      echo $((left - 1)) > "$control"
      printf '%s:1: error: flaky\n' "$src" >&2
      exit 1
    fi
  fi
  cp "$src" "$out"
else
  if [ -f cc-fail-link ]; then
    printf 'ld: error: undefined symbol: rc_missing\n' >&2
    exit 1
  fi
  printf '%s\n' "$*" > "$out"
fi
)sh";

// The call is logged before the mode is looked at, so failing runs are logged too. Without a
// runtime-mode file the mode is empty and the run succeeds.
const std::string_view STAND_IN_RUNTIME = R"sh(
game=$1
mode=$(cat "$game/runtime-mode" 2>/dev/null)
[ "$2" = --prepare-textures ] || exit 9
printf '%s %s %s\n' "$PWD" "$1" "$2" >> "$game/runtime-calls.txt"
case "$mode" in
fail)
  echo 'loading textures' >&2
  echo 'textures: out of memory' >&2
  exit 1
  ;;
no-marker)
  exit 0
  ;;
esac
echo 'progress 0.5 Packing textures'
echo 'progress x y'
echo 'progress done'
echo 'plain line'
mkdir -p "$game/textures"
printf 'zuk-run 1.0.0\n' > "$game/textures/upscaled.txt"
)sh";

}  // namespace zuk::test
