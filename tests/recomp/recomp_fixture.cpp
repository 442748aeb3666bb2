/*
 * Builds small Mach-O images in memory from ARM words or assembly text, and turns results back
 * into something a test can compare, compile or read. Words from assemble_arm go through
 * words_image and code_image into an image, and context_for pairs that image with function starts
 * for the translator. The texts that come back feed generated_code_file and generated_table_file,
 * which need the same two maps, because a declared function gets its body in one file or its stub
 * in the other. A failed assembly shows up as an empty word list, not as an exception.
 */
#include "recomp/recomp_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include <capstone/capstone.h>
#include <fmt/format.h>

#include "support/run_tool.h"

namespace zuk::test {

MachoImage code_image(uint32_t segment_addr, std::vector<uint8_t> bytes, uint32_t text_addr, uint32_t text_size) {
  MachoImage image;
  // The sizes must be read here, before `bytes` is moved into the image below.
  image.segments.push_back({segment_addr, uint32_t(bytes.size()), 0, uint32_t(bytes.size())});
  image.sections.push_back({"__TEXT", "__text", text_addr, text_size, 0x80000400});
  image.text_addr = text_addr;
  image.text_size = text_size;
  image.slice_count = 1;
  image.data = std::move(bytes);
  return image;
}

std::vector<uint8_t> word_bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
  }
  return bytes;
}

std::set<uint32_t> functions_named_in(std::string_view text) {
  std::set<uint32_t> names;
  static const std::regex NAME("rc_f_([0-9a-f]{8})");
  // A definition's own name matches as well as a call, so a caller that wants only callees must
  // cut off the first line.
  for (std::cregex_iterator it(text.data(), text.data() + text.size(), NAME), end; it != end; ++it) {
    names.insert(uint32_t(std::stoul((*it)[1].str(), nullptr, 16)));
  }
  return names;
}

MachoImage words_image(uint32_t addr, const std::vector<uint32_t>& words, uint32_t margin) {
  std::vector<uint8_t> bytes(margin, 0);
  auto code = word_bytes(words);
  bytes.insert(bytes.end(), code.begin(), code.end());
  bytes.resize(bytes.size() + margin, 0);
  // With addr 0x1000, a margin of 0x100 and four words, the segment starts at 0xf00 and holds
  // 0x210 bytes, while __text is 0x1000 to 0x1010. addr must be at least margin, or the unsigned
  // subtraction wraps.
  return code_image(addr - margin, std::move(bytes), addr, uint32_t(code.size()));
}

TranslatorContext context_for(const MachoImage& image, std::map<uint32_t, bool> function_starts) {
  // The three empty members are the stub imports, the switch tables and the Thumb mov-pc tables.
  return TranslatorContext{image, std::move(function_starts), {}, {}, {}, text_segment_end(image)};
}

std::vector<uint32_t> assemble_arm(const std::string& source) {
  char path[] = "/tmp/zuk-recomp-asm-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  {
    // The inner block closes the stream, and so flushes it, before the tool opens the file by
    // name.
    std::ofstream out(path);
    std::string text = source;
    for (char& ch : text) {
      if (ch == ';') ch = '\n';
    }
    out << text << "\n";
  }
  ToolRun run = run_tool(ZUK_LLVM_MC, "-triple=armv7-apple-ios -mcpu=cortex-a8 --show-encoding", path);
  // Removed before the status check, so a failed run leaves no file behind either.
  std::remove(path);
  if (run.status != 0) return {};
  std::vector<uint32_t> words;
  // Only encodings of four plain hex bytes match; others are skipped, so the list can be shorter
  // than the source. The bytes come lowest first: [0x01,0x00,0xa0,0xe3] becomes 0xe3a00001.
  static const std::regex encoding(R"(encoding: \[0x([0-9a-f]{2}),0x([0-9a-f]{2}),0x([0-9a-f]{2}),0x([0-9a-f]{2})\])");
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), encoding), end; it != end; ++it) {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t(std::stoul((*it)[i + 1].str(), nullptr, 16)) << (8 * i);
    words.push_back(w);
  }
  return words;
}

