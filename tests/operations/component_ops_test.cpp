// COM servers, type libraries and assemblies: registered for real through regsvr32, the servers' own
// switches and the automation library, undone by the undo log; the assembly cache through a stand-in.
#include <windows.h>
#include <oleauto.h>

#include "file_test_support.h"
#include "operations/component_services.h"
#include "operations_test_support.h"
#include "platform/paths.h"
#include "platform/pe_image.h"
#include "platform/system.h"
#include "support/message_of.h"

namespace ferry::test {
namespace {

using platform::TRegView;

// This is the class key of the test COM server, checked in the 32-bit view.
const std::wstring c_ClassKey = L"HKEY_CLASSES_ROOT\\CLSID\\{6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}";

// Helpers are built beside the test module, and the name is joined onto that folder.
std::wstring Built(const std::wstring& name) {
  std::wstring self = platform::ModulePath();
  return self.substr(0, self.find_last_of(L"\\/")) + L"\\" + name;
}

class ComponentOps : public ::testing::Test {
 protected:
  // System32 and System64 are expanded into root variables for the operations. The class key is
  // removed first, so a registration left by an earlier run cannot make ClassRegistered true.
  void SetUp() override {
    RegisterRealKinds();
    root = NewRoot();
    root->SetValue(L"System32", Variant(platform::ExpandPath(L"%System32%")));
    root->SetValue(L"System64", Variant(platform::ExpandPath(L"%System64%")));
    platform::RemoveRegistry(c_ClassKey, L"", TRegView::rv32);
  }
  void TearDown() override {
    platform::RemoveRegistry(c_ClassKey, L"", TRegView::rv32);
    SetComponentServices(nullptr);
    RegisterRealKinds();
    ReleaseOperations();
  }
  // Each call gets a fresh undo stream and a silent controller, so Undo replays only the last
  // Run's log. The errors that Play reports are returned.
  std::vector<std::wstring> Run(const std::wstring& text) {
    undo = TtlStream::Create();
    controller = std::make_unique<TFakeController>();
    controller->Silent = true;
    return Play(root, Compile(text, root), undo, true, controller.get());
  }
  // This plays the last Run's recorded log, with no undo stream of its own.
  std::vector<std::wstring> Undo() { return Play(root, undo, nullptr, false); }
  // A copy of a built helper in the test's folder, so that its manifest side file is the test's own.
  std::wstring Copy(const std::wstring& name) {
    std::wstring target = folder / name;
    // overwrite_existing lets a name already in the folder be copied again without an error.
    fs::copy_file(Long(Built(name)), Long(target), fs::copy_options::overwrite_existing);
    return target;
  }
  bool ClassRegistered() { return platform::RegistryExists(c_ClassKey + L"\\InprocServer32", L"", TRegView::rv32); }

