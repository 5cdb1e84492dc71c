#pragma once
// What the scenario engine needs from the installer controller, and the enumerations the engine shares
// with the controller and the wizard. The controller implements IimController and hands itself to the
// player it creates; the engine never reaches for the controller by itself, so it builds and runs
// without the controller (the builder, the tests).
#include <cstdint>
#include <string>

#include "engine/install_scope.h"
#include "foundation/stream.h"

namespace ferry {

enum class TInstallErrorType { etMinor = 0, etMajor = 1, etFatal = 2 };
enum class TtlDialogType { dtStatic = 0, dtWarning = 1, dtError = 2, dtInfo = 3 };
enum class TtlDirection { tldNone = 0, tldBack = 1, tldForward = 2, tldCancel = 3 };

// The description of a wizard stage, passed from the scenario to the wizard.
struct TStageDesc {
  std::wstring Caption;
  std::wstring Description;
  std::wstring WaitMessage;
};

// One input control of a stage, filled by the input operation and built by the wizard.
struct TimControlInfo {
  std::wstring ID, DataType, Caption, Description;
  bool Hidden = false;
  std::wstring Default, Source, CmdValue, Feature, Incompatible;
  int32_t MinLen = 0, Width = 0;
  TtlDialogType DialogType = TtlDialogType::dtStatic;
};

class IimController {
 public:
  virtual ~IimController() = default;
  // One line of the run log.
  virtual void Log(const std::wstring& text) = 0;
  virtual void LogError(const std::wstring& text) = 0;
  // The error sink: shows the retry-or-cancel choice, or stops the player in silent mode.
  virtual void OnError(const std::wstring& text, TInstallErrorType type) = 0;
  virtual bool IsSilent() = 0;
  virtual void LockMainWindow() = 0;
  virtual void UnLockMainWindow() = 0;
  // Appends the next part of the main script to `destination` at its position; false when nothing
  // more will come.
  virtual bool AsyncUnPack(const ItlStreamPtr& destination) = 0;
  // Delivers the main script again from the part that holds the script position `position`, a part
  // delivered before and dropped since: `destination` is emptied and receives that part, and AsyncUnPack
  // goes on with the parts after it. Answers the script position of destination's first byte, or -1
  // when the script cannot be delivered again.
  virtual int64_t ReloadScript(int64_t position, const ItlStreamPtr& destination) { return -1; }
  // The run asked for a reboot: store what the next run needs and offer the reboot.
  virtual void ContinueAfterReboot() = 0;
  virtual void InitStage(const TStageDesc& stage) = 0;
  virtual void AddStageControl(const TimControlInfo& control) = 0;
  virtual TtlDirection WaitForStage() = 0;
  // Names the file an operation is about to replace, so that the applications holding it can be found
  // when the replacement fails.
  virtual void SetResource(const std::wstring& name) {}
  // For whom the run installs; machine-wide unless the controller says otherwise.
  virtual const TInstallScope& Scope() {
    static const TInstallScope machine;
    return machine;
  }
};

// A run without a user and without a log, for the tools that play scenarios outside the setup program:
// no windows, no package behind it, every stage passed forward. What an error does is up to the tool.
class TSilentController : public IimController {
 public:
  void Log(const std::wstring&) override {}
  void LogError(const std::wstring&) override {}
  bool IsSilent() override { return true; }
  void LockMainWindow() override {}
  void UnLockMainWindow() override {}
  bool AsyncUnPack(const ItlStreamPtr&) override { return false; }
  void ContinueAfterReboot() override {}
  void InitStage(const TStageDesc&) override {}
  void AddStageControl(const TimControlInfo&) override {}
  TtlDirection WaitForStage() override { return TtlDirection::tldForward; }
};

}  // namespace ferry
