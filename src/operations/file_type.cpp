/*
 * Registers or unregisters a file extension for the product through the integration services and
 * records the undo of a registration. Parse writes action, caption and extension, then the target,
 * icon and priority list for Install, or the previous owner for Restore. Execute reads the same
 * fields back in that order. Failures other than cancellation are logged and the setup goes on.
 * The Restore action only hands an extension back when its current owner is missing.
 */
#include "operations/file_type.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/integration_services.h"
#include "operations/product_services.h"
#include "operations/registry_services.h"
#include "operations/undo_text.h"
#include "platform/file_types.h"

namespace ferry {

namespace {

// Example: classes "C" and extension "txt" give "C\.txt"; the extension is expected without its
// dot.
std::wstring ExtensionKey(const std::wstring& classes, const std::wstring& ext) { return classes + L"\\." + ext; }

// The record is left open so callers can append fields; each caller adds the closing brace.
std::wstring UndoRecord(const wchar_t* action, const std::wstring& caption, const std::wstring& ext) {
  return std::wstring(L"FileType : { Action: \"") + action + L"\" Caption : " + UndoValue(caption) +
         L" Extension : " + UndoValue(ext);
}

// Gives the extension back to the ProgId that opened it before, unless another program has taken it
// since: only a missing owner or one whose key is gone is replaced.
void Restore(const std::wstring& classes, const std::wstring& ext, const std::wstring& previous) {
  auto reg = RegistryServices();
  const std::wstring current = reg->ReadStr(ExtensionKey(classes, ext), L"", L"");
  // Orphaned means no owner is named, or the named owner's key has been deleted.
  bool orphaned = current.empty() || !reg->Exists(classes + L"\\" + current, L"");
  // The previous owner is restored only while its own key still exists, so the extension never
  // points at a ProgId that is gone.
  if (orphaned && reg->Exists(classes + L"\\" + previous, L""))
    reg->WriteStr(ExtensionKey(classes, ext), L"", previous);
}

}  // namespace

void TFileType::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  // With no Action given, the operation installs.
  std::wstring action = info.GetValueDef(L"Action", Variant(L"Install"), true, false).ToString();
  std::wstring ext = info.GetValueDef(L"Extension", Variant::Null(), true, false).ToString();
  std::wstring caption = info.GetValueDef(L"Caption", Variant::Null(), true, false).ToString();
  // An extension made of run-time values is checked when it runs.
  if (ext.find(L"$(") == std::wstring::npos) platform::CheckFileExtension(ext);
  Msg(ext + L": " + caption, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(caption);
  stream->WriteWideStr(ext);
  // Execute reads exactly these fields in this order; any other action writes only the three
  // strings above.
  if (SameText(action, L"Install")) {
    stream->WriteWideStr(info.GetValueDef(L"Target", Variant::Null(), false, false).ToString());
    stream->WriteWideStr(info.GetValueDef(L"Icon", Variant(L"0"), false, false).ToString());
    stream->WriteWideStr(info.GetValueDef(L"AppPriority", Variant(L""), true, false).ToString());
  } else if (SameText(action, L"Restore")) {
    stream->WriteWideStr(info.GetValueDef(L"Target", Variant::Null(), false, false).ToString());
  }
}

void TFileType::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring caption = player.ReadExpandedStr();
  std::wstring given = player.ReadExpandedStr();
  // Product and Major come from the scenario's variables and shape the ProgId and the family's
  // shared ordering.
  const std::wstring product = player.Vars().Expand(L"$(Product)");
  const std::wstring major = player.Vars().Expand(L"$(Major)");
  auto services = IntegrationServices();
  const std::wstring classes = player.Scope().ClassesRoot();

  if (SameText(action, L"Install")) {
    std::wstring target = player.ReadExpandedStr();
    std::wstring icon = player.ReadExpandedStr();
    std::vector<std::wstring> priority = Split(player.ReadExpandedStr(), L";");
    // Empty names are dropped: "A;;B;" gives A and B.
    std::erase_if(priority, [](const std::wstring& name) { return name.empty(); });
    // Checked here, after expansion, because Parse skips extensions holding run-time values.
    const std::wstring ext = platform::CheckFileExtension(given);
    player.SetDescription(Format(L"Registering file type \"%s\"", {caption}));
    try {
      // Read before RegFileType, which would otherwise already show this product as the owner.
      const std::wstring previous = RegistryServices()->ReadStr(ExtensionKey(classes, ext), L"", L"");
      const std::wstring progId = platform::GenerateProgId(ext, product, major);
      // Played after the unregistration, this record hands the extension back to its former owner.
      if (!previous.empty() && !SameText(previous, progId) && services->NeedOverwrite(ext, product, priority, classes))
        player.AddOperationByStr(UndoRecord(L"Restore", caption, ext) + L" Target : " + UndoValue(previous) + L"}");
      // Recorded before RegFileType runs, so the unregistration is undone even when registration
      // fails partway.
      player.AddOperationByStr(UndoRecord(L"UnInstall", caption, ext) + L"}");
      services->RegFileType(ext, target, caption, icon, product, major, priority, classes);
    } catch (const CancelError&) {
      throw;
    } catch (const std::exception&) {
      ProductServices()->Log(Format(L"An exception occurred when registering the %s file type:\r\n%s",
                                    {given, CurrentExceptionMessage()}));
    }
  } else if (SameText(action, L"UnInstall")) {
    player.SetDescription(Format(L"Unregistering file type \"%s\"", {caption}));
    try {
      services->UnRegFileType(platform::CheckFileExtension(given), product, major, classes);
    } catch (const CancelError&) {
      throw;
    } catch (const std::exception&) {
      ProductServices()->Log(Format(L"An exception occurred when unregistering the %s file type:\r\n%s",
                                    {given, CurrentExceptionMessage()}));
    }
  } else if (SameText(action, L"Restore")) {
    // The previous owner comes from the record written at install time.
    std::wstring previous = player.ReadExpandedStr();
    Restore(classes, platform::CheckFileExtension(given), previous);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
