// Writes the binary seed corpora of the fuzz targets (fuzz/corpus/<target>/): small, valid inputs from
// which the fuzzer mutates. Run by `make fuzz-seeds`; the text corpora are written by hand.
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/record.h"
#include "foundation/variables.h"
#include "fuzz_support.h"
#include "package/crypt.h"
#include "package/package_writer.h"

namespace {

using namespace ferry;
namespace fs = std::filesystem;

std::string BytesOf(ItlStream& s) {
  std::string bytes(static_cast<size_t>(s.Get_Size()), '\0');
  s.SetPos(0);
  if (!bytes.empty()) s.ReadBuf(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void Save(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  FILE* f = std::fopen((folder / name).c_str(), "wb");
  if (!f) throw Error(L"Unable to write a seed.");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Records of the fuzz kinds: a leaf, a parent with two children, one with features.
ItlStreamPtr Records() {
  ItlStreamPtr s = TtlStream::Create();
  auto add = [&](const std::wstring& kind, const std::wstring& tag, int32_t children, const std::wstring& features) {
    int64_t start = StartRecord(*s, features, kind + L" : 1");
    if (!tag.empty()) s->WriteWideStr(tag);
    FinishRecord(*s, start, children);
  };
  add(L"FuzzRec", L"one $(Name)", 0, L"");
  add(L"FuzzParent", L"", 2, L"");
  add(L"FuzzRec", L"child", 0, L"");
  add(L"FuzzUndo", L"C:\\Program Files\\x", 0, L"Main & !Extra");
  return s;
}

// A loop whose children fill more than a block of the delivered script, between two leaves.
ItlStreamPtr LoopRecords() {
  ItlStreamPtr s = TtlStream::Create();
  auto add = [&](const std::wstring& kind, const std::wstring& tag, int32_t children) {
    int64_t start = StartRecord(*s, L"", kind + L" : 1");
    if (!tag.empty()) s->WriteWideStr(tag);
    FinishRecord(*s, start, children);
  };
  add(L"FuzzRec", L"before", 0);
  add(L"FuzzLoop", L"", 3);
  for (const wchar_t* tag : {L"the first child of the loop", L"the second child of the loop", L"the third child"})
    add(L"FuzzRec", tag, 0);
  add(L"FuzzRec", L"after", 0);
  return s;
}

ItlStreamPtr Package(const std::wstring& password) {
  ItlStreamPtr out = TtlStream::Create();
  TPackageOptions options;
  options.Password = password;
  // The cheapest guess and a fixed seed: quick to open, and the same seeds from every run.
  options.Cost = {c_SealMinOpsLimit, c_SealMinMemLimitKiB};
  options.Seed = std::vector<uint8_t>(32, 1);
  options.BlockSize = 64;  // several script blocks from a small script
  TPackageWriter writer(out, options);
  ItlStreamPtr icon = TtlStream::Create();
  icon->WriteStrBuf("PNG");
  writer.WriteHeaderBlock(*BuildHeaderData({{L"Product", L"Fuzz"}, {L"Major", L"1"}}, {{L"icon", icon}}));
  TProjectStreams streams;
  streams.UnInstall = Records();
  streams.Help = L"help";
  writer.WriteProjectBlock(*BuildProjectData({{L"Title", L"$(Product) $(Major)"}}, streams));
  writer.WriteScript(*Records());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_seeds CORPUS_FOLDER\n", stderr);
    return 2;
  }
  fs::path corpus = argv[1];
  try {
    std::string records = BytesOf(*Records());
    Save(corpus / "fuzz_records", "records", records);
    Save(corpus / "fuzz_records", "loop", BytesOf(*LoopRecords()));
    Save(corpus / "fuzz_undo_log", "records", records);

    Save(corpus / "fuzz_package", "plain", BytesOf(*Package(L"")));
    Save(corpus / "fuzz_package", "protected", BytesOf(*Package(L"Sesame")));

    TtlVariables vars;
    vars.SetValue(L"InstallPath", Variant(L"C:\\Program Files\\Fuzz"));
    vars.SetValue(L"Title", Variant(L"$(Product) $(Major)"));
    ItlStreamPtr context = TtlStream::Create();
    vars.Save(*context);
    Save(corpus / "fuzz_config", "context", BytesOf(*context));
    ItlStreamPtr cfg = TtlStream::Create();
    cfg->WriteWideStr(L"InstallPath");
    cfg->WriteWideStr(L"C:\\Program Files\\Fuzz");
    std::wstring sealed;
    DoDualEncrypt(L"Sesame", L"{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}", sealed);
    cfg->WriteWideStr(L"");
    cfg->WriteWideStr(sealed);
    Save(corpus / "fuzz_config", "uninstall-cfg", BytesOf(*cfg));
  } catch (const Error& e) {
    std::fprintf(stderr, "make_seeds: %s\n", ToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
