#pragma once
// The controller: the run sequence from process start to process end.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/variables.h"
#include "installer/interfaces.h"
#include "installer/setup_info.h"

namespace ferry {

// Bytes that must stay free on the system drive whatever the package.
constexpr int64_t c_MinimumSpace = 104857600;

class TInstaller : public IInstaller, public ItlVariableSource {
 public:
  TInstaller();

  // Runs the whole sequence and ends the process with the exit code. Never returns.
  [[noreturn]] void Run() override;
  // The run sequence without the final termination; answers the exit code.
  int RunSequence();

  void Log(const std::wstring& text) override;
  void LogError(const std::wstring& text) override;
  void OnError(const std::wstring& text, TInstallErrorType type) override;
  std::wstring Caption() override;

  bool GetValue(ItlVariables& asking, const std::wstring& name, Variant& value) override;

  int ExitCode() const { return FExitCode; }
  ItlVariables& Variables() { return *FVariables; }
  ItlVariables& CmdVariables() { return *FCMDVariables; }
  // Lines logged so far in this run (the log file keeps them too once it exists).
  std::vector<std::wstring> LogLines();

 protected:
  // Steps whose subsystems arrive separately; each raises a clear error until it exists.
  virtual void InitLog();
  virtual void OpenPackage();
  virtual void InitData();
  virtual bool PreChecks();
  virtual bool CheckEnviroment();
  virtual void DispatchMode();
  // Applications that hold files the setup must replace (empty when none).
  virtual std::vector<std::wstring> GetBlockApp(bool refresh);

  std::shared_ptr<TtlVariables> FVariables;
  std::shared_ptr<TtlVariables> FCMDVariables;
  TSetupInfo FCurrent;
  std::wstring FSetupFileName;
  bool FPlayerExists = false;
  int FExitCode = c_ExitCodeSuccess;

 private:
  void FinalBlock();
  std::mutex FLogLock;
  std::vector<std::wstring> FLogLines;
};

}  // namespace ferry
