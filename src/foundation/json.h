#pragma once
// A small tree of named nodes with a forgiving reader for the relaxed notation of operation texts,
// such as `File: {Action : "UnInstall" Target: "C:\x"}`: names unquoted, `=` for `:`, commas
// optional, quotes `"` or `'` escaped by doubling, `/* ... */` comments. Values are texts.
#include <memory>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "foundation/variant.h"

namespace ferry {

enum TtlJSONType { ltjtUnknown = 0, ltjtObject = 1, ltjtArray = 2, ltjtValue = 3 };

class ItlJSON;
using ItlJSONPtr = std::shared_ptr<ItlJSON>;

class ItlJSON : public std::enable_shared_from_this<ItlJSON> {
 public:
  virtual ~ItlJSON() = default;
  virtual TtlJSONType GetType() = 0;
  // Appends the other node's children (the same node objects, not copies).
  virtual void Merge(const ItlJSONPtr& other) = 0;
  // A new temporary stream holding the built text, positioned at its start.
  virtual ItlStreamPtr Data() = 0;
  virtual Variant Value() = 0;
  virtual std::wstring Name() = 0;
  // The name and the source line, `File : 1`.
  virtual std::wstring NameEx() = 0;
  virtual std::wstring Text(const std::wstring& name) = 0;
  virtual std::wstring AsStr() = 0;
  virtual int Line() = 0;
  // An empty name makes this node an array; returns this node.
  virtual ItlJSONPtr AddValue(const std::wstring& name, const std::wstring& value, bool quoted = false) = 0;
  // Return the new child.
  virtual ItlJSONPtr AddObject(const std::wstring& name) = 0;
  virtual ItlJSONPtr AddArray(const std::wstring& name) = 0;
  virtual void Insert(int index, const ItlJSONPtr& child) = 0;
  virtual ItlJSONPtr Clone() = 0;
  // The first child whose name equals `name` trimmed, ignoring case; none when there is none.
  virtual ItlJSONPtr GetChild(const std::wstring& name) = 0;
  virtual ItlJSONPtr GetChildByIndex(int index) = 0;
  virtual int Count() = 0;
  virtual void ParseSrc(const std::wstring& text) = 0;

  // `position` counts the characters consumed so far; it ends after the node's closing character.
  virtual void Parse(const std::wstring& source, size_t& position) = 0;
  virtual void Build(const ItlStreamPtr& stream) = 0;
  virtual std::vector<ItlJSONPtr>& List() = 0;

  ItlJSONPtr operator[](const std::wstring& name) { return GetChild(name); }
  ItlJSONPtr operator[](int index) { return GetChildByIndex(index); }
};

using ItlJSONInt = ItlJSON;

class TtlJSON final : public ItlJSON {
 public:
  // An object node.
  static ItlJSONPtr Create(const std::wstring& name = L"");
  // A value node; `quoted` escapes `\`, `"` and line breaks of the value.
  static ItlJSONPtr CreateValue(const std::wstring& value, const std::wstring& name, bool quoted);
  // Reads a text into a new root node.
  static ItlJSONPtr FromText(const std::wstring& text);

  TtlJSONType GetType() override { return FType; }
  void Merge(const ItlJSONPtr& other) override;
  ItlStreamPtr Data() override;
  Variant Value() override { return Variant(FValue); }
  std::wstring Name() override { return FName; }
  std::wstring NameEx() override;
  std::wstring Text(const std::wstring& name) override;
  std::wstring AsStr() override;
  int Line() override { return FLine; }
  ItlJSONPtr AddValue(const std::wstring& name, const std::wstring& value, bool quoted) override;
  ItlJSONPtr AddObject(const std::wstring& name) override;
  ItlJSONPtr AddArray(const std::wstring& name) override;
  void Insert(int index, const ItlJSONPtr& child) override;
  ItlJSONPtr Clone() override;
  ItlJSONPtr GetChild(const std::wstring& name) override;
  ItlJSONPtr GetChildByIndex(int index) override;
  int Count() override { return static_cast<int>(FItems.size()); }
  void ParseSrc(const std::wstring& text) override;
  void Parse(const std::wstring& source, size_t& position) override;
  void Build(const ItlStreamPtr& stream) override;
  std::vector<ItlJSONPtr>& List() override { return FItems; }

  // Deepest nesting of objects and arrays the reader accepts.
  static constexpr int c_MaxDepth = 200;

  struct ParseContext;

 private:
  void DoParse(ParseContext& context, size_t& position);
  void DoBuild(std::wstring& out, bool outermost);

  std::vector<ItlJSONPtr> FItems;
  std::wstring FValue;
  bool FQuoted = false;
  TtlJSONType FType = ltjtObject;
  std::wstring FName;
  std::wstring FNameQuote;
  int FLine = 0;
};

}  // namespace ferry
