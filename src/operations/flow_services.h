#pragma once
// What the flow-control operations need from the installer controller: a message to the user and a
// line in the run log. The controller installs its own services at start; until then the defaults
// write both to the console, and a question is answered with yes.
#include <memory>
#include <string>

#include "engine/controller.h"

namespace ferry {

class IimFlowServices {
 public:
  virtual ~IimFlowServices() = default;
  // Shows the text; answers one of the dialog results (yes when nobody can be asked).
  virtual int Dialog(TtlDialogType type, const std::wstring& title, const std::wstring& text, bool yesNo);
  virtual void Log(const std::wstring& text);
};

std::shared_ptr<IimFlowServices> FlowServices();
// An empty pointer restores the defaults.
void SetFlowServices(std::shared_ptr<IimFlowServices> services);

}  // namespace ferry
