#pragma once
// The installation package appended to the setup program, as the builder writes it and the setup
// program reads it. Both sides take every offset and constant from here.
//
//   setup file:  [ program image ]                                 its sections' file data (PE)
//                [ signature: c_DataMarker twice, 76 ASCII bytes ]   first occurrence behind the image
//                (earlier builders padded the image with zeros up to InitialPos: found by the same search)
//   package (offsets from the first byte after the signature; integers little-endian):
//      0  Int32   reserved, written as 0, ignored when read
//      4  Int64   unpacked size of block A
//     12  block A                  project header data, never encrypted
//      .  Byte    protected flag   non-zero: every following block is encrypted
//      .  Int64   unpacked size of block B
//      .  block B                  project data
//      .  Int64   total unpacked size of the main install script
//      .  script blocks            until their unpacked sizes add up to the total
//   [ code-signature certificate table, outside the package ]
//
//   block:  Int64 U (unpacked size) | Int64 P (stored size) | P stored bytes
//           stored bytes = frame, or RC4(frame) under the setup password when protected (not block A)
//   frame:  property byte | LZMA2 chunk stream ending in the end marker 0x00 | XXH32 (LE) when flagged
//           property bits 0-5: LZMA2 dictionary-size code (0..40); bit 6: the unpacked data went through
//           the x86 branch converter (BCJ) before LZMA2, undone after decoding; bit 7: checksum of the
//           unpacked data follows (seed 0). The frame decodes to exactly U bytes.
//
//   block A, unpacked: variable set (Int32 count, then per variable the lower-case name and the text as
//           Int32-counted UTF-16 strings) | resources: (counted UTF-16 name, Int32-counted bytes)*,
//           ending at the end of the block or at an empty name
//   block B, unpacked: variable set | six Int32-counted scenario streams (stages, global configuration,
//           configuration, uninstall stages, uninstall, post-uninstall) | counted UTF-16 help text |
//           Int32-counted start-up scenario
#include <cstddef>
#include <cstdint>

namespace ferry {

// The 38 characters of the package signature; the signature is this text written twice.
inline constexpr char DataMarker[] = "{40912C48-ED16-46D1-AF3E-3FD22C6AA2A4}";
constexpr size_t c_DataMarkerLength = sizeof(DataMarker) - 1;
constexpr size_t c_SignatureLength = 2 * c_DataMarkerLength;

// Where earlier builders put the signature, behind zero padding after the program image.
constexpr int64_t InitialPos = 7000000;

// Unpacked size of a main-script block as earlier builders cut them; the reader relies only on the
// sizes in each block header.
constexpr int64_t CompressBlockSize = 104857600;
// What this builder cuts. The reader holds about seven blocks at worst (the one played, two decoded
// ahead, and for each of its two decoders the stored frame and the dictionary), so 8 MiB keeps that
// near 56 MiB where 16 MiB would need 112; measured on a mixed payload the package is the same size
// to 0.01 MiB and one decoder is about 6 % slower than with 16 MiB blocks (bench_blocks).
constexpr int64_t c_ScriptBlockSize = 8 * 1024 * 1024;

constexpr int64_t c_BlockHeaderSize = 16;  // Int64 U, Int64 P
constexpr int64_t c_ReservedFieldSize = 4;

constexpr uint8_t c_FrameDictMask = 0x3F;
constexpr uint8_t c_FrameX86Flag = 0x40;
constexpr uint8_t c_FrameChecksumFlag = 0x80;
constexpr uint8_t c_FrameMaxDictCode = 40;
constexpr size_t c_FrameChecksumSize = 4;
constexpr uint8_t c_Lzma2EndMarker = 0x00;

// An LZMA2 chunk yields at most 2 MiB and costs at least 6 bytes (control, two sizes, one data byte),
// so a frame of P bytes cannot honestly unpack to more than this; a larger U is damage.
constexpr int64_t c_Lzma2ChunkMaxUnpacked = 2 * 1024 * 1024;
constexpr int64_t c_Lzma2ChunkMinStored = 6;
constexpr int64_t MaxUnpackedSize(int64_t stored) {
  return (stored / c_Lzma2ChunkMinStored + 1) * c_Lzma2ChunkMaxUnpacked;
}

// Number of scenario streams in block B.
constexpr int c_ScenarioStreamCount = 6;

}  // namespace ferry
