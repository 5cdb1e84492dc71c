#include "tools/pack/pack_builder.h"

#include <algorithm>
#include <random>
#include <thread>

#include "foundation/file_system.h"
#include "foundation/text.h"
#include "package/package_writer.h"
#include "platform/file_replace.h"

namespace ferry::pack {

TBuildResult WritePackage(const TCompiledProject& project, const std::string& setupImage, const std::wstring& output,
                          const std::wstring& password,
                          const std::function<void(const std::wstring&)>& started,
                          const std::function<void(const std::wstring&)>& finish,
                          const std::vector<uint8_t>& seed) {
  TBuildResult result;
  // Written beside the output and renamed into place only when complete: a failed build leaves the
  // previous setup file as it was, and no half-written one under its name.
  std::random_device random;
  std::wstring partial = Format(L"%s.%d.partial", {output, static_cast<unsigned>(random() % 1000000)});
  try {
    {
    ItlStreamPtr out;
    try {
      out = TtlStream::Create(partial, ssPersistent, c_ToggleSize);
    } catch (const Error& e) {
      throw Error(Format(L"Unable to create \"%s\": %s", {partial, e.Message()}));
    }
    if (started) started(partial);
    out->SetPos(0);
    out->Set_Size(0);
    out->WriteStrBuf(setupImage);
    TPackageOptions options;
    options.Password = password;
    options.Seed = seed;
    // Every core, as far as the encoders' memory fits a 32-bit builder.
    options.Threads = 0;
    TPackageWriter writer(out, options);
    writer.WriteSignature();
    writer.WriteHeaderBlock(*BuildHeaderData(project.HeaderVariables, project.Resources));
    writer.WriteProjectBlock(*BuildProjectData(project.ProjectVariables, project.Streams));
    writer.WriteScript(*project.Script);
    out->Flush();
    result.Unpacked = writer.UnpackedBytes();
    result.Stored = writer.StoredBytes();
    result.FileSize = out->Get_Size();
    }  // the writer and the file closed: only a closed file can be renamed
    if (finish) {
      finish(partial);
      result.FileSize = TtlStream::Create(partial, ssLoader)->Get_Size();
    }
    platform::MoveFileTo(partial, output, true);
  } catch (const Error& e) {
    FileSystem().RemoveFile(partial);
    if (e.Message().find(partial) != std::wstring::npos || e.Message().find(output) != std::wstring::npos) throw;
    throw Error(Format(L"Unable to write \"%s\": %s", {output, e.Message()}));
  } catch (...) {
    FileSystem().RemoveFile(partial);
    throw;
  }
  return result;
}

}  // namespace ferry::pack
