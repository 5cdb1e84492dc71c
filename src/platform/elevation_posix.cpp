/*
 * Provides the non-Windows elevation, which never elevates: the process counts as elevated and the
 * two other calls raise.
 */
#include "foundation/errors.h"
#include "platform/elevation.h"

namespace ferry::platform {

namespace {

// The native tools never elevate.
class TNoElevation : public IElevation {
 public:
  bool IsElevated() override { return true; }
  std::optional<uint32_t> RunElevated(const std::wstring&, const std::vector<std::wstring>&) override {
    throw Error(L"Elevation exists only on Windows.");
  }
  std::vector<std::wstring> ReceiveArguments(const std::wstring&) override {
    throw Error(L"Elevation exists only on Windows.");
  }
};

}  // namespace

IElevation& SystemElevation() {
  // One instance serves the whole process and is made on first use.
  static TNoElevation none;
  return none;
}

}  // namespace ferry::platform
