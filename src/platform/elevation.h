#pragma once
// Administrator rights on demand: whether this process has them, and the same program started again
// with them (the system's consent prompt), its command line handed over through a pipe that only
// administrators and the system can open, so that no secret appears on a command line anyone can read.
// Plain C++; the system's side is in elevation_win.cpp, and tests put a stand-in in its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ferry::platform {

// The switch that tells the elevated copy where its command line waits: `-ElevatedFrom=<pipe>`.
constexpr wchar_t c_ElevatedFromSwitch[] = L"ElevatedFrom";

class IElevation {
 public:
  virtual ~IElevation() = default;
  // Whether the process runs with administrator rights (an elevated token, or no split token at all).
  virtual bool IsElevated() = 0;
  // Starts `program` elevated, hands it `arguments` and waits for it: its exit code, or nothing when
  // the user refused the consent prompt. Raises when the program cannot be started otherwise.
  virtual std::optional<uint32_t> RunElevated(const std::wstring& program, const std::vector<std::wstring>& arguments) = 0;
  // In the elevated copy: the arguments waiting in `pipe`. Raises when the pipe cannot be read.
  virtual std::vector<std::wstring> ReceiveArguments(const std::wstring& pipe) = 0;
};

// The system's elevation; a stand-in set for tests replaces it until it is reset with nullptr.
IElevation& Elevation();
void SetElevation(std::shared_ptr<IElevation> stand_in);

// The arguments as the pipe carries them (each ended by a zero character), and back.
std::string PackArguments(const std::vector<std::wstring>& arguments);
std::vector<std::wstring> UnpackArguments(const std::string& bytes);

}  // namespace ferry::platform
