#include "tools/pack/winget_manifest.h"

#include <array>
#include <cstdint>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/variables.h"

namespace ferry::pack {

namespace {

constexpr std::array<uint32_t, 64> c_Rounds = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(std::array<uint32_t, 8>& h, const unsigned char* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (uint32_t(block[4 * i]) << 24) | (uint32_t(block[4 * i + 1]) << 16) | (uint32_t(block[4 * i + 2]) << 8) |
           uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = k + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + c_Rounds[i] + w[i];
    uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    k = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
  }
  h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// A YAML scalar that no value can break: single-quoted, the quote doubled.
std::string Quoted(const std::wstring& text) {
  std::string out = "'";
  for (char c : ToUtf8(text)) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  std::array<uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  size_t whole = bytes.size() / 64 * 64;
  for (size_t p = 0; p < whole; p += 64) Compress(h, reinterpret_cast<const unsigned char*>(bytes.data() + p));
  unsigned char tail[128] = {};
  size_t rest = bytes.size() - whole;
  for (size_t i = 0; i < rest; ++i) tail[i] = static_cast<unsigned char>(bytes[whole + i]);
  tail[rest] = 0x80;
  size_t tailSize = rest + 9 <= 64 ? 64 : 128;
  uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  Compress(h, tail);
  if (tailSize == 128) Compress(h, tail + 64);
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (uint32_t word : h)
    for (int shift = 28; shift >= 0; shift -= 4) hex += digits[(word >> shift) & 15];
  return hex;
}

namespace {

class TManifestVariables {
 public:
  explicit TManifestVariables(const TVariableList& list) {
    for (const auto& [name, value] : list) FStore.SetValue(name, Variant(value));
  }
  std::wstring Get(const wchar_t* name) { return Trim(FStore.GetValueDef(name, Variant(L"")).ToString()); }
  std::wstring Required(const wchar_t* name, const wchar_t* why) {
    std::wstring value = Get(name);
    if (value.empty()) throw Error(Format(L"The winget manifest needs the variable \"%s\": %s", {name, why}));
    return value;
  }

 private:
  TtlVariables FStore;
};

// One segment of a package identifier: no blanks, dots or characters a path can't hold, at most 32.
std::wstring Segment(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c > 32 && std::wstring(L".\\/:*?\"<>|").find(c) == std::wstring::npos) out += c;
  return out.substr(0, 32);
}

}  // namespace

std::wstring WingetPackageIdentifier(const TVariableList& variables) {
  TManifestVariables vars(variables);
  std::wstring company = Segment(vars.Get(L"Company")), product = Segment(vars.Get(L"Product"));
  if (company.empty() || product.empty())
    throw Error(L"The winget manifest needs the variables \"Company\" and \"Product\": the package is named Company.Product.");
  return company + L"." + product;
}

std::string WingetInstallerManifest(const TVariableList& variables, std::string_view setupBytes) {
  TManifestVariables vars(variables);
  std::wstring url = vars.Required(L"InstallerUrl", L"the address the setup is downloaded from (-D InstallerUrl=https://...).");
  std::wstring version = vars.Get(L"Major") + L"." + vars.Get(L"Minor") + L"." + vars.Get(L"Build");
  std::wstring architecture = SameText(vars.Get(L"Bits"), L"x64") ? L"x64" : L"x86";
  std::wstring productCode = vars.Required(L"ProductID", L"the product code.");
  std::string y;
  auto line = [&](const std::string& text) { y += text + "\n"; };
  line("# Installer manifest of " + ToUtf8(vars.Get(L"Product")) + ", written by ferry-pack.");
  line("PackageIdentifier: " + Quoted(WingetPackageIdentifier(variables)));
  line("PackageVersion: " + Quoted(version));
  line("InstallerType: exe");
  // The setup registers in HKEY_LOCAL_MACHINE and installs for every user.
  line("Scope: machine");
  line("InstallModes:");
  line("- interactive");
  line("- silent");
  line("InstallerSwitches:");
  line("  Silent: /SilentInstall");
  line("  SilentWithProgress: /SilentInstall");
  line("  InstallLocation: '\"-InstallPath=<INSTALLPATH>\"'");
  line("  Log: '\"-Log=<LOGPATH>\"'");
  line("ExpectedReturnCodes:");
  line("- InstallerReturnCode: 3");
  line("  ReturnResponse: custom  # the run log could not be created");
  line("- InstallerReturnCode: 4");
  line("  ReturnResponse: custom  # the package is password-protected: no password, or a wrong one");
  line("UpgradeBehavior: install");
  line("ProductCode: " + Quoted(productCode));
  line("AppsAndFeaturesEntries:");
  line("- DisplayName: " + Quoted(vars.Get(L"DisplayName")));
  line("  Publisher: " + Quoted(vars.Get(L"CompanyFull")));
  line("  DisplayVersion: " + Quoted(vars.Get(L"FullVersion").empty() ? version : vars.Get(L"FullVersion")));
  line("  ProductCode: " + Quoted(productCode));
  line("Installers:");
  line("- Architecture: " + ToUtf8(architecture));
  line("  InstallerUrl: " + Quoted(url));
  line("  InstallerSha256: " + Sha256Hex(setupBytes));
  line("ManifestType: installer");
  line("ManifestVersion: 1.6.0");
  return y;
}

}  // namespace ferry::pack
