#pragma once
// The variable store: case-insensitive names mapped to text, with `$(Name)` expansion including the
// conditional form `$(test<operators>operand,then,else)`.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/variant.h"

namespace ferry {

class ItlStream;
class ItlVariables;

// Supplies values for names the store does not hold. Answers true when it knew the name.
class ItlVariableSource {
 public:
  virtual ~ItlVariableSource() = default;
  virtual bool GetValue(ItlVariables& asking, const std::wstring& name, Variant& value) = 0;
};

class ItlVariables {
 public:
  virtual ~ItlVariables() = default;
  virtual std::wstring Expand(std::wstring_view text) = 0;
  virtual void LoadFromCommandLine() = 0;
  virtual void Save(ItlStream& stream) = 0;
  virtual void Load(ItlStream& stream) = 0;
  virtual Variant GetValueDef(const std::wstring& name, const Variant& def, bool expandValues = true) = 0;
  virtual Variant GetValue(const std::wstring& name) = 0;
  virtual void SetValue(const std::wstring& name, const Variant& value) = 0;
  virtual bool Exists(const std::wstring& name) = 0;

  // Convenience: the text of a value, or `def` when absent.
  std::wstring GetText(const std::wstring& name, const std::wstring& def = L"") {
    return GetValueDef(name, Variant(def)).ToString();
  }
};

using ItlVariablesPtr = std::shared_ptr<ItlVariables>;

class TtlVariables : public ItlVariables {
 public:
  // The source is not owned: it must outlive the store (the controller that supplies it lives for the
  // whole process).
  explicit TtlVariables(ItlVariableSource* source = nullptr) : FSource(source) {}

  std::wstring Expand(std::wstring_view text) override;
  void LoadFromCommandLine() override;
  // Loads the given arguments (without the program path); used by LoadFromCommandLine and by tests.
  void LoadFromArguments(const std::vector<std::wstring>& args);
  void Save(ItlStream& stream) override;
  void Load(ItlStream& stream) override;
  Variant GetValueDef(const std::wstring& name, const Variant& def, bool expandValues = true) override;
  Variant GetValue(const std::wstring& name) override;
  void SetValue(const std::wstring& name, const Variant& value) override;
  bool Exists(const std::wstring& name) override;

  // Visits every variable (lower-cased name, text) in name order. Not synchronised with writers.
  void ForEach(const std::function<void(const std::wstring&, const std::wstring&)>& visit) const;
  size_t Count() const { return FVariables.size(); }

  // Deepest nesting of expansions (a variable whose value refers to another variable, and so on)
  // before the expansion is taken to refer to itself.
  static constexpr int c_MaxExpandDepth = 64;
  static constexpr int c_MaxNestDepth = 256;

 protected:
  std::wstring DoExpand(std::wstring_view text, size_t& p);
  bool Compare(const std::wstring& variable, const std::wstring& operations, const std::wstring& value);

  std::map<std::wstring, std::wstring> FVariables;
  ItlVariableSource* FSource;
  std::mutex FLock;
};

// The normalised form of a variable name: trimmed and lower-cased.
std::wstring VariableKey(std::wstring_view name);
// A new GUID in its 38-character text form with braces.
std::wstring NewGuidText();

}  // namespace ferry
