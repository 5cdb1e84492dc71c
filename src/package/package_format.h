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
//      .  Byte    protection flag  0: open; 2: sealed, the sealed header follows; 1: RC4 (earlier
//                                  builders, read only); any other value is damage
//      .  [ sealed header, c_SealHeaderSize bytes, sealed packages only ]
//      .  Int64   unpacked size of block B
//      .  block B                  project data
//      .  Int64   total unpacked size of the main install script
//      .  script blocks            until their unpacked sizes add up to the total
//   [ code-signature certificate table, outside the package ]
//
//   block:  Int64 U (unpacked size) | Int64 P (stored size) | P stored bytes
//           stored bytes (not block A) = frame when open;
//             sealed: nonce (24) | XChaCha20-Poly1305 cipher text of the frame | tag (16), under the key
//             derived from the setup password, the block's U (Int64 LE) as associated data;
//             RC4 (read only): RC4(frame) under the MD5 of the setup password, 40-bit key
//
//   sealed header (offsets from the flag byte, which it protects too):
//      1  Byte    c_SealAlgorithm: Argon2id 1.3 derives a 32-byte key, XChaCha20-Poly1305 seals
//      2  UInt32  Argon2id passes (opslimit), c_SealMinOpsLimit..c_SealMaxOpsLimit
//      6  UInt32  Argon2id memory in KiB (memlimit / 1024), c_SealMinMemLimitKiB..c_SealMaxMemLimitKiB
//     10  Byte    salt size, always 16   | 11  salt (random per package)
//     27  Byte    nonce size, always 24  | 28  key-check nonce
//     52  16      key check: the tag of sealing nothing, bytes 0..51 as associated data; a password
//                 whose key fails it is wrong
//     68  16      BLAKE2b-128 of bytes 0..67, keyless: a header that fails it is damaged, whatever
//                 the password (so damage is never taken for a wrong password)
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

// The protection flag.
constexpr uint8_t c_ProtectionNone = 0;
constexpr uint8_t c_ProtectionRc4 = 1;
constexpr uint8_t c_ProtectionSealed = 2;

// The sealed header (see the diagram above); the sizes are those of libsodium's Argon2id and
// XChaCha20-Poly1305, checked against it where it is compiled in.
constexpr uint8_t c_SealAlgorithm = 1;
constexpr size_t c_SealSaltSize = 16;
constexpr size_t c_SealNonceSize = 24;
constexpr size_t c_SealTagSize = 16;
constexpr size_t c_SealKeySize = 32;
constexpr size_t c_SealChecksumSize = 16;
constexpr size_t c_SealAuthenticatedSize = 1 + 1 + 4 + 4 + 1 + c_SealSaltSize + 1 + c_SealNonceSize;
constexpr size_t c_SealChecksummedSize = c_SealAuthenticatedSize + c_SealTagSize;
// Behind the flag byte.
constexpr size_t c_SealHeaderSize = c_SealChecksummedSize + c_SealChecksumSize - 1;
// What a sealed block adds to its frame.
constexpr size_t c_SealBlockOverhead = c_SealNonceSize + c_SealTagSize;

// What the builder writes: one guess costs 64 MiB and about 0.29 s of one core of the build machine
// (Argon2id of libsodium 1.0.18, 64-bit; 8 passes where 3 take 0.13 s); bench_password prints the figures.
constexpr uint32_t c_SealOpsLimit = 8;
constexpr uint32_t c_SealMemLimitKiB = 64 * 1024;
// What a reader accepts. Argon2id's own floor below; above, limits that no builder writes and that a
// 32-bit setup could not honour: a header beyond them is damage, refused before anything is allocated.
constexpr uint32_t c_SealMinOpsLimit = 1;
constexpr uint32_t c_SealMaxOpsLimit = 64;
constexpr uint32_t c_SealMinMemLimitKiB = 8;
constexpr uint32_t c_SealMaxMemLimitKiB = 512 * 1024;

// Number of scenario streams in block B.
constexpr int c_ScenarioStreamCount = 6;

}  // namespace ferry
