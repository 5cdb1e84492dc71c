// The builder's portable core as a packager's CI runs it, on Windows and natively: projects written with
// Windows paths resolve, and the setup file depends only on the project, not on where or when it is built.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "engine/registry.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "operations/operations.h"
#include "package/package_format.h"
#include "tools/pack/pack_builder.h"
#include "tools/pack/project.h"

namespace ferry::test {
namespace {

namespace fs = std::filesystem;

const char c_Project[] =
    "Project : {\n"
    "  Output : \"out\\Setup.exe\"\n"
    "  Variables : { Product : \"Portable\"  ProductID : \"{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}\"\n"
    "                Major : \"1\"  Minor : \"0\"  Build : \"0\"  DisplayName : \"Portable 1.0\"\n"
    "                InstallPath : \"C:\\Program Files\\Portable\" }\n"
    "  Resources : { InstallIcon : \"art\\icon.png\" }\n"
    "  Help : \"docs\\help.txt\"\n"
    "}\n"
    "Script : { Install : {\n"
    "  File : { Source : \"files\\*.*\"  Target : \"$(InstallPath)\" }\n"
    "  Registry : { Path : \"HKEY_CURRENT_USER\\Software\\Portable\"  Name : \"Where\"  Value : \"$(InstallPath)\" }\n"
    "} }\n";

class PortablePack : public ::testing::Test {
 protected:
  // The other suites of the program may have registered them.
  static void SetUpTestSuite() {
    if (!Operations().Find(L"install")) RegisterAllOperations();
  }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& p : folders) fs::remove_all(p, ec);
  }

  // A fresh copy of the project in a folder of its own.
  fs::path MakeProject() {
    static std::mt19937 random{std::random_device{}()};
    fs::path root = fs::temp_directory_path() / ("ferry-portable-" + std::to_string(random()));
    folders.push_back(root);
    auto write = [&](const std::string& name, const std::string& bytes) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name, std::ios::binary) << bytes;
    };
    write("setup.ferry", c_Project);
    write("art/icon.png", "PNG");
    write("docs/help.txt", "Help");
    write("files/readme.txt", "read me");
    write("files/bin/tool.cmd", "@echo off");
    write("files/data/sub/deep.dat", std::string(3000, 'x'));
    return root;
  }

  pack::TCompiledProject Compile(const fs::path& root) {
    return pack::CompileProject(PathText(root / "setup.ferry"), {});
  }

  std::string Build(const fs::path& root) {
    pack::TCompiledProject project = Compile(root);
    pack::WritePackage(project, std::string(4096, 'M'), project.Output, L"");
    std::ifstream in(NativePath(project.Output), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::vector<fs::path> folders;
};

std::string Utf16(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return bytes;
}

TEST_F(PortablePack, WindowsPathsOfTheProjectResolve) {
  fs::path root = MakeProject();
  pack::TCompiledProject project = Compile(root);
  EXPECT_EQ(project.Files, 3);
  EXPECT_TRUE(HasSuffix(project.Output, L"out\\Setup.exe") || HasSuffix(project.Output, L"out/Setup.exe"))
      << ToUtf8(project.Output);
  project.Script->SetPos(0);
  std::string script = project.Script->ReadStrBuf(project.Script->Get_Size());
  // The stored targets are Windows paths below the target folder, whatever the builder's system.
  for (const wchar_t* target : {L"$(InstallPath)\\readme.txt", L"$(InstallPath)\\bin\\tool.cmd",
                                L"$(InstallPath)\\data\\sub\\deep.dat"})
    EXPECT_NE(script.find(Utf16(target)), std::string::npos) << ToUtf8(target);
}

TEST_F(PortablePack, SameProjectElsewhereAndLaterGivesTheSameBytes) {
  std::string first = Build(MakeProject());
  // A second checkout: another folder, newer file times.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  std::string second = Build(MakeProject());
  ASSERT_GT(first.size(), size_t(4096));  // the stand-in program image and a package behind it
  EXPECT_TRUE(first == second) << "the setup files differ";
}

}  // namespace
}  // namespace ferry::test
