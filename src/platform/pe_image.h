#pragma once
// The machine a program or library file is built for, read from its PE header.
#include <cstdint>
#include <optional>
#include <string>

namespace ferry::platform {

constexpr uint16_t c_MachineI386 = 0x014C;
constexpr uint16_t c_MachineAmd64 = 0x8664;
constexpr uint16_t c_MachineArm64 = 0xAA64;

// The header's machine field; none when the file cannot be read or holds no PE image.
std::optional<uint16_t> ImageMachine(const std::wstring& APath);

}  // namespace ferry::platform
