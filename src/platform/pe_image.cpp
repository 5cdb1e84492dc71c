#include "platform/pe_image.h"

#include <filesystem>
#include <fstream>

namespace ferry::platform {

std::optional<uint16_t> ImageMachine(const std::wstring& APath) {
  std::ifstream in(std::filesystem::path(APath), std::ios::binary);
  if (!in) return std::nullopt;
  auto u16 = [](const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); };
  unsigned char dos[64] = {};
  if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  uint32_t peOffset = static_cast<uint32_t>(dos[60] | (dos[61] << 8) | (dos[62] << 16)) | (uint32_t(dos[63]) << 24);
  if (peOffset > (1u << 24)) return std::nullopt;
  unsigned char pe[6] = {};
  if (!in.seekg(peOffset) || !in.read(reinterpret_cast<char*>(pe), sizeof pe)) return std::nullopt;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return std::nullopt;
  return u16(pe + 4);
}

}  // namespace ferry::platform
