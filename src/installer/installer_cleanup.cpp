// Packing the logs for support and removing what a product or an earlier run left behind.
#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "foundation/threads.h"
#include "engine/reboot_entry.h"
#include "installer/installer.h"
#include "platform/folder_list.h"
#include "platform/path_ops.h"
#include "platform/registry.h"
#include "platform/process.h"
#include "platform/restart_manager.h"
#include "platform/zip_writer.h"

namespace ferry {

// Never removed whole, whatever a damaged registration names as the product's folder.
bool IsRootFolder(const std::wstring& folder) {
  std::wstring path = TrimRight(folder, L"\\/");
  if (path.rfind(L"\\\\?\\", 0) == 0) path = path.substr(4);
  if (path.empty() || (path.size() == 2 && path[1] == L':')) return true;
  if (path.rfind(L"\\\\", 0) == 0) {
    auto parts = Split(path.substr(2), L"\\");
    return parts.size() <= 2;
  }
  return false;
}

platform::ItlRestartManager& TInstaller::RestartManager() {
  if (!FRestartManager) FRestartManager = platform::TtlRestartManager::Create();
  return *FRestartManager;
}

void TInstaller::PackLogs(const std::wstring& fileName) {
  std::wstring own;
  {
    // This run's log stays as it is from here on, so that it can be packed whole.
    std::lock_guard guard(FLogLock);
    if (FLog) own = FLog->FileName();
    FLog.reset();
  }
  try {
    // "<package> on <computer> (*.log": the logs of this package's runs on this computer, from the folder
    // this run logs to; the logs of other products stay private to them.
    std::wstring stem = FSetupFileName.substr(FSetupFileName.find_last_of(L"\\/") + 1);
    if (size_t dot = stem.rfind(L'.'); dot != std::wstring::npos && dot > 0) stem.resize(dot);
    const std::wstring prefix = LowerCase(stem + MiddleOfLogName());
    std::wstring folder = own.empty() ? TempFolder() : own.substr(0, own.find_last_of(L"\\/") + 1);
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    std::vector<std::wstring> logs;
    // Links are left out of the listing: a log planted as a link would pack what it points to.
    for (const auto& entry : platform::ListFolderEntries(folder)) {
      std::wstring name = LowerCase(entry.Name);
      if (!entry.IsFolder && HasSuffix(name, L".log") && name.rfind(prefix, 0) == 0) logs.push_back(entry.Name);
    }
    platform::TtlZipWriter zip(fileName);
    for (const auto& log : logs) {
      // A log that cannot be read (deleted meanwhile) does not keep the others out of the archive.
      try {
        zip.AddFile(folder + log, log);
      } catch (const Error&) {
      }
    }
    zip.Close();
  } catch (const std::exception&) {
  }
}

void TInstaller::CleanUp() {
  FVariables->SetValue(L"Finished", Variant(true));
  auto quietly = [](const TtlProc& step) {
    try {
      step();
    } catch (const std::exception&) {
    }
  };
  TSetupInfo installed;
  quietly([&] { installed = InstalledInfo(); });
  if (installed.HasID()) SafeDeleteDir(installed.Path);
  SafeDeleteDir(FVariables->GetText(L"SetupPath"));
  // An empty name would delete the whole RunOnce key, and an empty path is no key of the product.
  std::wstring productId = FVariables->GetText(L"ProductID");
  if (!productId.empty()) quietly([&] { platform::RemoveRegistry(c_RunOnceKey, productId); });
  if (installed.HasID()) {
    quietly([&] {
      std::wstring key = RegPath();
      if (!key.empty()) platform::RemoveRegistry(key, L"");
    });
  }
  // The clean-up finish page belongs to the wizard; silent runs end here.
}

void TInstaller::SafeDeleteFile(const std::wstring& file) {
  if (platform::RemovePath(file) != platform::TtlRemoval::rmFailed || !platform::PathExists(file)) return;
  // Held open by another program: have the restart manager close the programs that hold it.
  try {
    auto& manager = RestartManager();
    manager.SetResource(file);
    std::vector<platform::ProcessInfoPtr> apps;
    manager.GetBlockApp(false, apps);
    for (const auto& app : apps) {
      // This program may hold the file itself (it runs from it); closing it would end the run.
      if (app->GetId() == platform::CurrentProcessId()) continue;
      try {
        manager.ShutDown(app->GetPath(), true);
      } catch (const Error&) {
      }
    }
    platform::RemovePath(file);
  } catch (const std::exception&) {
  }
}

void TInstaller::SafeDeleteDir(const std::wstring& folder) {
  try {
    if (folder.empty() || IsRootFolder(folder)) return;
    if (!platform::PathExists(folder) && !platform::IsLink(folder)) return;
    // The one removal walk: a link inside the folder (where users may have made one, under ProgramData)
    // goes as a link, and its target stays as it is.
    platform::RemoveFolderTree(folder, [this](const std::wstring& file) { SafeDeleteFile(file); });
  } catch (const std::exception&) {
  }
}

void TInstaller::CleanUpUselessTasks() {
  std::wstring setupPath = FVariables ? FVariables->GetText(L"SetupPath") : std::wstring();
  // Without the product's folder there is no script of it; ".bat" alone would name a file in the
  // current folder.
  if (setupPath.empty()) return;
  std::wstring script = setupPath + L".bat";
  TryProc(
      [&] {
        auto& files = FileSystem();
        if (files.FileExists(script) && !files.RemoveFile(script))
          throw Error(Format(L"Unable to delete the file \"%s\"", {script}));
      },
      5000, 100);
}

}  // namespace ferry
