#pragma once
// The installer manifest that the winget package repository needs for a built setup: how to run it
// silently, which product it installs, for whom, what its exit codes mean, and the file's hash.
#include <string>

#include "package/package_writer.h"

namespace ferry::pack {

// SHA-256 of `bytes`, as 64 upper-case hex digits (the manifest's form).
std::string Sha256Hex(std::string_view bytes);

// The manifest text (YAML, manifest version 1.6.0) for the setup file holding `setupBytes`, built from the
// project variables `variables` (ProductID, Product, Company, CompanyFull, Major, Minor, Build, Bits,
// DisplayName, InstallerUrl). Raises naming what is missing.
std::string WingetInstallerManifest(const TVariableList& variables, std::string_view setupBytes);

// The repository's name for the package: Company.Product without blanks; the manifest file is named after it.
std::wstring WingetPackageIdentifier(const TVariableList& variables);

}  // namespace ferry::pack
