#pragma once
// The installer manifest that the winget package repository needs for a built setup: how to run it
// silently, which product it installs, for whom, what its exit codes mean, and the file's hash.
#include <string>
#include <string_view>
#include <vector>

#include "package/package_writer.h"

namespace ferry::pack {

// SHA-256 of `bytes`, as 64 upper-case hex digits (the manifest's form).
std::string Sha256Hex(std::string_view bytes);

// One file of a winget manifest set: its name and its YAML text.
struct TManifestFile {
  std::wstring Name;
  std::string Text;
};

// The multi-file manifest set the winget package repository needs for the setup file holding `setupBytes`
// (the version, defaultLocale and installer manifests, in that order), built from the project variables
// `variables`: identity and version (ProductID, Product, Company, CompanyFull, Major, Minor, Build,
// FullVersion, Bits, DisplayName, Title) and the manifest's own (InstallerUrl, WingetManifestVersion,
// WingetPackageIdentifier, WingetLocale, WingetPackageName, WingetPublisher, WingetLicense,
// WingetShortDescription). Optional values that are empty are left out. Raises naming the variable when a
// required one is missing or a value is one the repository's schema refuses.
std::vector<TManifestFile> WingetManifestSet(const TVariableList& variables, std::string_view setupBytes);

// The installer manifest of that set.
std::string WingetInstallerManifest(const TVariableList& variables, std::string_view setupBytes);

// The repository's name for the package: WingetPackageIdentifier, else Company.Product with what the
// repository does not allow in a segment (blanks, dots, ...) left out; the manifest files are named after it.
std::wstring WingetPackageIdentifier(const TVariableList& variables);

}  // namespace ferry::pack
