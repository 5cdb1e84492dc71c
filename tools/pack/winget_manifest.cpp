/*
 * Builds the three winget manifest files of a setup program from the project's variables: the
 * version file, the default locale file and the installer file. Collect reads each value through
 * TManifestVariables, applies fallbacks and defaults, and checks lengths and forms, raising an
 * Error that names the variable. WingetManifestSet then writes each file with TYaml. Its
 * constructor writes the shared header, and Finish adds the closing type and version lines. The
 * installer file carries the SHA-256 of the setup bytes. WingetInstallerManifest returns only the
 * last file of the set, the installer manifest.
 */
#include "tools/pack/winget_manifest.h"

#include <initializer_list>

#include "foundation/errors.h"
#include "foundation/sha256.h"
#include "foundation/text.h"
#include "foundation/variables.h"
#include "operations/install.h"

namespace ferry::pack {

namespace {

// A YAML scalar that no value can break: single-quoted, the quote doubled.
std::string Quoted(const std::wstring& text) {
  // Single quotes are doubled on the UTF-8 bytes, so O'Brien becomes 'O''Brien'. Bytes of
  // multi-byte characters never equal the quote byte.
  std::string out = "'";
  for (char c : ToUtf8(text)) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  // Hashes the whole view in one Update and turns the digest into its hex text.
  TSha256 hash;
  hash.Update(bytes.data(), bytes.size());
  return ToUtf8(DigestToHex(hash.Final()));
}

namespace {

class TManifestVariables {
 public:
  // The list is copied into a variable store so that DisplayVersionOf can read it through Store.
  explicit TManifestVariables(const TVariableList& list) {
    for (const auto& [name, value] : list) FStore.SetValue(name, Variant(value));
  }
  // A missing name gives an empty value. Values are trimmed, so a value of only blanks counts as
  // not set.
  std::wstring Get(const wchar_t* name) { return Trim(FStore.GetValueDef(name, Variant(L"")).ToString()); }
  // The first of `names` that is not empty.
  std::wstring First(std::initializer_list<const wchar_t*> names) {
    // Tried in the given order: with Title empty and DisplayName "App", the result is "App".
    for (const wchar_t* name : names)
      if (std::wstring value = Get(name); !value.empty()) return value;
    return L"";
  }
  std::wstring Required(const wchar_t* name, const wchar_t* why) {
    std::wstring value = Get(name);
    if (value.empty()) throw Error(Format(L"The winget manifest needs the variable \"%s\": %s", {name, why}));
    return value;
  }
  ItlVariables& Store() { return FStore; }

