#pragma once
// Reading the package appended to the setup program: finding it behind its signature, unpacking one
// block, and the content of the two project-data blocks. The controller drives these in its loading
// sequence; the script delivery is TScriptUnpacker.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/catalog.h"
#include "foundation/stream.h"

namespace ferry {

inline constexpr wchar_t c_MsgSetupDataNotFound[] = L"Setup data not found.";
inline constexpr wchar_t c_MsgFailedToUnpack[] =
    L"Failed to unpack the installation file.\r\nThis may happen because the file was not downloaded "
    L"completely or was corrupted.";
inline constexpr wchar_t c_MsgFailedToDecrypt[] = L"Failed to decrypt the installation file. Error : %d";
inline constexpr const wchar_t* c_MsgInvalidPassword =
    N_(L"Unable to decrypt the installation file.\r\nPossibly, the password is invalid.");

using TUnPackLog = std::function<void(const std::wstring&)>;

class TPackageKey;

// Where a program image's file data ends (behind its last section: where its overlay, the package,
// begins; beyond the end of a cut file), or nothing when `self` does not start with a PE image.
std::optional<int64_t> ImageEnd(ItlStream& self);

// Moves `self` to the first byte after the signature, and past the reserved Int32. The signature is
// searched from the end of the program image (from the first byte of a file that holds none).
// Raises "Setup data not found." when there is no signature there or nothing after it.
void FindPackage(ItlStream& self);

// Unpacks the block at the current position of `source`: opens it with `key` when there is one (the
// blocks after block A of a protected package), decompresses it and appends the bytes to `dest`,
// which is then rewound. Answers the unpacked size. Every failure is a plain Error with the
// block-failure message (or the decryption one); sizes in the header are checked against the file
// before anything is allocated.
int64_t UnPackBlock(ItlStream& source, ItlStream& dest, const TPackageKey* key, const TUnPackLog& log = {});
// The same up to the decompression, into a new fixed-size stream of the block's unpacked size (logs
// neither "Finalize" nor "End").
ItlStreamPtr UnPackBlock(ItlStream& source, const TPackageKey* key, const TUnPackLog& log);

// The two halves of UnPackBlock, so that reading stays in file order while decoding runs elsewhere.
struct TStoredBlock {
  int64_t Unpacked = 0;
  int64_t Stored = 0;
  std::unique_ptr<uint8_t[]> Frame;  // the stored bytes, still sealed when the package is protected
};
// Reads the header and stored bytes of the block at `offset` (the source's position is taken under its
// lock and left behind the block); the header's sizes are checked as UnPackBlock does.
TStoredBlock ReadStoredBlock(ItlStream& source, int64_t offset, const TUnPackLog& log);
// Opens (with `key` when there is one) and decompresses a block read by ReadStoredBlock, releasing
// its stored bytes; logs "Decrypt" and "Proceed" as UnPackBlock does.
ItlStreamPtr DecodeStoredBlock(TStoredBlock block, const TPackageKey* key, const TUnPackLog& log);

// The named resources that follow the first variable set in block A, under lower-cased names.
using TResources = std::map<std::wstring, ItlStreamPtr>;
void ReadResources(ItlStream& blockA, TResources& resources);
// The resource stored under the lower-cased name, rewound; an unknown name fails with "Item not found".
ItlStreamPtr FindResource(const TResources& resources, const std::wstring& name);

// What follows the second variable set in block B.
struct TProjectStreams {
  ItlStreamPtr Stages, GlobalConfig, Configuration, UnInstallStages, UnInstall, PostUnInstall;
  std::wstring Help;
  ItlStreamPtr StartUp;
};
TProjectStreams ReadProjectStreams(ItlStream& blockB);

}  // namespace ferry
