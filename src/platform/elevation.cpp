#include "platform/elevation.h"

#include <mutex>
#include <utility>

#include "foundation/errors.h"

namespace ferry::platform {

namespace {
std::mutex g_Lock;
std::shared_ptr<IElevation> g_StandIn;
}  // namespace

IElevation& SystemElevation();

IElevation& Elevation() {
  std::lock_guard guard(g_Lock);
  return g_StandIn ? *g_StandIn : SystemElevation();
}

void SetElevation(std::shared_ptr<IElevation> stand_in) {
  std::lock_guard guard(g_Lock);
  g_StandIn = std::move(stand_in);
}

std::string PackArguments(const std::vector<std::wstring>& arguments) {
  std::string bytes;
  for (const std::wstring& argument : arguments) {
    for (wchar_t c : argument) {
      // A zero inside an argument would end it early on unpacking.
      if (c == 0) throw Error(L"A command-line argument holds a zero character.");
      // Low byte first: L"ab" packs to a,0,b,0 followed by the terminator 0,0.
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
    }
    bytes.append(2, '\0');
  }
  return bytes;
}

std::vector<std::wstring> UnpackArguments(const std::string& bytes) {
  if (bytes.size() % 2 != 0) throw Error(L"The command line handed to the elevated setup is damaged.");
  std::vector<std::wstring> arguments;
  std::wstring current;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    wchar_t c = static_cast<wchar_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    // An empty argument is just a terminator and unpacks as an empty string.
    if (c == 0) arguments.push_back(std::exchange(current, {}));
    else current.push_back(c);
  }
  // Bytes left without a terminator mean the data was cut off.
  if (!current.empty()) throw Error(L"The command line handed to the elevated setup is damaged.");
  return arguments;
}

}  // namespace ferry::platform
