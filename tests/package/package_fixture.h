#pragma once
// Small packages made at test time with the writer, and the file offsets of their parts so that
// tests can damage them precisely.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "package/package_key.h"
#include "package/package_writer.h"

namespace ferry::test {

inline ItlStreamPtr StreamOf(const std::string& bytes) {
  ItlStreamPtr s = TtlStream::Create();
  s->WriteStrBuf(bytes);
  s->SetPos(0);
  return s;
}

inline std::string ContentOf(const ItlStreamPtr& s) {
  int64_t pos = s->GetPos();
  s->SetPos(0);
  std::string bytes = s->ReadStrBuf(s->Get_Size());
  s->SetPos(pos);
  return bytes;
}

inline std::string ScriptBytes(size_t size) {
  std::string s(size, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(i % 7 == 0 ? (x >> 16) : 'A' + i % 23);
  }
  return s;
}

// The smallest thing the reader takes for a program image: DOS and PE headers and one section whose
// file data runs to `size` bytes.
inline std::string ImageOf(size_t size) {
  std::string image(size, 'M');
  auto put = [&](size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) image[at + size_t(i)] = char(value >> (8 * i));
  };
  image[1] = 'Z';
  put(0x3C, 64, 4);
  image.replace(64, 4, std::string("PE\0\0", 4));
  put(68, 0x14C, 2);  // i386
  put(70, 1, 2);      // one section
  put(84, 0, 2);      // no optional header
  put(88 + 16, uint32_t(size - 512), 4);
  put(88 + 20, 512, 4);
  return image;
}

// One password guess at Argon2id's floor: the format is the same, the tests stay quick.
inline constexpr TKdfCost c_TestKdfCost{1, 8};

// In place of the random source, where two writes must give the same bytes.
inline std::vector<uint8_t> TestSeed(uint8_t fill = 7) { return std::vector<uint8_t>(32, fill); }

struct TTestPackage {
  TTestPackage() { Options.Cost = c_TestKdfCost; }
  TPackageOptions Options;
  std::string Image = ImageOf(1000);  // stands for the program image
  TVariableList Header = {{L"ProductID", L"{0B5A7F3C-2D11-4E8A-9C35-7A1E2B3C4D5E}"},
                          {L"Product", L"Demo"},
                          {L"Company", L"Ferry Test"},
                          {L"Major", L"2"},
                          {L"Minor", L"1"},
                          {L"Build", L"7"},
                          {L"Bits", L"x64"},
                          {L"Title", L"Demo 2"},
                          {L"Patching_Str", L"Setup"}};
  TResourceList Resources = {{L"LeftBanner", StreamOf("\x89PNG banner")}, {L"WarningIcon", StreamOf("<svg/>")}};
  TVariableList Project = {{L"InstallPath", L"C:\\Demo"}, {L"Product", L"Demo Product"}};
  std::vector<std::string> Scenarios = {"stages", "global", "", "unstages", "uninstall", "post"};
  std::wstring Help = L"Help text";
  std::string StartUp = "startup";
  std::string Script = ScriptBytes(5000);
};

// Where the parts of a written package lie in the file.
struct TPackageLayout {
  int64_t Signature = 0;    // first byte of the signature
  int64_t BlockA = 0;       // block A header (U, P)
  int64_t Flag = 0;         // protection flag, followed by the sealed header in a sealed package
  int64_t BlockB = 0;       // block B header
  int64_t ScriptTotal = 0;  // Int64 total of the script
  std::vector<int64_t> ScriptBlocks;
  int64_t End = 0;
};

// `hole`: zero bytes between the program image and the package (a sparse file leaves them unwritten).
inline TPackageLayout WriteTestPackage(const TTestPackage& p, const ItlStreamPtr& out, int64_t hole = 0) {
  TPackageLayout layout;
  out->WriteStrBuf(p.Image);
  if (hole > 0) {
    out->Set_Size(out->GetPos() + hole);
    out->SetPos(out->Get_Size());
  }
  TPackageWriter writer(out, p.Options);
  writer.WriteSignature();
  layout.Signature = out->GetPos() - int64_t(c_SignatureLength) - c_ReservedFieldSize;
  layout.BlockA = out->GetPos() + 8;
  writer.WriteHeaderBlock(*BuildHeaderData(p.Header, p.Resources));
  TProjectStreams streams;
  ItlStreamPtr* parts[] = {&streams.Stages,          &streams.GlobalConfig, &streams.Configuration,
                           &streams.UnInstallStages, &streams.UnInstall,    &streams.PostUnInstall};
  for (size_t i = 0; i < 6; ++i) *parts[i] = StreamOf(p.Scenarios[i]);
  streams.Help = p.Help;
  streams.StartUp = StreamOf(p.StartUp);
  layout.Flag = out->GetPos();
  writer.WriteProjectBlock(*BuildProjectData(p.Project, streams));
  bool sealed = !p.Options.Password.empty() && !p.Options.LegacyRc4;
  layout.BlockB = layout.Flag + 1 + (sealed ? int64_t(c_SealHeaderSize) : 0) + 8;
  layout.ScriptTotal = out->GetPos();
  int64_t pos = layout.ScriptTotal + 8;
  writer.WriteScript(*StreamOf(p.Script));
  // Walk the block headers that were just written.
  out->SetPos(pos);
  while (out->GetPos() < out->Get_Size()) {
    layout.ScriptBlocks.push_back(out->GetPos());
    out->ReadInt64();
    out->Next(out->ReadInt64());
  }
  layout.End = out->Get_Size();
  return layout;
}

// The key of a written package as the setup opens it, from its protection flag; null for an open one.
inline std::shared_ptr<const TPackageKey> KeyOf(const ItlStreamPtr& file, const TPackageLayout& layout,
                                                const std::wstring& password) {
  int64_t pos = file->GetPos();
  file->SetPos(layout.Flag);
  TPackageProtection protection = ReadProtection(*file);
  file->SetPos(pos);
  return protection.Protected() ? TPackageKey::Open(protection, password) : nullptr;
}

}  // namespace ferry::test
