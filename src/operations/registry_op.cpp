#include "operations/registry_op.h"

#include <optional>

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/undo_text.h"
#include "operations/registry_services.h"
#include "operations/unknown_action.h"

namespace ferry {

namespace {


// Besides the three kinds a scenario author writes, undo records use `Raw` (a value of any kind, exactly
// as it was: "<kind code>:<hex bytes>") and `Key` (the key without a default value).
const std::vector<Variant> c_Types = {L"String", L"Boolean", L"Integer", L"Raw", L"Key"};

std::wstring Hex(const std::vector<uint8_t>& bytes) {
  static const wchar_t digits[] = L"0123456789ABCDEF";
  std::wstring out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TRegValueData ParseRaw(const std::wstring& text) {
  auto fail = [&]() -> TRegValueData { throw Error(Format(L"Invalid raw registry value \"%s\".", {text})); };
  size_t colon = text.find(L':');
  if (colon == std::wstring::npos) return fail();
  int64_t type = 0;
  if (!TryToInt64(text.substr(0, colon), type) || type < 0 || type > 0xFFFFFFFFLL) return fail();
  std::wstring hex = text.substr(colon + 1);
  if (hex.size() % 2) return fail();
  auto nibble = [&](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    return -1;
  };
  TRegValueData value;
  value.Type = static_cast<uint32_t>(type);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return fail();
    value.Data.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return value;
}

// The old content in the Type and Value of an Install record that writes it back exactly: a DWORD as
// "Integer", a string as "String" when writing the text gives the same bytes, anything else as "Raw".
std::pair<std::wstring, std::wstring> BackupForm(const TRegValueData& value) {
  if (value.Type == platform::c_RegDword && value.Data.size() == 4) {
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(value.Data[0]) | (static_cast<uint32_t>(value.Data[1]) << 8) |
                                     (static_cast<uint32_t>(value.Data[2]) << 16) |
                                     (static_cast<uint32_t>(value.Data[3]) << 24));
    return {L"Integer", std::to_wstring(n)};
  }
  if (value.Type == platform::c_RegSz && value.Data.size() % 2 == 0 && value.Data.size() >= 2) {
    std::wstring text(value.Data.size() / 2 - 1, L'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<wchar_t>(value.Data[2 * i] | (value.Data[2 * i + 1] << 8));
    if (text.find(L'\0') == std::wstring::npos && StringBytes(text) == value.Data) return {L"String", text};
  }
  return {L"Raw", std::to_wstring(value.Type) + L":" + Hex(value.Data)};
}

// The registry branch a record works in: "32", "64" or empty for the process's own (no view flag).
// A value still holding a variable reference is checked when it is played.
TRegView ParseView(const std::wstring& text) {
  if (text.empty()) return TRegView::rvDefault;
  if (text == L"32") return TRegView::rv32;
  if (text == L"64") return TRegView::rv64;
  throw Error(Format(L"The registry view \"%s\" is not valid: use 32 or 64.", {text}));
}

// The parent key of a registry path; empty for a root.
std::wstring ParentKey(const std::wstring& path) {
  std::wstring trimmed = TrimRight(path, L"\\");
  size_t slash = trimmed.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : trimmed.substr(0, slash);
}

// What one record works on, and the undo records it writes.
struct TRegistryContext {
  IimScenarioPlayer& Player;
  std::wstring Path;
  std::wstring Name;
  bool Shared = false;
  // As written in the record; undo records carry it on, so that they restore the branch changed.
  std::wstring ViewText{};
  TRegView View = TRegView::rvDefault;
  std::shared_ptr<IimRegistryServices> Reg = RegistryServices();

  std::wstring Head(const wchar_t* action, const std::wstring& path, const std::wstring& name) const {
    std::wstring head = std::wstring(L"Registry : { Action : \"") + action + L"\" Path : " + UndoValue(path) +
                        L" Name : " + UndoValue(name) + L" Shared: \"" + UndoBool(Shared) + L"\"";
    if (!ViewText.empty()) head += L" View : " + UndoValue(ViewText);
    return head;
  }
  void UndoUnInstall(const std::wstring& path, const std::wstring& name) {
    Player.AddOperationByStr(Head(L"UnInstall", path, name) + L"}");
  }
  void UndoInstall(const std::wstring& path, const std::wstring& name, const std::wstring& value,
                   const std::wstring& type) {
    Player.AddOperationByStr(Head(L"Install", path, name) + L" Value : " + UndoValue(value) +
                             L" Type : " + UndoValue(type) + L"}");
  }
  void UndoRemoveKey(const std::wstring& path) { Player.AddOperationByStr(Head(L"Remove", path, L"") + L"}"); }

  // Records the operation that writes the value back as it is now. For the default value of a key
  // that has none, the record restores exactly that: the key without a default value.
  void BackupValue(const std::wstring& path, const std::wstring& name) {
    std::optional<TRegValueData> old = Reg->ReadValue(path, name, View);
    if (!old) {
      if (name.empty()) UndoInstall(path, name, L"", L"Key");
      return;
    }
    auto [type, value] = BackupForm(*old);
    UndoInstall(path, name, value, type);
  }

  // Records everything below the key, so that removing it can be undone completely.
  void BackupTree(const std::wstring& keyPath) {
    const std::wstring path = TrimRight(keyPath, L"\\");  // subkey paths are joined with one backslash
    BackupValue(path, L"");
    for (const auto& name : Reg->Enum(path, true, View))
      if (!name.empty()) BackupValue(path, name);
    for (const auto& sub : Reg->Enum(path, false, View)) BackupTree(sub);
  }

  // Removes the value Name, or with an empty Name the whole key, after recording how to put it back;
  // false when there was nothing to remove.
  bool RemoveKey() {
    if (!Reg->Exists(Path, Name, View)) return false;
    Player.SetDescription(Format(L"Removing from registry \"%s|%s\"", {Path, Name}));
    if (Name.empty()) BackupTree(Path);
    else BackupValue(Path, Name);
    Reg->Remove(Path, Name, View);
    return true;
  }

  void RecordCreatedKeys() {
    std::vector<std::wstring> missing;
    for (std::wstring key = TrimRight(Path, L"\\"); !key.empty() && !Reg->Exists(key, L"", View);
         key = ParentKey(key))
      missing.push_back(key);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) UndoRemoveKey(*it);
  }
};

void Install(TRegistryContext& c, const std::wstring& type, const std::wstring& value) {
  // The new content is converted before anything is removed: a value that cannot be written must not
  // cost the old one.
  std::optional<TRegValueData> raw;
  std::optional<int32_t> number;
  std::optional<bool> flag;
  if (SameText(type, L"Boolean")) flag = Variant(value).ToBool();
  else if (SameText(type, L"Integer")) number = ToInteger(value);
  else if (SameText(type, L"Raw")) raw = ParseRaw(value);

  bool keyExists = c.Reg->Exists(c.Path, L"", c.View);
  if (!keyExists) c.RecordCreatedKeys();
  bool found;
  if (c.Name.empty()) {
    // Only the default value goes; the key keeps its subkeys and other values.
    found = keyExists;
    if (found) {
      c.BackupValue(c.Path, L"");
      c.Reg->DeleteValue(c.Path, L"", c.View);
    }
  } else {
    found = c.RemoveKey();
  }
  if (!found) {
    if (c.Name.empty()) c.UndoInstall(c.Path, L"", L"", L"Key");
    else c.UndoUnInstall(c.Path, c.Name);
  }

  if (SameText(type, L"String")) c.Reg->WriteStr(c.Path, c.Name, value, c.View);
  else if (flag) c.Reg->WriteInt(c.Path, c.Name, *flag ? 1 : 0, c.View);
  else if (number) c.Reg->WriteInt(c.Path, c.Name, *number, c.View);
  else if (raw) c.Reg->WriteValue(c.Path, c.Name, *raw, c.View);
  else c.Reg->CreateKey(c.Path, c.View);  // "Key" and unknown kinds write no value
}

std::wstring JoinList(const std::vector<std::wstring>& items) {
  std::wstring list;
  for (const auto& item : items) {
    if (!list.empty() && list.back() != L';') list += L';';
    list += item;
  }
  return list;
}

}  // namespace

void RecordCreatedKeys(IimScenarioPlayer& player, const std::wstring& path) {
  TRegistryContext c{player, path, L""};
  c.RecordCreatedKeys();
}

void TRegistry::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall", L"CheckExists", L"Read", L"Append",
                                                      L"Remove", L"EnumKeys", L"EnumValues", L"CleanUp"})
                            .ToString();
  std::wstring path = info.GetValueDef(L"Path", Variant(), false, false).ToString();
  std::wstring name = info.GetValueDef(L"Name", Variant(L""), false, false).ToString();
  stream->WriteWideStr(action);
  stream->WriteWideStr(path);
  stream->WriteWideStr(name);
  stream->WriteBln(info.GetValueDef(L"Shared", Variant(false), true, false).ToBool());
  Msg(action + L": " + path + L"\\" + name, TMessageType::mtNormal, true);
  if (Same(action, {L"Install", L"Append"})) {
    stream->WriteWideStr(info.GetEnumValue(L"Type", c_Types).ToString());
    stream->WriteWideStr(info.GetValueDef(L"Value", Variant(L""), false, false).ToString());
  } else if (Same(action, {L"Read", L"CheckExists", L"EnumKeys", L"EnumValues"})) {
    stream->WriteWideStr(info.GetValueDef(L"Value", Variant(L""), false, false).ToString());
  }
  // The view goes last and only when given, so that records without it keep their old bytes.
  std::wstring view = info.GetValueDef(L"View", Variant(L""), false, false).ToString();
  if (!view.empty()) {
    if (view.find(L'$') == std::wstring::npos) ParseView(view);
    stream->WriteWideStr(view);
  }
}

