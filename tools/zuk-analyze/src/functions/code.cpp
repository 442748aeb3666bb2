#include "functions/code.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "functions/code_impl.h"

namespace zuk {

namespace {

struct FoundByNames {
  std::string_view text;
  std::string_view name;
};

constexpr std::array<FoundByNames, 7> FOUND_BY_NAMES = {{
    {"symbol", "Symbol"},
    {"objc", "Objc"},
    {"vtable", "Vtable"},
    {"prologue", "Prologue"},
    {"bl_target", "BlTarget"},
    {"blx_target", "BlxTarget"},
    {"code_pointer", "CodePointer"},
}};
static_assert(FOUND_BY_NAMES.size() == size_t(FoundBy::CodePointer) + 1);

constexpr std::array<std::string_view, 8> INDIRECT_KIND_TEXTS = {
    "unknown", "deref", "field", "virtual", "computed", "import", "global", "game_via_slot",
};
static_assert(INDIRECT_KIND_TEXTS.size() == size_t(IndirectKind::GameViaSlot) + 1);

struct FamilyRule {
  std::vector<std::string_view> prefixes;
  std::string_view label;
};

const std::vector<FamilyRule>& family_rules() {
  static const std::vector<FamilyRule> rules = {
      {{"QB_PnlWdgt_"}, "gm_hud"},
      {{"QB_"}, "gm_match"},
      {{"Quorl_", "IQuorl_"}, "app"},
      {{"Drux_"}, "drux"},
      {{"FRM_", "SFRM_", "dlgseq::", "PGE_", "KVIN_"}, "menus"},
      {{"lnk::", "mpsvc::"}, "network"},
      {{"vke::"}, "engine"},
      {{"qrz"}, "engine3d"},
      {{"HXB_", "PW_", "DLS_", "OQT_", "pw::"}, "system"},
      {{"std::", "__gnu_cxx::", "__cxxabiv1::", "__cxa_", "__gxx_", "operator new", "operator delete", "typeinfo",
        "vtable for", "__static_initialization", "__GLOBAL__", "__tcf_"},
       "lib:c++"},
      {{"SSL",     "ssl",   "EVP_",    "BN_",   "RSA_",    "DSA_",      "DH_",  "EC_",   "ECDSA_", "ECDH_",
        "X509",    "x509",  "PEM_",    "ASN1_", "asn1",    "d2i_",      "i2d_", "BIO_",  "ERR_",   "CRYPTO_",
        "OBJ_",    "RAND_", "SHA",     "MD5",   "MD4",     "HMAC",      "AES_", "DES_",  "RC4",    "BF_",
        "CAST_",   "PKCS",  "OPENSSL", "CONF_", "ENGINE_", "UI_",       "lh_",  "sk_",   "COMP_",  "X9_",
        "v2i_",    "i2v_",  "i2s_",    "s2i_",  "NCONF_",  "OCSP_",     "TS_",  "CMS_",  "EVP",    "NETSCAPE_",
        "BUF_",    "OBJ",   "dtls1",   "tls1",  "ssl3"},
       "lib:openssl"},
      {{"inflate", "deflate", "crc32", "adler32", "zlib", "zError", "zcalloc", "zcfree", "_tr_", "unz", "zip"},
       "lib:zlib"},
  };
  return rules;
}

}  // namespace

std::string_view found_by_text(FoundBy found_by) { return FOUND_BY_NAMES[size_t(found_by)].text; }
std::string_view found_by_name(FoundBy found_by) { return FOUND_BY_NAMES[size_t(found_by)].name; }
std::string_view indirect_kind_text(IndirectKind kind) { return INDIRECT_KIND_TEXTS[size_t(kind)]; }

bool add_function_start(FunctionMap& map, uint32_t address, bool thumb, FoundBy found_by,
                        std::optional<std::string> name) {
  auto [it, inserted] = map.try_emplace(address);
  FunctionEntry& entry = it->second;
  if (inserted || found_by == FoundBy::Symbol) entry.thumb = thumb;
  if (name && !entry.name) entry.name = std::move(name);
  if (std::find(entry.sources.begin(), entry.sources.end(), found_by) == entry.sources.end()) {
    entry.sources.push_back(found_by);
  }
  return inserted;
}

std::vector<ScanRange> collect_scan_ranges(const FunctionMap& map, uint32_t text_end) {
  std::vector<ScanRange> ranges;
  ranges.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) {
    auto next = std::next(it);
    ranges.push_back({it->first, next == map.end() ? text_end : next->first, it->second.thumb});
  }
  return ranges;
}

std::optional<size_t> find_range(const std::vector<ScanRange>& ranges, uint32_t address) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](uint32_t a, const ScanRange& range) { return a < range.start; });
  if (it == ranges.begin()) return std::nullopt;
  --it;
  if (address >= it->end) return std::nullopt;
  return size_t(it - ranges.begin());
}

bool ends_function_before(const MachoImage& image, uint32_t address, bool thumb) {
  GuestReader reader(image);
  if (thumb) {
    auto h = reader.u16(address - 2);
    if (!h) return false;
    return *h == 0x46C0 || *h == 0xBF00 || (*h & 0xFF87) == 0x4700 || (*h & 0xFF00) == 0xBD00 ||
           (*h & 0xF800) == 0xE000;
  }
  auto w = reader.u32(address - 4);
  if (!w) return false;
  return *w == 0xE12FFF1E || *w == 0 || (*w & 0xFFFF8000) == 0xE8BD8000 || (*w & 0xFF000000) == 0xEA000000;
}

std::optional<std::string> demangle_name(std::string_view name) {
  if (name.starts_with('_')) name.remove_prefix(1);
  if (name.size() <= 1 || !name.starts_with("_Z")) return std::nullopt;
  std::string mangled(name);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                   &std::free);
  if (status != 0 || !text) return std::nullopt;
  return std::string(text.get());
}

std::string classify_code_family(const std::optional<std::string>& name) {
  if (!name) return "unnamed";
  std::string_view full = *name;
  std::string_view bare = full.starts_with('_') ? full.substr(1) : full;
  if (full.starts_with("-[") || full.starts_with("+[")) {
    return full.find("Movie") != std::string_view::npos ? "drop:objc" : "objc_app";
  }
  for (const auto& rule : family_rules()) {
    for (auto prefix : rule.prefixes) {
      if (full.starts_with(prefix) || bare.starts_with(prefix)) return std::string(rule.label);
    }
  }
  return "other";
}

void fill_family_block(std::vector<FunctionRecord>& records, std::string_view family) {
  std::optional<uint32_t> lo;
  std::optional<uint32_t> hi;
  for (const auto& record : records) {
    if (record.subsystem != family) continue;
    if (!lo || record.addr < *lo) lo = record.addr;
    if (!hi || record.addr > *hi) hi = record.addr;
  }
  if (!lo) return;
  for (auto& record : records) {
    if (record.addr >= *lo && record.addr <= *hi && (record.subsystem == "unnamed" || record.subsystem == "other")) {
      record.subsystem = std::string(family);
    }
  }
}

}  // namespace zuk
