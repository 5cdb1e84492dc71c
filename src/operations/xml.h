#pragma once
// The XML operation: reads and edits an element or attribute of an XML file addressed by a node path
// (element names and `name=value` attribute tests separated by backslashes), creates the missing
// levels of the path, and records how to put back what it changed.
#include <memory>
#include <string>

#include "engine/operation.h"
#include "operations/file.h"

namespace ferry {

class TXmlText;
struct TXmlNode;

class TXML final : public TPathBase, public IimPathOperation {
 public:
  TXML();
  ~TXML() override;

  bool ExistPath(const std::wstring& path) override;
  void CreatePath(const std::wstring& path) override;
  void Execute(IimScenarioPlayer& player) override;
  void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) override;

  // The node the path addresses below `root`: with `parent`, the node that holds its last level; with
  // `force`, a missing last level is added. None when nothing matches.
  TXmlNode* FindNode(TXmlNode& root, const std::wstring& path, bool parent, bool force);

 private:
  // The document of the record being executed.
  std::unique_ptr<TXmlText> FXML;
  // The last level PreparePath created, so that an attribute test right below it marks that element
  // instead of adding a second one.
  std::wstring FCreated;
  // An empty-element tag that the first level created had to open, as it was: undoing puts it back.
  std::wstring FOpenedPath, FOpenedMarkup;
};

}  // namespace ferry