void TRegistry::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  TRegistryContext c{player, player.ReadExpandedStr(), player.ReadExpandedStr()};
  c.Shared = player.Data()->ReadBln();
  // The fields the action stores come before the view, which records of older setups do not have.
  std::wstring type, value, variable;
  if (Same(action, {L"Install", L"Append"})) {
    type = player.ReadExpandedStr();
    value = player.ReadExpandedStr();
  } else if (Same(action, {L"Read", L"CheckExists", L"EnumKeys", L"EnumValues"})) {
    variable = player.ReadExpandedStr();
  }
  if (player.PayloadRemains()) c.ViewText = player.ReadExpandedStr();
  c.View = ParseView(c.ViewText);
  if (!Same(action, {L"Read", L"CheckExists", L"EnumKeys", L"EnumValues"})) player.Scope().CheckRegistryWrite(c.Path);

  if (SameText(action, L"Install")) {
    player.SetDescription(Format(L"Writing to registry \"%s\\%s\"", {c.Path, c.Name}));
    Install(c, type, value);
  } else if (SameText(action, L"UnInstall")) {
    c.RemoveKey();
  } else if (SameText(action, L"Remove")) {
    // Undo of a key the setup created: it goes only when nothing was put into it since.
    if (!c.Name.empty())
      throw Error(Format(L"The registry action \"Remove\" removes an empty key; the value name \"%s\" is not expected.",
                         {c.Name}));
    if (c.Reg->KeyIsEmpty(c.Path, c.View)) c.RemoveKey();
  } else if (SameText(action, L"CheckExists")) {
    player.Vars().SetValue(variable, Variant(c.Reg->Exists(c.Path, c.Name, c.View)));
  } else if (SameText(action, L"Read")) {
    std::wstring text = c.Reg->ValueType(c.Path, c.Name, c.View) == L"Integer"
                            ? std::to_wstring(c.Reg->ReadInt(c.Path, c.Name, 0, c.View))
                            : c.Reg->ReadStr(c.Path, c.Name, L"", c.View);
    player.Vars().SetValue(variable, Variant(text));
  } else if (SameText(action, L"EnumKeys") || SameText(action, L"EnumValues")) {
    std::wstring list = JoinList(c.Reg->Enum(c.Path, SameText(action, L"EnumValues"), c.View));
    player.Vars().SetValue(variable, Variant(list));
  } else if (SameText(action, L"CleanUp")) {
    c.RemoveKey();
    if (c.Name.empty()) c.Path = ParentKey(c.Path);
    c.Name.clear();
    while (!ParentKey(c.Path).empty() && c.Reg->KeyIsEmpty(c.Path, c.View)) {
      c.RemoveKey();
      c.Path = ParentKey(c.Path);
    }
  } else {
    UnknownAction(action);
  }
}

}  // namespace ferry
