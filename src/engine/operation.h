#pragma once
// The operation model: one object per operation kind compiles property records into binary operation
// records and executes those records. Kinds implement further interfaces for batch compiling, undo of
// path operations, variable probing and the end-of-run notification.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/stream.h"
#include "foundation/variables.h"
#include "foundation/variant.h"

namespace ferry {

class IimScenarioPlayer;

// The common base of everything the registry holds, so that it can ask an object what it supports.
class IimUnknown {
 public:
  virtual ~IimUnknown() = default;
};

// A property record: the properties of one operation, read through the chain node -> enclosing
// records -> project variables.
class IimOperationInfo {
 public:
  virtual ~IimOperationInfo() = default;
  virtual Variant GetValueDef(const std::wstring& name, const Variant& def, bool expandValues, bool onlyLocal) = 0;
  virtual Variant GetValue(const std::wstring& name) = 0;
  // The property read as one of `items`; the first item is the default.
  virtual Variant GetEnumValue(const std::wstring& name, const std::vector<Variant>& items) = 0;
  virtual std::wstring Path(const std::wstring& path, bool checkExists) = 0;
  virtual std::wstring Expand(std::wstring_view text) = 0;
  virtual void SetValue(const std::wstring& name, const Variant& value) = 0;
};

class IOperationInfoInt;
using IOperationInfoPtr = std::shared_ptr<IOperationInfoInt>;

class IOperationInfoInt : public IimOperationInfo {
 public:
  virtual ItlJSONPtr Item() = 0;
  virtual IOperationInfoPtr Parent() = 0;
  virtual IOperationInfoPtr Root() = 0;
  virtual IOperationInfoPtr Find(const std::wstring& name, bool onlyRoot) = 0;
  virtual std::wstring NamePath() = 0;
  // The record as a variable store (the root record is the project's variable store).
  virtual ItlVariables& Variables() = 0;
};

// Writes record heads and tails around payloads (implemented by the scenario player).
class IimBuilder {
 public:
  virtual ~IimBuilder() = default;
  virtual int64_t StartOperation(IimOperationInfo& info) = 0;
  virtual void FinishOperation(int64_t startPosition) = 0;
  // The record being written is about to take `bytes` more of payload (a file's content): a builder
  // whose records go to memory may move them to a file first.
  virtual void ReserveData(int64_t bytes) {}
};

class IimOperation : public virtual IimUnknown {
 public:
  // Reads the payload from the player's data stream and makes the change.
  virtual void Execute(IimScenarioPlayer& player) = 0;
  // Writes the payload of one record; the caller writes the head and the tail.
  virtual void Parse(IimOperationInfo& info, const ItlStreamPtr& stream) = 0;
};

class IimBatchOperation : public virtual IimOperation {
 public:
  // Writes complete records, each framed by the builder; returns how many.
  virtual int ParseBatch(IimOperationInfo& info, const ItlStreamPtr& stream, IimBuilder& builder) = 0;
};

// Container kinds whose playing changes nothing but variables (a group, a loop, a retry policy). A run
// that continues after a reboot inside such containers plays them again, skipping the children that
// had already played, so that the rest of their children play with the containers' variables.
class IimReplayableOperation : public virtual IimOperation {};

// Kinds that read their payload piece by piece, asking the player for each piece first
// (IimScenarioPlayer::RequirePayload): their records are never gathered whole in memory, so a payload
// of any size passes through a window of a block or two of the script.
class IimStreamedOperation : public virtual IimOperation {};

// Marks kinds whose undo records are kept while a patch is installed.
class IimPathOperation : public virtual IimOperation {};

class IimDataSource : public virtual IimUnknown {
 public:
  virtual void CollectData(ItlVariables& vars) = 0;
};

class IimSetupSteps : public virtual IimUnknown {
 public:
  // Once after all scenarios of a run have played.
  virtual void OnFinish(IimScenarioPlayer& player) = 0;
};

}  // namespace ferry