namespace {

std::string declarations(const std::map<uint32_t, bool>& declared) {
  std::string text;
  for (const auto& [addr, thumb] : declared) text += fmt::format("void {}(Cpu *c);\n", function_name(addr));
  return text;
}

constexpr const char* GENERATED_HEADER =
    "/* GENERATED from the user's own .ipa (and libraries). Do not commit or share. */\n#include \"rc_cpu.h\"\n";

}  // namespace

std::string generated_code_file(const std::map<uint32_t, std::string>& texts,
                                const std::map<uint32_t, bool>& declared) {
  std::string text = GENERATED_HEADER;
  text += "#pragma warning(disable: 4102 4189 4101)\n";
  text += declarations(declared);
  for (const auto& [addr, body] : texts) text += body;
  return text;
}

std::string generated_table_file(const std::map<uint32_t, std::string>& texts,
                                 const std::map<uint32_t, bool>& declared) {
  std::string text = GENERATED_HEADER;
  text += "typedef struct RcEntry { uint32_t addr; RcFn fn; } RcEntry;\n";
  text += declarations(declared);
  for (const auto& [addr, thumb] : declared) {
    if (!texts.contains(addr))
      text += fmt::format("void {}(Cpu *c) {{ rc_miss(c, 0x{:x}u); }}\n", function_name(addr), addr);
  }
  text += "const RcEntry rc_table[] = {\n";
  for (const auto& [addr, body] : texts) text += fmt::format("  {{0x{:x}u, {}}},\n", addr, function_name(addr));
  // C before C23 has no empty initialiser list, so an empty table gets a filler row that
  // rc_table_len, still 0, does not count.
  if (texts.empty()) text += "  {0, 0},\n";
  text += fmt::format("}};\nconst uint32_t rc_table_len = {};\n", texts.size());
  return text;
}

std::string disassemble_arm(const std::vector<uint32_t>& words, uint32_t addr) {
  csh handle;
  std::string text;
  bool open = cs_open(CS_ARCH_ARM, CS_MODE_ARM, &handle) == CS_ERR_OK;
  for (size_t i = 0; i < words.size(); ++i) {
    // Each word is decoded on its own, so one that capstone rejects costs only its own listing.
    auto bytes = word_bytes({words[i]});
    std::string listing = "(no disassembly)";
    cs_insn* insn = nullptr;
    if (open && cs_disasm(handle, bytes.data(), 4, addr + 4 * i, 1, &insn) == 1) {
      listing = fmt::format("{} {}", insn->mnemonic, insn->op_str);
      cs_free(insn, 1);
    }
    text += fmt::format("  {:#x}: {:08x}  {}\n", addr + 4 * i, words[i], listing);
  }
  if (open) cs_close(&handle);
  return text;
}

std::string disassemble_thumb(const std::vector<uint32_t>& words, uint32_t addr) {
  csh handle;
  if (cs_open(CS_ARCH_ARM, CS_MODE_THUMB, &handle) != CS_ERR_OK) return "  (no disassembly)\n";
  auto bytes = word_bytes(words);
  std::string text;
  size_t at = 0;
  while (at < bytes.size()) {
    cs_insn* insn = nullptr;
    uint32_t here = addr + uint32_t(at);
    if (cs_disasm(handle, bytes.data() + at, bytes.size() - at, here, 1, &insn) == 1) {
      std::string hex;
      // Thumb code is read by halfword, so the two bytes of each are swapped: 00 f0 01 f8 prints
      // as f000f801.
      for (uint16_t k = 0; k < insn->size; k += 2) hex += fmt::format("{:02x}{:02x}", insn->bytes[k + 1], insn->bytes[k]);
      text += fmt::format("  {:#x}: {:<9} {} {}\n", here, hex, insn->mnemonic, insn->op_str);
      at += insn->size;
      cs_free(insn, 1);
    } else {
      text += fmt::format("  {:#x}: {:02x}{:02x}      (no disassembly)\n", here, bytes[at + 1], bytes[at]);
      // Instructions are two or four bytes long, so decoding picks up again at the next halfword.
      at += 2;
    }
  }
  cs_close(&handle);
  return text;
}

}  // namespace zuk::test
