#include <filesystem>

#include "foundation/errors.h"
#include "foundation/process_args.h"
#include "platform/file_version.h"

namespace ferry {

// Version resources are read through the Windows version API only; elsewhere the record says so in `Error`
// and its texts read "n/a", as for a program without a resource.
void TtlFileDesc::Read(const std::wstring& AFileName) {
  *this = TtlFileDesc{};
  const std::wstring name = AFileName.empty() ? ProgramPath() : AFileName;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(name), ec)) throw ferry::Error(L"File not found: " + name);
  Error = L"Version information can't be read on this system";
  Company = Product = Copyright = L"n/a";
}

}  // namespace ferry
