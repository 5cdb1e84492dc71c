/*
 * Defines one input control of a setup stage. Parse writes eight strings, then MinLen and
 * LabelWidth as integers, and adds a help entry to the Help value of the operation info. Execute
 * reads the fields back in that order into a TimControlInfo and hands it to the player's stage.
 * FormatDescription wraps help text into prefixed lines.
 */
#include "operations/input.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/text.h"

namespace ferry {

namespace {

const std::wstring c_CrLf = L"\r\n";
const std::wstring c_DefaultHelpDesc = L" ";

void AppendAfter(std::wstring& text, const std::wstring& part, const std::wstring& separator) {
  // The separator is added only between parts: "a" plus "b" with CRLF gives "a\r\nb", and no
  // separator is doubled.
  if (!text.empty() && !HasSuffix(text, separator)) text += separator;
  text += part;
}

void AddHelpEntry(IimOperationInfo& info, const std::wstring& id, const std::wstring& type,
                  const std::wstring& description) {
  std::wstring helpDesc = info.GetValueDef(L"HelpDesc", Variant(c_DefaultHelpDesc), true, false).ToString();
  // The single space marks a HelpDesc that was not given. A Feature then gets a built text:
  // description "Reports." becomes Enabling or disabling feature "Reports".
  if (helpDesc == c_DefaultHelpDesc && !description.empty() && SameText(type, L"Feature")) {
    std::wstring name = HasSuffix(description, L".") ? description.substr(0, description.size() - 1) : description;
    helpDesc = L"Enabling or disabling feature \"" + name + L"\"";
  }
  // An explicitly empty HelpDesc leaves the control out of the help.
  if (helpDesc.empty()) return;
  std::wstring help = info.GetValueDef(L"Help", Variant(L""), true, false).ToString();
  // Example: ID "a;b" gives the line "  -a or -b", with a blank line before it when Help already
  // has entries.
  AppendAfter(help, L"  -" + ReplaceAll(id, L";", L" or -"), c_CrLf + c_CrLf);
  info.SetValue(L"Help", Variant(help));
  // The description is wrapped at 90 characters, each line indented six spaces under its ID line.
  AppendAfter(help, FormatDescription(L"      ", helpDesc, 90), c_CrLf);
  info.SetValue(L"Help", Variant(help));
}

}  // namespace

std::wstring FormatDescription(const std::wstring& prefix, std::wstring description, size_t maxLength) {
  // A zero width would never shorten the text, so it becomes 1.
  if (maxLength == 0) maxLength = 1;
  std::wstring result;
  while (!description.empty()) {
    size_t take = description.size();
    if (take > maxLength) {
      // Breaks after the last space among the first maxLength characters, or cuts hard when there
      // is none. With width 10, "alpha beta gamma" gives "alpha " and then "beta gamma".
      size_t space = description.rfind(L' ', maxLength - 1);
      take = space == std::wstring::npos ? maxLength : space + 1;
    }
    // A line break inside a line becomes a space; the lines' own breaks come only from the CRLF
    // added below.
    std::wstring line = ReplaceAll(description.substr(0, take), c_CrLf, L" ");
    description.erase(0, take);
    result += prefix + line + c_CrLf;
  }
  // Trims trailing whitespace, the last CRLF included; all-blank text ends empty.
  size_t end = result.find_last_not_of(L" \t\r\n");
  result.erase(end == std::wstring::npos ? 0 : end + 1);
  return result;
}

void TInput::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring id = info.GetValueDef(L"ID", Variant::Null(), false, false).ToString();
  std::wstring caption = info.GetValueDef(L"Caption", Variant(info.Expand(id)), false, true).ToString();
  std::wstring description = info.GetValueDef(L"Description", Variant(L""), false, true).ToString();
  std::wstring type = info.GetEnumValue(L"Type", {L"String", L"Integer", L"Path", L"Boolean", L"List", L"Password",
                                                  L"Select", L"Feature"})
                          .ToString();
  std::wstring def = info.GetValueDef(L"Default", Variant(L""), false, false).ToString();
  std::wstring source = info.GetValueDef(L"Source", Variant(L""), false, false).ToString();
  std::wstring hidden = info.GetValueDef(L"Hidden", Variant(L"False"), false, false).ToString();
  std::wstring incompatible = info.GetValueDef(L"Incompatible", Variant(L""), false, false).ToString();
  // MinLen and LabelWidth are the only fields written as integers; Execute reads them with ReadInt
  // after the eight strings.
  int32_t minLen = ToInteger(info.GetValueDef(L"MinLen", Variant(L"0"), true, false).ToString());
  int32_t labelWidth = ToInteger(info.GetValueDef(L"LabelWidth", Variant(L"100"), true, false).ToString());
  Msg(type + L": " + id);
  // The order here is the order Execute reads back.
  for (const std::wstring* text : {&id, &caption, &description, &type, &def, &source, &hidden, &incompatible})
    stream->WriteWideStr(*text);
  stream->WriteInt(minLen);
  stream->WriteInt(labelWidth);
  AddHelpEntry(info, id, type, description);
}

void TInput::Execute(IimScenarioPlayer& player) {
  TimControlInfo control;
  control.ID = player.ReadExpandedStr();
  control.Caption = ReadShownStr(player);
  control.Description = ReadShownStr(player);
  control.DataType = player.ReadExpandedStr();
  control.Default = player.ReadExpandedStr();
  control.Source = player.ReadExpandedStr();
  // Parse writes "False" when Hidden is not given.
  control.Hidden = ToBoolean(player.ReadExpandedStr());
  control.Incompatible = player.ReadExpandedStr();
  control.MinLen = player.Data()->ReadInt();
  control.Width = player.Data()->ReadInt();
  // Every input control is shown with the info dialog type.
  control.DialogType = TtlDialogType::dtInfo;
  player.AddStageControl(control);
}

}  // namespace ferry
