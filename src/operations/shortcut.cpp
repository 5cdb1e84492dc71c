/*
 * Compiles a shortcut operation's properties into a stream of strings and, when played, reads them
 * back in the same order, builds a shell link and writes it. Parse checks the link name and hot
 * key only when they hold no `$`, because variable references are resolved only at play time;
 * Execute checks the expanded name again. A nested File write operation for the .lnk path records
 * the undo first, so the link is made through the program services only after that record exists.
 */
#include "operations/shortcut.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/file.h"
#include "operations/program_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

const std::vector<Variant> c_ShowStates = {L"Normal", L"Maximized", L"Minimized"};

// The link's name becomes a file name.
void CheckLinkName(const std::wstring& name) {
  // Rejects an empty name, any character Windows forbids in file names, a trailing dot or space,
  // and (below) any control character; "Tools." and "a/b" both fail.
  bool bad = name.empty() || name.find_first_of(L"<>:\"/\\|?*") != std::wstring::npos || name.back() == L'.' ||
             name.back() == L' ';
  for (wchar_t ch : name) bad = bad || ch < 32;
  if (bad) throw Error(Format(L"The link name \"%s\" cannot be a file name.", {name}));
}

// Names a link after its target's file name without the last extension: "C:\App\tool.exe" gives
// "tool", while ".profile" keeps its leading dot because a dot at position 0 is not cut.
std::wstring LinkName(const std::wstring& target) {
  std::wstring name = FileNameOf(target);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

// Anything that is not Maximized or Minimized, an empty string included, gives the normal window.
int32_t ShowCommand(const std::wstring& show) {
  if (SameText(show, L"Maximized")) return 3;  // SW_SHOWMAXIMIZED
  if (SameText(show, L"Minimized")) return 7;  // SW_SHOWMINNOACTIVE
  return 1;                                    // SW_SHOWNORMAL
}

}  // namespace

void TShortCut::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  // Without a caption the link is named after the program, which may be known only when it is played.
  std::wstring caption = info.GetValueDef(L"Caption", Variant(L""), false, false).ToString();
  if (!caption.empty() && caption.find(L'$') == std::wstring::npos) CheckLinkName(caption);
  Msg(caption.empty() ? LinkName(target) : caption, TMessageType::mtNormal, true);
  // Ten strings follow in a fixed order that Execute reads back one by one; adding or moving a
  // property means changing both.
  stream->WriteWideStr(caption);
  stream->WriteWideStr(target);
  stream->WriteWideStr(info.GetValueDef(L"Location", Variant::Null(), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Parameters", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Icon", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"IconIndex", Variant(L"0"), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"WorkingFolder", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Description", Variant(L""), false, false).ToString());
  std::wstring hotKey = info.GetValueDef(L"HotKey", Variant(L""), false, false).ToString();
  // A literal hot key is parsed here only so that a bad one fails at compile time; the text, not
  // the parsed value, is stored.
  if (hotKey.find(L'$') == std::wstring::npos) platform::ParseHotKey(hotKey);
  stream->WriteWideStr(hotKey);
  stream->WriteWideStr(info.GetEnumValue(L"Show", c_ShowStates).ToString());
}

void TShortCut::Execute(IimScenarioPlayer& player) {
  std::wstring caption = player.ReadExpandedStr();
  TShellLink link;
  link.Target = player.ReadExpandedStr();
  // Trailing backslashes go so that joining with the caption gives one separator: "C:\Links\"
  // becomes "C:\Links" and the file is "C:\Links\<caption>.lnk".
  std::wstring location = TrimRight(player.ReadExpandedStr(), L"\\");
  link.Arguments = player.ReadExpandedStr();
  link.IconLocation = player.ReadExpandedStr();
  link.IconIndex = ToInteger(player.ReadExpandedStr());
  link.WorkingFolder = player.ReadExpandedStr();
  link.Description = player.ReadExpandedStr();
  link.HotKey = platform::ParseHotKey(player.ReadExpandedStr());
  link.ShowCommand = ShowCommand(player.ReadExpandedStr());
  // The fallback runs after expansion, so a target known only at play time still names the link,
  // and the result is checked like any caption.
  if (caption.empty()) caption = LinkName(link.Target);
  CheckLinkName(caption);
  player.SetDescription(Format(L"Creating link \"%s\"", {caption}));

  // The file operation makes the folder and records the undo: the link's removal, the folders it made,
  // or a copy of a link of that name that was there before, so that uninstalling gives it back.
  player.ExecOperationByStr(L"File : {Action : \"Write\" Source : \"\" Force : \"True\" Target : " +
                            UndoValue(location + L"\\" + caption + L".lnk") + L"}");
  // Runs after the File operation above, so the folder already exists.
  ProgramServices()->CreateShortcut(location, caption, link);
}

}  // namespace ferry
