#pragma once
// Folders of a test's own under the temporary folder, their snapshots, and a player set up with the
// real operation kinds for building scenarios and playing them forward and backwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../engine/engine_test_support.h"
#include "engine/operation_info.h"
#include "engine/player.h"
#include "engine/registry.h"
#include "foundation/file_system.h"
#include "foundation/json.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "foundation/code_page.h"
#include "operations/file_services.h"
#include "operations/undo_text.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/folder_list.h"

namespace ferry::test {

namespace fs = std::filesystem;

// Removes a folder with everything in it, deep paths included (listed through the platform).
inline void RemoveAll(const std::wstring& folder) {
  for (auto& entry : platform::ListFolderEntries(folder)) {
    std::wstring path = folder + L"\\" + entry.Name;
    std::error_code ec;
    if (entry.IsFolder) RemoveAll(path);
    else fs::remove(fs::path(L"\\\\?\\" + path), ec);
  }
  std::error_code ec;
  fs::remove(fs::path(L"\\\\?\\" + folder), ec);
}

// A new folder below the temporary folder, removed with everything in it at the end.
class TTestFolder {
 public:
  explicit TTestFolder(const std::wstring& name) {
    static int serial = 0;
    FPath = fs::temp_directory_path().wstring();
    if (FPath.back() != L'\\') FPath += L'\\';
    FPath += L"ferry-file-" + name + L"-" + std::to_wstring(++serial);
    RemoveAll(FPath);
    fs::create_directories(FPath);
  }
  ~TTestFolder() { RemoveAll(FPath); }
  const std::wstring& Path() const { return FPath; }
  std::wstring operator/(const std::wstring& relative) const { return FPath + L"\\" + relative; }

 private:
  std::wstring FPath;
};

inline fs::path Long(const std::wstring& path) { return fs::path(L"\\\\?\\" + path); }

inline void WriteFile(const std::wstring& path, const std::string& bytes) {
  fs::create_directories(Long(path).parent_path());
  std::ofstream out(Long(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << ToUtf8(path);
}

inline std::string ReadFile(const std::wstring& path) {
  std::ifstream in(Long(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::wstring& path) { return fs::exists(Long(path)); }

// Relative path -> content; folders appear with a trailing backslash and no content.
using TSnapshot = std::map<std::wstring, std::string>;

// Listed through the platform, which reads deep folders in full.
inline void Snapshot(const std::wstring& folder, const std::wstring& relative, TSnapshot& result) {
  for (auto& entry : platform::ListFolderEntries(folder + relative)) {
    std::wstring name = relative.empty() ? entry.Name : relative.substr(1) + L"\\" + entry.Name;
    if (entry.IsFolder) {
      result[name + L"\\"] = "";
      Snapshot(folder, relative + L"\\" + entry.Name, result);
    } else {
      result[name] = ReadFile(folder + L"\\" + name);
    }
  }
}

inline TSnapshot Snapshot(const std::wstring& folder) {
  TSnapshot result;
  Snapshot(folder, L"", result);
  return result;
}

inline std::string Bytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// The real kinds with the platform's services; a test may install services of its own.
class FileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallFileSystem();
    platform::InstallCodePage();
    ReleaseOperations();
    StartEngine();
    root->SetValue(L"SetupPath", Variant(setupFolder.Path()));
    player = std::make_shared<TScenarioPlayer>(root, &controller);
    controller.Player = player.get();
  }
  void TearDown() override {
    player.reset();
    ReleaseOperations();
    SetFileServices(nullptr);
    // Other tests of this program expect the portable layers.
    SetFileSystem(nullptr);
    SetCodePage(nullptr, nullptr);
  }

  // Compiles text-form operations, one after another, into a scenario stream.
  ItlStreamPtr Build(const std::vector<std::wstring>& texts, int* count = nullptr) {
    ItlStreamPtr scenario = TtlStream::Create();
    TScenarioPlayer builder(root, nullptr);
    builder.Init(TtlStream::Create(), scenario, true);
    int total = 0;
    for (const std::wstring& text : texts) {
      ItlJSONPtr node = TtlJSON::Create();
      node->ParseSrc(text);
      auto info = TOperationInfo::Create(node->GetChildByIndex(0), root);
      total += builder.StoreOperation(*info);
    }
    builder.Clear();
    if (count) *count = total;
    scenario->SetPos(0);
    return scenario;
  }

  // Plays a scenario forward recording into `undo` (none: nothing recorded).
  TState Play(const ItlStreamPtr& scenario, const ItlStreamPtr& undo) {
    scenario->SetPos(0);
    player->Init(scenario, undo, true);
    return player->Start();
  }

  TState PlayBackwards(const ItlStreamPtr& undo) {
    player->Init(undo, nullptr, false);
    return player->Start();
  }

  std::vector<std::wstring> Errors() {
    std::vector<std::wstring> texts;
    for (auto& [text, type] : controller.Errors) texts.push_back(text);
    return texts;
  }

  // The record names and first payload strings of a stream (the action of File records).
  static std::vector<std::wstring> Actions(const ItlStreamPtr& stream) {
    std::vector<std::wstring> actions;
    stream->SetPos(0);
    while (stream->RemainSize() > 0) {
      uint64_t end = static_cast<uint64_t>(stream->ReadInt64());
      stream->ReadWideStr();
      stream->ReadWideStr();
      actions.push_back(stream->ReadWideStr());
      stream->SetPos(RecordEnd(end));
    }
    stream->SetPos(0);
    return actions;
  }

  std::wstring Var(const std::wstring& name) { return root->GetValueDef(name, Variant(L""), false).ToString(); }

  TTestFolder setupFolder{L"setup"};
  std::shared_ptr<TOperationInfo> root = NewRoot();
  TFakeController controller;
  std::shared_ptr<TScenarioPlayer> player;
};

// A path as a quoted text-form value that comes back literally.
inline std::wstring Q(const std::wstring& value) { return UndoValue(value); }

}  // namespace ferry::test
