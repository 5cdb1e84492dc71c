#include "platform/services.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::platform {

namespace {

// The service manager keeps key names and display names up to this length.
constexpr size_t c_MaxServiceName = 256;

bool HasControl(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Key names end up in registry paths and in command lines of tools such as sc.exe: a blank, quote or
// slash in one is almost always a scenario mistake that would be costly to undo later.
void CheckKeyName(const std::wstring& name, const wchar_t* what) {
  if (name.empty()) throw Error(Format(L"The %s is empty.", {what}));
  if (name.size() > c_MaxServiceName)
    throw Error(Format(L"The %s \"%s\" is longer than %d characters.", {what, name, static_cast<int>(c_MaxServiceName)}));
  if (HasControl(name) || name.find_first_of(L" \"'/\\") != std::wstring::npos)
    throw Error(Format(L"The %s \"%s\" must not contain blanks, quotes, slashes or control characters.", {what, name}));
}

}  // namespace

std::wstring TServiceCommand::ImagePath() const {
  std::wstring path = Quoted || Program.find(L' ') != std::wstring::npos ? L"\"" + Program + L"\"" : Program;
  if (!Arguments.empty()) path += L" " + Arguments;
  return path;
}

TServiceCommand SplitServiceCommand(const std::wstring& commandLine,
                                    const std::function<bool(const std::wstring&)>& exists) {
  std::wstring text = Trim(commandLine);
  TServiceCommand command;
  if (!text.empty() && text[0] == L'"') {
    command.Quoted = true;
    size_t close = text.find(L'"', 1);
    if (close == std::wstring::npos) {
      command.Program = text.substr(1);
    } else {
      command.Program = text.substr(1, close - 1);
      command.Arguments = Trim(text.substr(close + 1));
    }
    return command;
  }
  // Unquoted: never the first blank-separated piece that happens to exist ("C:\Program" before
  // "C:\Program Files\..."), but the longest one.
  if (exists) {
    for (size_t end = text.size(); end != std::wstring::npos && end > 0; end = text.rfind(L' ', end - 1)) {
      std::wstring candidate = TrimRight(text.substr(0, end), L" ");
      if (!candidate.empty() && exists(candidate)) {
        command.Program = candidate;
        command.Arguments = Trim(text.substr(end));
        return command;
      }
    }
  }
  size_t dash = text.find(L" -");
  command.Program = dash == std::wstring::npos ? text : TrimRight(text.substr(0, dash), L" ");
  command.Arguments = dash == std::wstring::npos ? std::wstring() : Trim(text.substr(dash));
  return command;
}

void CheckServiceNames(const std::wstring& name, const std::wstring& displayName,
                       const std::vector<std::wstring>& dependencies) {
  CheckKeyName(name, L"service name");
  if (displayName.size() > c_MaxServiceName)
    throw Error(Format(L"The service display name \"%s\" is longer than %d characters.",
                       {displayName, static_cast<int>(c_MaxServiceName)}));
  if (Trim(displayName).empty() || HasControl(displayName) || displayName.find(L'"') != std::wstring::npos ||
      displayName != Trim(displayName))
    throw Error(Format(L"The service display name \"%s\" must not be blank, begin or end with blanks, or contain "
                       L"quotes or control characters.",
                       {displayName}));
  for (const auto& dependency : dependencies) {
    // A leading "+" names a load-order group rather than a service.
    CheckKeyName(!dependency.empty() && dependency[0] == L'+' ? dependency.substr(1) : dependency,
                 L"service dependency");
    if (SameText(dependency, name))
      throw Error(Format(L"The service \"%s\" cannot depend on itself.", {name}));
  }
}

}  // namespace ferry::platform