 private:
  TtlVariables FStore;
};

bool Forbidden(wchar_t c, const wchar_t* also) {
  // Refuses control characters, DEL and the characters a Windows path cannot hold, plus any
  // character in `also`.
  return c < 32 || c == 127 || std::wstring(L"\\/:*?\"<>|").find(c) != std::wstring::npos ||
         std::wstring(also).find(c) != std::wstring::npos;
}

// One segment of a package identifier: no blanks, dots or characters a path can't hold, at most 32.
std::wstring Segment(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c > 32 && !Forbidden(c, L".")) out += c;
  return out.substr(0, 32);
}

// The checks of the repository's schema, made here so that a refused value stops the build and names
// the variable it came from.
void CheckLength(const wchar_t* what, const std::wstring& value, size_t least, size_t most) {
  if (value.size() < least || value.size() > most)
    throw Error(Format(L"The winget manifest's %s must be %d to %d characters long: \"%s\"",
                       {what, static_cast<int64_t>(least), static_cast<int64_t>(most), value}));
}

void CheckIdentifier(const std::wstring& id) {
  std::vector<std::wstring> segments = Split(id, L".");
  // A valid identifier has 2 to 8 segments and at most 128 characters in all; each segment must be
  // non-empty, at most 32 long, and free of blanks, including the no-break space.
  bool good = segments.size() >= 2 && segments.size() <= 8 && id.size() <= 128;
  for (const std::wstring& segment : segments) {
    good = good && !segment.empty() && segment.size() <= 32;
    for (wchar_t c : segment) good = good && !Forbidden(c, L" \t\r\n\u00A0");
  }
  if (!good)
    throw Error(Format(L"The winget package identifier \"%s\" (variable WingetPackageIdentifier, or Company.Product) "
                       L"is not two to eight dot-separated parts of 1 to 32 characters without blanks or any of "
                       L"\\ / : * ? \" < > |.",
                       {id}));
}

void CheckLocale(const std::wstring& locale) {
  // A language (2-3 letters, or i-/x- forms) and further parts of 1-8 letters, as the schema's pattern.
  auto letters = [](const std::wstring& t, size_t least, size_t most) {
    if (t.size() < least || t.size() > most) return false;
    for (wchar_t c : t)
      if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) return false;
    return true;
  };
  std::vector<std::wstring> parts = Split(locale, L"-");
  // A locale may be at most 20 characters long.
  bool good = locale.size() <= 20 && !parts.empty();
  size_t rest = 1;
  // The i- and x- forms take a second part of letters, up to 8 for x and up to 64 for i.
  if (good && (SameText(parts[0], L"i") || SameText(parts[0], L"x")) && parts.size() >= 2) {
    good = letters(parts[1], 1, SameText(parts[0], L"x") ? 8 : 64);
    rest = 2;
  } else if (good) {
    // "en-US" passes: "en" has two letters and "US" one to eight. Digits are never accepted, so
    // "es-419" is refused.
    good = letters(parts[0], 2, 3);
  }
  for (size_t i = rest; good && i < parts.size(); ++i) good = letters(parts[i], 1, 8);
  if (!good) throw Error(Format(L"The variable WingetLocale is not a locale such as en-US: \"%s\"", {locale}));
}

bool IsUrl(const std::wstring& url) {
  std::wstring lower = LowerCase(url);
  return (lower.rfind(L"https://", 0) == 0 || lower.rfind(L"http://", 0) == 0) && url.size() <= 2048 &&
         url.find_first_of(L" \t\r\n") == std::wstring::npos && url.size() > lower.find(L"://") + 3;
}

// What the set needs, read and checked once.
struct TManifestData {
  std::wstring Id, Version, DisplayVersion, ManifestVersion, Locale, PackageName, Publisher, License, Description;
  std::wstring Url, ProductCode, Architecture, DisplayName, SupportUrl, PublisherUrl, Copyright;
};

TManifestData Collect(const TVariableList& variables) {
  TManifestVariables vars(variables);
  TManifestData d;
  d.Url = vars.Required(L"InstallerUrl", L"the address the setup is downloaded from (-D InstallerUrl=https://...).");
  if (!IsUrl(d.Url))
    throw Error(Format(L"The variable InstallerUrl is not an http or https address without blanks: \"%s\"", {d.Url}));
  d.ManifestVersion = vars.Get(L"WingetManifestVersion");
  // Only the two manifest versions that are written are accepted; 1.6.0 is the default.
  if (d.ManifestVersion.empty()) d.ManifestVersion = L"1.6.0";
  if (d.ManifestVersion != L"1.6.0" && d.ManifestVersion != L"1.10.0")
    throw Error(Format(L"The variable WingetManifestVersion names a manifest version ferry-pack does not write "
                       L"(1.6.0 or 1.10.0): \"%s\"",
                       {d.ManifestVersion}));
  // Builds its own view of the same list, so the identifier follows the same rules when called
  // alone.
  d.Id = WingetPackageIdentifier(variables);
  // The parts are joined with dots: Major 2, Minor 1 and Build 7 give "2.1.7".
  d.Version = vars.Get(L"Major") + L"." + vars.Get(L"Minor") + L"." + vars.Get(L"Build");
  for (wchar_t c : d.Version)
    if (Forbidden(c, L""))
      throw Error(
          Format(L"The package version \"%s\" (Major.Minor.Build) holds a character winget refuses.", {d.Version}));
  d.DisplayVersion = DisplayVersionOf(vars.Store());
  CheckLength(L"DisplayVersion (FullVersion)", d.DisplayVersion, 1, 128);
  d.ProductCode = vars.Required(L"ProductID", L"the product code.");
  // Any Bits value other than x64 (in any case) gives x86.
  d.Architecture = SameText(vars.Get(L"Bits"), L"x64") ? L"x64" : L"x86";
  d.Locale = vars.First({L"WingetLocale"});
  if (d.Locale.empty()) d.Locale = L"en-US";
  CheckLocale(d.Locale);
  d.PackageName = vars.First({L"WingetPackageName", L"Title", L"DisplayName", L"Product"});
  CheckLength(L"PackageName (WingetPackageName, Title, DisplayName or Product)", d.PackageName, 2, 256);
  d.Publisher = vars.First({L"WingetPublisher", L"CompanyFull", L"Company"});
  if (d.Publisher.empty())
    throw Error(L"The winget manifest needs a publisher: set WingetPublisher, CompanyFull or Company.");
  CheckLength(L"Publisher (WingetPublisher, CompanyFull or Company)", d.Publisher, 2, 256);
  d.License = vars.First({L"WingetLicense"});
  if (d.License.empty()) d.License = L"Proprietary";
  CheckLength(L"License (WingetLicense)", d.License, 3, 512);
  d.Description = vars.First({L"WingetShortDescription"});
  // Falls back to the package name and the publisher, e.g. "Editor by Acme".
  if (d.Description.empty()) d.Description = d.PackageName + L" by " + d.Publisher;
  CheckLength(L"ShortDescription (WingetShortDescription)", d.Description, 3, 256);
  d.DisplayName = vars.Get(L"DisplayName");
  if (!d.DisplayName.empty()) CheckLength(L"DisplayName", d.DisplayName, 1, 256);
  // Optional: written only when they are addresses the schema takes.
  if (std::wstring link = vars.Get(L"SupportLink"); IsUrl(link)) d.SupportUrl = link;
  if (std::wstring site = vars.Get(L"CompanySite"); IsUrl(site)) d.PublisherUrl = site;
  d.Copyright = vars.Get(L"Copyright");
  if (!d.Copyright.empty()) CheckLength(L"Copyright", d.Copyright, 3, 512);
  return d;
}

class TYaml {
 public:
  // Writes the comment header, the schema line built from the manifest type and version, and the
  // identifier and version. Finish must come last, since it appends ManifestType and
  // ManifestVersion and returns the text.
  TYaml(const std::wstring& type, const TManifestData& d) : FType(type), FVersion(ToUtf8(d.ManifestVersion)) {
    Line("# Created by ferry-pack.");
    Line("# yaml-language-server: $schema=https://aka.ms/winget-manifest." + ToUtf8(type) + "." + FVersion +
         ".schema.json");
    Line("");
    Line("PackageIdentifier: " + Quoted(d.Id));
    Line("PackageVersion: " + Quoted(d.Version));
  }
  void Line(const std::string& text) { FText += text + "\n"; }
  // An optional field: left out when empty.
  void Field(const std::string& indent, const char* name, const std::wstring& value) {
    // Values always go through Quoted, so any text is a safe YAML scalar.
    if (!value.empty()) Line(indent + name + ": " + Quoted(value));
  }
  std::string Finish() {
    Line("ManifestType: " + ToUtf8(FType));
    Line("ManifestVersion: " + FVersion);
    return FText;
  }

