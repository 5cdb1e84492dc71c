#include "tools/pack/pack_builder.h"

#include "foundation/file_system.h"
#include "package/package_writer.h"

namespace ferry::pack {

TBuildResult WritePackage(const TCompiledProject& project, const std::string& setupImage, const std::wstring& output,
                          const std::wstring& password) {
  TBuildResult result;
  try {
    ItlStreamPtr out = TtlStream::Create(output, ssPersistent, c_ToggleSize);
    out->SetPos(0);
    out->Set_Size(0);
    out->WriteStrBuf(setupImage);
    TPackageOptions options;
    options.Password = password;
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
  } catch (...) {
    // The stream is closed by now; a half-written setup must not look like a finished one.
    FileSystem().RemoveFile(output);
    throw;
  }
  return result;
}

}  // namespace ferry::pack
