/*
 * Writes Deflate-compressed zip archives with minizip, using its Win32 I/O so that archive paths
 * are wide strings. The constructor creates the archive. Each AddFile opens the source file with
 * full sharing, takes its size and local modification time, and opens an entry with a UTF-8 name.
 * It copies the content in fixed blocks and then closes the entry. Close writes the central
 * directory once and clears FZip, so a later Close does nothing, a later AddFile raises, and the
 * destructor skips closing.
 */
#include "platform/zip_writer.h"

#include <windows.h>

#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/os_error.h"
#include "platform/unique_handle.h"

// zip.h first: it brings the zlib declarations iowin32.h is written against.
#include <minizip/zip.h>
#include <minizip/iowin32.h>

namespace ferry::platform {

namespace {

// General-purpose flag bit 11: the entry's name is UTF-8.
constexpr uLong c_Utf8Names = 0x800;
// Read block of 64 KiB; the content is streamed in these blocks and never held whole.
constexpr DWORD c_ReadBlock = 0x10000;

[[noreturn]] void RaiseZipError(const std::wstring& archive, int code) {
  throw Error(Format(L"Cannot write the archive \"%s\" (error %d).", {archive, code}));
}

}  // namespace

TtlZipWriter::TtlZipWriter(const std::wstring& fileName) : FFileName(fileName) {
  zlib_filefunc64_def io;
  fill_win32_filefunc64W(&io);
  // APPEND_STATUS_CREATE creates the archive or replaces an existing file.
  FZip = zipOpen2_64(fileName.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!FZip) RaiseOsError(GetLastError(), fileName);
}

TtlZipWriter::~TtlZipWriter() {
  // Only reached without a successful Close, since Close clears FZip; the result is ignored here.
  if (FZip) zipClose(FZip, nullptr);
}

void TtlZipWriter::AddFile(const std::wstring& path, const std::wstring& name) {
  // An AddFile after Close is reported as a parameter error on the archive.
  if (!FZip) RaiseZipError(FFileName, ZIP_PARAMERROR);
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) RaiseOsError(GetLastError(), path);
  LARGE_INTEGER size{};
  FILETIME written{}, local{};
  SYSTEMTIME time{};
  // The zip date is local time, so the file's UTC write time is converted to local before it is
  // split into fields.
  if (!GetFileSizeEx(file.get(), &size) || !GetFileTime(file.get(), nullptr, nullptr, &written) ||
      !FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &time))
    RaiseOsError(GetLastError(), path);

  zip_fileinfo info{};
  info.tmz_date.tm_sec = time.wSecond;
  info.tmz_date.tm_min = time.wMinute;
  info.tmz_date.tm_hour = time.wHour;
  info.tmz_date.tm_mday = time.wDay;
  // SYSTEMTIME months run 1-12 and tm_mon 0-11, e.g. March (3) becomes 2.
  info.tmz_date.tm_mon = time.wMonth - 1;
  info.tmz_date.tm_year = time.wYear;
  std::string entry = ToUtf8(name);
  // Sources of 0xFFFFFFFF bytes (4 GiB minus one) or more get zip64 headers; smaller ones keep the
  // plain format.
  int zip64 = size.QuadPart >= 0xFFFFFFFFLL ? 1 : 0;
  // The negative window bits ask zlib for raw Deflate with no zlib header, as zip entries require;
  // c_Utf8Names marks the name as UTF-8.
  int code = zipOpenNewFileInZip4_64(FZip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, 0, c_Utf8Names, zip64);
  if (code != ZIP_OK) RaiseZipError(FFileName, code);
  std::vector<char> block(c_ReadBlock);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), block.data(), c_ReadBlock, &read, nullptr)) {
      // The error code is saved first, because closing the entry could overwrite the thread's last
      // error.
      DWORD error = GetLastError();
      zipCloseFileInZip(FZip);
      RaiseOsError(error, path);
    }
    // Zero bytes read means end of file; an empty source gives an empty entry.
    if (read == 0) break;
    code = zipWriteInFileInZip(FZip, block.data(), read);
    if (code != ZIP_OK) RaiseZipError(FFileName, code);
  }
  code = zipCloseFileInZip(FZip);
  if (code != ZIP_OK) RaiseZipError(FFileName, code);
}

void TtlZipWriter::Close() {
  if (!FZip) return;
  int code = zipClose(FZip, nullptr);
  // Cleared before raising, so a failed close is never attempted again by the destructor.
  FZip = nullptr;
  if (code != ZIP_OK) RaiseZipError(FFileName, code);
}

}  // namespace ferry::platform