  TTestFolder folder{L"components"};
  std::shared_ptr<TOperationInfo> root;
  ItlStreamPtr undo;
  std::unique_ptr<TFakeController> controller;
};

// The library goes through the 32-bit regsvr32 (its own bitness), its class lands in the 32-bit view, the
// manifest side file is back under its name afterwards, and the undo log unregisters it.
TEST_F(ComponentOps, ALibraryIsRegisteredAndUnregistered) {
  std::wstring server = Copy(L"com_server.dll");
  // A manifest side file is written so the test can check that it is back under its own name after
  // registration.
  WriteFile(server + L".manifest", "<assembly/>");
  ASSERT_EQ(Run(L"Module : {Target : \"" + server + L"\"}"), std::vector<std::wstring>{});
  EXPECT_TRUE(ClassRegistered());
  EXPECT_TRUE(SameText(platform::ReadRegistry(c_ClassKey + L"\\InprocServer32", L"", L"", TRegView::rv32), server));
  EXPECT_TRUE(Exists(server + L".manifest"));
  EXPECT_FALSE(Exists(server + L".manifest~"));
  // The only undo entry is an UnInstall of the same target.
  EXPECT_EQ(UndoTexts(*controller), std::vector<std::wstring>{L"Module : { Action: \"UnInstall\" Target : \"" + server + L"\"}"});
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(ClassRegistered());
}

TEST_F(ComponentOps, AProgramRegistersItselfThroughItsSwitches) {
  std::wstring server = Copy(L"com_server_exe.exe");
  ASSERT_EQ(Run(L"Module : {Target : \"" + server + L"\"}"), std::vector<std::wstring>{});
  EXPECT_TRUE(ClassRegistered());
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(ClassRegistered());
}

TEST_F(ComponentOps, ModulesThatCannotBeRegistered) {
  std::wstring failing = Copy(L"com_server_fail.dll");
  WriteFile(folder / L"text.dll", "not a library");
  WriteFile(failing + L".manifest", "<assembly/>");
  // The registration is retried for a while before it gives up.
  auto errors = Run(L"Module : {Target : \"" + failing + L"\"}");
  ASSERT_EQ(errors.size(), 1u);
  // The message carries the code the registration failed with.
  EXPECT_NE(errors[0].find(L"Failed to register the module with code"), std::wstring::npos) << ToUtf8(errors[0]);
  // The manifest is back under its name even when registration fails.
  EXPECT_TRUE(Exists(failing + L".manifest"));
  // A file that is not a program or library image is refused with its own message.
  EXPECT_EQ(Run(L"Module : {Target : \"" + folder / L"text.dll" + L"\"}"),
            std::vector<std::wstring>{L"The module \"" + folder / L"text.dll" +
                                      L"\" is no program or library that can be registered."});
  // A module that is not there registers nothing, and its removal does nothing.
  EXPECT_EQ(Run(L"Module : {Target : \"" + folder / L"gone.dll" + L"\"}"), std::vector<std::wstring>{});
  EXPECT_EQ(Run(L"Module : {Action : \"UnInstall\" Target : \"" + folder / L"gone.dll" + L"\"}"),
            std::vector<std::wstring>{});
}

TEST(PeImage, TheMachineOfAnImage) {
  TTestFolder folder(L"pe");
  // The helper writes a bare header: "MZ", offset 0x80 stored at byte 60, "PE\0\0" at 0x80, and
  // the machine word at 0x84, low byte first.
  auto image = [&](uint16_t machine) {
    std::string bytes(0x90, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[60] = 0x80;
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = static_cast<char>(machine & 0xFF);
    bytes[0x85] = static_cast<char>(machine >> 8);
    std::wstring path = folder / (std::to_wstring(machine) + L".dll");
    WriteFile(path, bytes);
    return path;
  };
  EXPECT_EQ(platform::ImageMachine(image(platform::c_MachineAmd64)), platform::c_MachineAmd64);
  EXPECT_EQ(platform::ImageMachine(image(platform::c_MachineI386)), platform::c_MachineI386);
  // The built com_server.dll is a 32-bit image, which fits the 32-bit regsvr32 and view used
  // above.
  EXPECT_EQ(platform::ImageMachine(Built(L"com_server.dll")), platform::c_MachineI386);
  // A two-byte file is too short for the header; like a missing file, it yields nullopt instead of
  // throwing.
  WriteFile(folder / L"short.dll", "MZ");
  EXPECT_EQ(platform::ImageMachine(folder / L"short.dll"), std::nullopt);
  EXPECT_EQ(platform::ImageMachine(folder / L"missing.dll"), std::nullopt);
}

TEST_F(ComponentOps, ATypeLibraryIsRegisteredAndUnregistered) {
  const GUID lib = {0x2B3C4D5E, 0x6F70, 0x4182, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x01}};
  std::wstring tlb = Copy(L"ferry_test.tlb");
  // This asks LoadRegTypeLib for version 1.2 with locale 0 and releases any library it returns.
  auto registered = [&] {
    ITypeLib* found = nullptr;
    HRESULT hr = LoadRegTypeLib(lib, 1, 2, 0, &found);
    if (found) found->Release();
    return SUCCEEDED(hr);
  };
  ASSERT_EQ(Run(L"TypeLibrary : {Target : \"" + tlb + L"\"}"), std::vector<std::wstring>{});
  EXPECT_TRUE(registered());
  ASSERT_EQ(Undo(), std::vector<std::wstring>{});
  EXPECT_FALSE(registered());

  // Index " 2 " with blanks passes Compile, but loading that type library from the server fails at
  // Play.
  auto errors = Run(L"TypeLibrary : {Target : \"" + Copy(L"com_server.dll") + L"\" Index : \" 2 \"}");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(L"Failed to load type library."), std::wstring::npos) << ToUtf8(errors[0]);
  // A non-numeric Index is rejected already at Compile.
  EXPECT_EQ(MessageOf([&] { Compile(L"TypeLibrary : {Target : \"x.dll\" Index : \"two\"}", root); }),
            L"The type-library resource number \"two\" is not a number.");
}

// The cache as the operation uses it; the Framework's cache itself is not installed here.
class TRecordingCache : public IimAssemblyCache {
 public:
  // Install and Uninstall only record their calls, so the test sees what reached the cache.
  void Install(const std::wstring& path) override { Calls.push_back(L"install " + path); }
  void Uninstall(const std::wstring& name) override { Calls.push_back(L"uninstall " + name); }
  std::vector<std::wstring> Calls;
};

TEST_F(ComponentOps, AssembliesGoIntoTheCacheAndOutByTheirDisplayName) {
  auto cache = std::make_shared<TRecordingCache>();
  struct TServices : IimComponentServices {
    std::shared_ptr<TRecordingCache> Cache;
    TtlFileDesc FileDesc(const std::wstring& path) override { return TtlFileDesc::Load(path); }
    std::shared_ptr<IimAssemblyCache> AssemblyCache() override { return Cache; }
  };
  auto services = std::make_shared<TServices>();
  services->Cache = cache;
  SetComponentServices(services);
  std::wstring assembly = Copy(L"com_server.dll");
  root->SetValue(L"SetupPath", Variant(folder.Path()));
  // There are three operations: an install whose relative Target resolves against SetupPath, an
  // uninstall by path that reaches the cache as a display name, and an uninstall by an explicit
  // name.
  ASSERT_EQ(Run(L"Assembly : {Target : \"com_server.dll\" WithTLB : \"True\"}"
                L"Assembly : {Action : \"UnInstall\" Target : \"" + assembly + L"\"}"
                L"Assembly : {Action : \"UninstallByName\" Target : \"Tools, Version=5.0.0.3456\"}"),
            std::vector<std::wstring>{});
  // The installation runs as a background task, so its place among the calls is open.
  std::sort(cache->Calls.begin(), cache->Calls.end());
  EXPECT_EQ(cache->Calls, (std::vector<std::wstring>{L"install " + assembly, L"uninstall Tools, Version=5.0.0.3456",
                                                     L"uninstall com_server, Version=5.0.0.3456"}));
  // Only the install leaves an undo entry, an UninstallByName by display name that keeps WithTLB.
  EXPECT_EQ(UndoTexts(*controller),
            std::vector<std::wstring>{
                L"Assembly : {Action : \"UninstallByName\" Target : \"com_server, Version=5.0.0.3456\" WithTLB : \"True\"}"});
}

TEST_F(ComponentOps, WithoutTheFrameworkTheCacheIsNotFound) {
  // With the real services in place, the cache is expected to be missing, and that is the only
  // error.
  auto errors = Run(L"Assembly : {Action : \"UninstallByName\" Target : \"Tools, Version=5.0.0.3456\"}");
  EXPECT_EQ(errors, std::vector<std::wstring>{L"Fusion.dll is not found."});
}

}  // namespace
}  // namespace ferry::test
