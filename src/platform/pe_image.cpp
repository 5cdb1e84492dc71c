/*
 * Reads only enough of a file to return the machine field of its PE header. It reads the 64-byte
 * DOS header, then the signature and machine field at the offset that header names. An open or
 * read failure, or a wrong signature, gives none.
 */
#include "platform/pe_image.h"

#include "foundation/errors.h"
#include "foundation/file_system.h"

namespace ferry::platform {

std::optional<uint16_t> ImageMachine(const std::wstring& APath) {
  std::unique_ptr<ItlFileHandle> in;
  try {
    in = FileSystem().Open(APath, TtlFileDisposition::fdOpenExisting, TtlFileAccess::faRead);
  } catch (const Error&) {
    return std::nullopt;
  }
  auto u16 = [](const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); };
  unsigned char dos[64] = {};
  if (in->Read(dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  // The little-endian offset of the PE header sits at byte 60. Offsets over 16 MiB, or too close
  // to the end of the file to hold the signature and machine field, are rejected before seeking.
  uint32_t peOffset = static_cast<uint32_t>(dos[60] | (dos[61] << 8) | (dos[62] << 16)) | (uint32_t(dos[63]) << 24);
  if (peOffset > (1u << 24) || peOffset + 6 > in->Size()) return std::nullopt;
  unsigned char pe[6] = {};
  in->Seek(peOffset);
  if (in->Read(pe, sizeof pe) != sizeof pe) return std::nullopt;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return std::nullopt;
  return u16(pe + 4);
}

}  // namespace ferry::platform
