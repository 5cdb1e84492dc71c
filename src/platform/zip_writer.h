#pragma once
// Writing zip archives (entries compressed with Deflate), for the archive of logs sent to support.
#include <string>

namespace ferry::platform {

class TtlZipWriter {
 public:
  // Creates (or replaces) the archive; raises when the file cannot be created.
  explicit TtlZipWriter(const std::wstring& fileName);
  // Closes the archive when Close was not called; errors are ignored then.
  ~TtlZipWriter();
  TtlZipWriter(const TtlZipWriter&) = delete;
  TtlZipWriter& operator=(const TtlZipWriter&) = delete;

  // Adds the content of the file under `name` (UTF-8 in the archive), dated with the file's modification
  // time. The file is read with every kind of sharing, so that a log another process still writes can be
  // packed too. Raises when the file cannot be read or the entry not written.
  void AddFile(const std::wstring& path, const std::wstring& name);
  // Writes the archive's directory and closes the file; raises on failure.
  void Close();

 private:
  std::wstring FFileName;
  void* FZip = nullptr;
};

}  // namespace ferry::platform
