#include "operations/certificate.h"

#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/integration_services.h"
#include "operations/undo_text.h"

namespace ferry {

namespace {

// Deletes every trusted root issued to the name, except the one with the kept thumbprint.
void DeleteByName(IimIntegrationServices& services, const std::wstring& name, const std::wstring& keep = L"") {
  for (const auto& cert : services.RootCertificates())
    if (SameText(cert.Subject, name) && !SameText(cert.Thumbprint, keep))
      services.DeleteRootCertificate(cert.Thumbprint);
}

}  // namespace

void TCertificate::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall"}).ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  std::wstring name = info.GetValueDef(L"Name", Variant::Null(), false, false).ToString();
  Msg(action + L": " + target + L" as " + name, TMessageType::mtNormal, true);
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(name);
}

void TCertificate::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring name = player.ReadExpandedStr();
  player.SetDescription(Format(L"Installing certificate \"%s\"", {target.substr(target.find_last_of(L"\\/") + 1)}));
  auto services = IntegrationServices();

  if (SameText(action, L"Install")) {
    // The certificate is read and checked before the store changes: a file that holds no certificate,
    // or one issued to another name that the undo record would never find, leaves the store alone.
    platform::TCertificateInfo cert = services->ReadCertificate(target);
    if (!SameText(cert.Subject, name))
      throw Error(Format(L"The certificate \"%s\" is issued to \"%s\", not to \"%s\".", {target, cert.Subject, name}));
    bool present = false;
    for (const auto& stored : services->RootCertificates())
      present = present || SameText(stored.Thumbprint, cert.Thumbprint);
    DeleteByName(*services, name, present ? cert.Thumbprint : L"");
    if (present) return;  // the machine's own copy: it was there before and stays after
    player.AddOperationByStr(L"Certificate : { Action = \"UnInstall\" Name = " + UndoValue(name) + L" Target = \"\" }");
    services->InstallRootCertificate(target);
  } else if (SameText(action, L"UnInstall")) {
    DeleteByName(*services, name);
  } else {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }
}

}  // namespace ferry
