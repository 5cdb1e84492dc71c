// Appends a package with a real install script to a copy of the setup program:
//   make_flows_package <setup copy> <source folder> <registry key> [fail|ok] [build number] [password]
// The script installs the source folder's files into $(InstallPath), writes a value under the key
// (HKEY_LOCAL_MACHINE) and registers the product; with "fail" an operation that cannot succeed follows.
#include <cstdio>
#include <string>
#include <vector>

#include "../package/package_fixture.h"
#include "engine/operation_info.h"
#include "engine/player.h"
#include "foundation/errors.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "platform/code_page.h"
#include "platform/file_system.h"

using namespace ferry;

namespace {

std::wstring Q(const std::wstring& text) { return L"\"" + text + L"\""; }

std::string Compile(const std::vector<std::wstring>& texts) {
  auto root = TOperationInfo::Create(nullptr, nullptr);
  ItlStreamPtr scenario = TtlStream::Create();
  TScenarioPlayer builder(root, nullptr);
  builder.Init(TtlStream::Create(), scenario, true);
  for (const std::wstring& text : texts) {
    ItlJSONPtr node = TtlJSON::Create();
    node->ParseSrc(text);
    auto info = TOperationInfo::Create(node->GetChildByIndex(0), root);
    builder.StoreOperation(*info);
  }
  builder.Clear();
  return test::ContentOf(scenario);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  platform::InstallFileSystem();
  platform::InstallCodePage();
  if (argc < 4) {
    std::fputs("usage: make_flows_package <file> <source folder> <registry key> [fail]\n", stderr);
    return 2;
  }
  try {
    StartEngine();
    const std::wstring source = argv[2], key = L"HKEY_LOCAL_MACHINE\\" + std::wstring(argv[3]);
    std::vector<std::wstring> texts = {
        L"File: {Source: " + Q(source + L"\\*") + L" Target: \"$(InstallPath)\"}",
        L"Registry: {Path: " + Q(key) + L" Name: \"Version\" Value: \"$(FullVersion)\"}",
        L"Install: {}",
    };
    if (argc > 4 && std::wstring(argv[4]) == L"fail")
      texts.push_back(L"Registry: {Path: " + Q(key) + L" Name: \"n\" Type: \"Integer\" Value: \"x\"}");
    test::TTestPackage p;
    const std::wstring build = argc > 5 ? argv[5] : L"7";
    for (auto& [name, value] : p.Header)
      if (name == L"Build") value = build;
    p.Image.clear();  // the file already holds the program image
    p.Options.BlockSize = 4096;
    if (argc > 6) p.Options.Password = argv[6];
    p.Scenarios = {"", "", "", "", "", ""};
    p.StartUp.clear();
    p.Script = Compile(texts);
    p.Project = {{L"InstallPath", L"C:\\Ferry Flows Demo"}, {L"DisplayName", L"Demo 2.1"},
                 {L"CompanyFull", L"Ferry Test Company"},   {L"FullVersion", L"2.1." + build}};
    ItlStreamPtr file = TtlStream::Create(argv[1], ssPersistent, c_ToggleSize);
    file->SetPos(file->Get_Size());
    test::WriteTestPackage(p, file);
    file->Flush();
  } catch (const Error& e) {
    std::fprintf(stderr, "make_flows_package: %s\n", ToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
