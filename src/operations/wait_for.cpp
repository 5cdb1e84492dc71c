/*
 * Waits for programs to start or close or for a process to end, or checks whether a program runs.
 * Parse stores action, target, caption, a variable name only for CheckExists, and the time-out;
 * Execute must read them in that same order. A literal time-out is validated at compile time, and
 * again after expansion.
 */
#include "operations/wait_for.h"

#include <algorithm>
#include <cstdint>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/program_services.h"

namespace ferry {

namespace {

// Without a TimeOut the waits have no practical limit.
constexpr int64_t c_NoLimit = INT32_MAX;

// Accepts whole seconds from 0 to INT32_MAX, and empty text means that upper limit; "-5", "1.5"
// and "abc" throw.
int64_t TimeOutSeconds(const std::wstring& text) {
  if (text.empty()) return c_NoLimit;
  int64_t seconds = 0;
  if (!TryToInt64(Trim(text), seconds) || seconds < 0 || seconds > c_NoLimit)
    throw Error(Format(L"The time-out \"%s\" is not a number of seconds.", {text}));
  return seconds;
}

}  // namespace

void TWaitFor::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action =
      info.GetEnumValue(L"Action", {L"RunProgramm", L"CloseProgramm", L"CloseProcess", L"CheckExists"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  Msg(action + L": " + target, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(info.GetValue(L"Caption").ToString());
  if (SameText(action, L"CheckExists")) stream->WriteWideStr(info.GetValue(L"Value").ToString());
  std::wstring timeOut = info.GetValueDef(L"TimeOut", Variant(L""), false, false).ToString();
  if (timeOut.find(L'$') == std::wstring::npos) TimeOutSeconds(timeOut);
  stream->WriteWideStr(timeOut);
}

void TWaitFor::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring caption = player.ReadExpandedStr();
  std::wstring variable = SameText(action, L"CheckExists") ? player.ReadExpandedStr() : std::wstring();
  int64_t timeOut = TimeOutSeconds(player.ReadExpandedStr());
  player.SetDescription(caption);
  auto programs = ProgramServices();

  if (SameText(action, L"RunProgramm") || SameText(action, L"CloseProgramm")) {
    // Target is a semicolon list with blank items skipped: "a.exe; ;b.exe" waits for a.exe and
    // then b.exe, each with the full time-out.
    for (const auto& item : Split(target, L";"))
      if (!Trim(item).empty())
        programs->WaitForProgram(Trim(item), SameText(action, L"RunProgramm"), static_cast<uint32_t>(timeOut));
  } else if (SameText(action, L"CloseProcess")) {
    int64_t id = 0;
    // Target names a variable holding the process id, not the id itself.
    std::wstring text = player.Vars().GetValue(target).ToString();
    if (!TryToInt64(Trim(text), id) || id <= 0 || id > UINT32_MAX)
      throw Error(Format(L"The variable \"%s\" holds no process identifier: \"%s\".", {target, text}));
    // INFINITE is one more than the longest wait in milliseconds.
    auto ms = static_cast<uint32_t>(std::min<int64_t>(timeOut * 1000, 0xFFFFFFFELL));
    if (!programs->WaitForProcess(static_cast<uint32_t>(id), ms))
      throw Error(Format(L"Process %d stop timeout expired.", {id}));
  } else if (SameText(action, L"CheckExists")) {
    // Stores a boolean in the variable named by Value.
    player.Vars().SetValue(variable, Variant(programs->IsRunning(target)));
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
