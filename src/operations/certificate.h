#pragma once
// The certificate operation: puts a certificate that ships with the product into the local machine's
// trusted root store and takes it out again by its subject's common name. A copy that the machine had
// before the installation stays when the product goes.
#include "engine/operation.h"

namespace ferry {

class TCertificate final : public IimOperation {
 public:
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;
};

}  // namespace ferry