 private:
  std::wstring FType;
  std::string FVersion;
  std::string FText;
};

}  // namespace

std::wstring WingetPackageIdentifier(const TVariableList& variables) {
  TManifestVariables vars(variables);
  // Given by the packager, it is taken as it is: a wrong one is an error, not something to mend.
  std::wstring id = vars.Get(L"WingetPackageIdentifier");
  if (id.empty()) {
    // Both parts are cleaned by Segment: Company "Acme Inc." and Product "Tool" give
    // "AcmeInc.Tool".
    std::wstring company = Segment(vars.Get(L"Company")), product = Segment(vars.Get(L"Product"));
    if (company.empty() || product.empty())
      throw Error(L"The winget manifest needs the variables \"Company\" and \"Product\": the package is named "
                  L"Company.Product.");
    id = company + L"." + product;
  }
  // Both a given identifier and a built one pass the same check.
  CheckIdentifier(id);
  return id;
}

std::vector<TManifestFile> WingetManifestSet(const TVariableList& variables, std::string_view setupBytes) {
  // Every check runs here, before any file is built, so a refused value stops the set as a whole.
  TManifestData d = Collect(variables);
  std::vector<TManifestFile> set;

  TYaml version(L"version", d);
  version.Line("DefaultLocale: " + ToUtf8(d.Locale));
  set.push_back({d.Id + L".yaml", version.Finish()});

  TYaml locale(L"defaultLocale", d);
  locale.Line("PackageLocale: " + ToUtf8(d.Locale));
  locale.Field("", "Publisher", d.Publisher);
  locale.Field("", "PublisherUrl", d.PublisherUrl);
  locale.Field("", "PublisherSupportUrl", d.SupportUrl);
  locale.Field("", "PackageName", d.PackageName);
  locale.Field("", "License", d.License);
  locale.Field("", "Copyright", d.Copyright);
  locale.Field("", "ShortDescription", d.Description);
  set.push_back({d.Id + L".locale." + d.Locale + L".yaml", locale.Finish()});

  // Read again for InstallScopes and CompanyFull, which TManifestData does not hold.
  TManifestVariables vars(variables);
  // A package for all users registers in HKEY_LOCAL_MACHINE and needs administrator rights; one for the
  // current user needs none. A package for both is listed once per scope, each with the switch that
  // chooses it, so that winget's --scope finds the one asked for.
  const std::wstring scopes = vars.Get(L"InstallScopes");
  // Matched in any case. Any other value, an empty one included, means machine scope with
  // elevation.
  const bool both = SameText(scopes, L"Both"), userOnly = SameText(scopes, L"User");
  TYaml y(L"installer", d);
  y.Line("InstallerType: exe");
  if (userOnly) {
    y.Line("Scope: user");
  } else if (!both) {
    y.Line("Scope: machine");
    y.Line("ElevationRequirement: elevationRequired");
  }
  y.Line("InstallModes:");
  y.Line("- interactive");
  y.Line("- silent");
  y.Line("- silentWithProgress");
  y.Line("InstallerSwitches:");
  // -RebootExitCode: a run that needs a reboot to finish says so with 3010 instead of 0.
  y.Line("  Silent: /SilentInstall -RebootExitCode");
  y.Line("  SilentWithProgress: /SilentInstall -RebootExitCode");
  // Single-quoted in YAML so that the switch keeps its double quotes around the path winget
  // substitutes.
  y.Line("  InstallLocation: '\"-InstallPath=<INSTALLPATH>\"'");
  y.Line("  Log: '\"-Log=<LOGPATH>\"'");
  y.Line("ExpectedReturnCodes:");
  y.Line("- InstallerReturnCode: 1");
  y.Line("  ReturnResponse: custom  # a fatal error, or a bad value on the command line");
  y.Line("- InstallerReturnCode: 2");
  y.Line("  ReturnResponse: custom  # an error: the installation was rolled back, or the machine lacks a requirement");
  y.Line("- InstallerReturnCode: 3");
  y.Line("  ReturnResponse: custom  # the run log could not be created");
  y.Line("- InstallerReturnCode: 4");
  y.Line("  ReturnResponse: custom  # the package is password-protected: no password, or a wrong one");
  y.Line("- InstallerReturnCode: 1602");
  y.Line("  ReturnResponse: cancelledByUser");
  y.Line("- InstallerReturnCode: 3010");
  y.Line("  ReturnResponse: rebootRequiredToFinish");
  y.Line("UpgradeBehavior: install");
  y.Field("", "ProductCode", d.ProductCode);
  y.Line("AppsAndFeaturesEntries:");
  y.Line("- DisplayVersion: " + Quoted(d.DisplayVersion));
  y.Field("  ", "DisplayName", d.DisplayName);
  // The entry's Publisher is CompanyFull as the setup writes it; left out when the setup writes none.
  y.Field("  ", "Publisher", vars.Get(L"CompanyFull"));
  y.Field("  ", "ProductCode", d.ProductCode);
  y.Line("Installers:");
  // A null argument leaves its line out. The hash is computed anew on each call, over the same
  // bytes.
  auto installer = [&](const char* scope, const char* elevation, const char* scopeSwitch) {
    y.Line("- Architecture: " + ToUtf8(d.Architecture));
    if (scope) y.Line(std::string("  Scope: ") + scope);
    if (elevation) y.Line(std::string("  ElevationRequirement: ") + elevation);
    y.Line("  InstallerUrl: " + Quoted(d.Url));
    y.Line("  InstallerSha256: " + Sha256Hex(setupBytes));
    if (scopeSwitch) {
      y.Line("  InstallerSwitches:");
      y.Line(std::string("    Custom: ") + scopeSwitch);
    }
  };
  // With both scopes, there is one entry per scope and the top-level Scope line is left out.
  if (both) {
    installer("user", nullptr, "/CurrentUser");
    installer("machine", "elevationRequired", "/AllUsers");
  } else {
    installer(nullptr, nullptr, nullptr);
  }
  // Pushed last, which WingetInstallerManifest depends on when it takes back().
  set.push_back({d.Id + L".installer.yaml", y.Finish()});
  return set;
}

std::string WingetInstallerManifest(const TVariableList& variables, std::string_view setupBytes) {
  return WingetManifestSet(variables, setupBytes).back().Text;
}

}  // namespace ferry::pack
