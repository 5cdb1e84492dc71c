/*
 * Keeps a web server configuration as a tree of XML nodes behind the platform::IIISAdmin and
 * IIISElement interfaces, so that a test can read on disk what the code under test added or
 * removed. TXmlIISAdmin parses the file once when it is built, Section finds or creates a
 * slash-separated path of elements, and Commit writes the whole tree back and counts the writes.
 * Each TXmlElement shares its node with the tree, so property changes, new children and collection
 * edits appear in the next Commit. IISSchema says which properties an element kind knows and
 * CollectionItem which child kind forms its collection; NewElement makes a detached node that
 * joins the tree only through Add.
 */
#pragma once
// A stand-in for the web server's configuration: the same element interface over an XML file shaped
// like applicationHost.config, read at creation and written at every commit, so that a test can read
// what publishing made and removed. Only the elements and properties the IIS kind touches are known.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "platform/iis.h"

namespace ferry::test {

// Attributes sit in a vector, so their order from the file, or of first setting, is the order
// written back; children are shared so element wrappers change the tree itself.
struct TXmlNode {
  std::wstring Name;
  std::vector<std::pair<std::wstring, std::wstring>> Attributes;
  std::vector<std::shared_ptr<TXmlNode>> Children;

  // Returns the first match as a pointer into Attributes, valid only until that vector grows;
  // nullptr when the name is absent.
  std::wstring* Attribute(const std::wstring& name) {
    for (auto& [key, value] : Attributes)
      if (key == name) return &value;
    return nullptr;
  }
};

// Elements, attributes and comments; enough for the configuration files this stand-in writes.
class TXmlReader {
 public:
  explicit TXmlReader(std::wstring text) : FText(std::move(text)) {}
  // Declarations and comments may come before and after the single root element; any other text
  // after it fails.
  std::shared_ptr<TXmlNode> Document() {
    SkipMisc();
    auto root = Element();
    SkipMisc();
    if (FPos != FText.size()) Fail(L"text after the root element");
    return root;
  }

 private:
  // The message gives the character offset reached, FPos, where reading stopped.
  [[noreturn]] void Fail(const std::wstring& what) {
    throw Error(Format(L"Invalid configuration file at %d: %s.", {static_cast<int64_t>(FPos), what}));
  }
  void SkipSpace() {
    while (FPos < FText.size() && iswspace(FText[FPos])) ++FPos;
  }
  // Loops so that several declarations and comments in a row are all skipped.
  void SkipMisc() {
    for (;;) {
      SkipSpace();
      if (FText.compare(FPos, 2, L"<?") == 0) FPos = Past(L"?>");
      else if (FText.compare(FPos, 4, L"<!--") == 0) FPos = Past(L"-->");
      else return;
    }
  }
  // Answers the position just past the end mark; for "<!-- x -->y" read from its start, that is
  // the index of y.
  size_t Past(const std::wstring& end) {
    size_t at = FText.find(end, FPos);
    if (at == std::wstring::npos) Fail(L"missing " + end);
    return at + end.size();
  }
  std::wstring Name() {
    size_t start = FPos;
    while (FPos < FText.size() && (iswalnum(FText[FPos]) || FText[FPos] == L'.' || FText[FPos] == L'_' ||
                                   FText[FPos] == L'-' || FText[FPos] == L':'))
      ++FPos;
    if (start == FPos) Fail(L"a name expected");
    return FText.substr(start, FPos - start);
  }
  // Entities are matched at each position in the order listed and output is never rescanned, so
  // "&amp;lt;" gives "&lt;"; any other reference is copied as it stands.
  static std::wstring Decode(const std::wstring& text) {
    static const std::pair<const wchar_t*, wchar_t> entities[] = {
        {L"&quot;", L'"'}, {L"&apos;", L'\''}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&amp;", L'&'}};
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
      bool replaced = false;
      for (auto& [entity, c] : entities) {
        if (text.compare(i, wcslen(entity), entity) == 0) {
          out += c;
          i += wcslen(entity);
          replaced = true;
          break;
        }
      }
      if (!replaced) out += text[i++];
    }
    return out;
  }
  // Text between child elements is skipped, not kept, so rewriting the file drops it.
  std::shared_ptr<TXmlNode> Element() {
    if (FPos >= FText.size() || FText[FPos] != L'<') Fail(L"an element expected");
    ++FPos;
    auto node = std::make_shared<TXmlNode>();
    node->Name = Name();
    for (;;) {
      SkipSpace();
      if (FText.compare(FPos, 2, L"/>") == 0) {
        FPos += 2;
        return node;
      }
      if (FPos < FText.size() && FText[FPos] == L'>') break;
      std::wstring key = Name();
      SkipSpace();
      if (FPos >= FText.size() || FText[FPos] != L'=') Fail(L"'=' expected");
      ++FPos;
      SkipSpace();
      wchar_t quote = FPos < FText.size() ? FText[FPos] : 0;
      if (quote != L'"' && quote != L'\'') Fail(L"a quoted value expected");
      // A value ends at the next quote of its own kind, so the other quote may appear inside it.
      size_t end = FText.find(quote, FPos + 1);
      if (end == std::wstring::npos) Fail(L"an unterminated value");
      node->Attributes.emplace_back(key, Decode(FText.substr(FPos + 1, end - FPos - 1)));
      FPos = end + 1;
    }
    ++FPos;
    for (;;) {
      SkipMisc();
      if (FText.compare(FPos, 2, L"</") == 0) {
        FPos += 2;
        // The end tag must name the same element; blanks may come before its ">".
        if (Name() != node->Name) Fail(L"a mismatched end tag");
        SkipSpace();
        FPos = Past(L">");
        return node;
      }
      if (FPos < FText.size() && FText[FPos] == L'<') node->Children.push_back(Element());
      else if (FPos < FText.size()) FPos = FText.find(L'<', FPos) == std::wstring::npos ? FText.size() : FText.find(L'<', FPos);
      else Fail(L"an unterminated element");
    }
  }

  std::wstring FText;
  size_t FPos = 0;
};

// Values are always written in double quotes, so an apostrophe is left as it is.
inline std::wstring EncodeXml(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += L"&quot;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'&': out += L"&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

// Indents two spaces per level; an element with no children is written self-closing, whatever its
// attributes.
inline void WriteXml(const TXmlNode& node, int depth, std::wstring& out) {
  out += std::wstring(depth * 2, L' ') + L"<" + node.Name;
  for (auto& [key, value] : node.Attributes) out += L" " + key + L"=\"" + EncodeXml(value) + L"\"";
  if (node.Children.empty()) {
    out += L" />\n";
    return;
  }
  out += L">\n";
  for (auto& child : node.Children) WriteXml(*child, depth + 1, out);
  out += std::wstring(depth * 2, L' ') + L"</" + node.Name + L">\n";
}

// The properties each element kind has; any other name is unknown to it, as to the server's schema.
inline const std::map<std::wstring, std::set<std::wstring>>& IISSchema() {
  // An element kind with no entry here, such as a collection like "sites", knows no properties:
  // GetProp answers nothing and SetProp throws for every name.
  static const std::map<std::wstring, std::set<std::wstring>> schema = {
      {L"add", {L"name", L"enable32BitAppOnWin64", L"managedRuntimeVersion", L"managedPipelineMode", L"autoStart"}},
      {L"processModel", {L"identityType", L"idleTimeout"}},
      {L"site", {L"name", L"id", L"serverAutoStart"}},
      {L"binding", {L"protocol", L"bindingInformation"}},
      {L"application", {L"path", L"applicationPool"}},
      {L"virtualDirectory", {L"path", L"physicalPath"}},
  };
  return schema;
}

// The kind of the items in an element's collection.
inline std::wstring CollectionItem(const std::wstring& element) {
  // Each element maps to the one kind of child that makes its collection; "site" is an item of
  // "sites" and also holds a collection of "application".
  static const std::map<std::wstring, std::wstring> items = {{L"applicationPools", L"add"},
                                                             {L"sites", L"site"},
                                                             {L"site", L"application"},
                                                             {L"application", L"virtualDirectory"},
                                                             {L"bindings", L"binding"}};
  auto it = items.find(element);
  return it == items.end() ? L"" : it->second;
}

class TXmlElement final : public platform::IIISElement {
 public:
  explicit TXmlElement(std::shared_ptr<TXmlNode> node) : FNode(std::move(node)) {}

  // An unknown name answers nullopt; a known name with no attribute answers an empty string, the
  // same as an attribute set to empty.
  std::optional<std::wstring> GetProp(const std::wstring& name) override {
    if (!Known(name)) return std::nullopt;
    const std::wstring* value = FNode->Attribute(name);
    return value ? *value : L"";
  }
  void SetProp(const std::wstring& name, const Variant& value) override {
    if (!Known(name)) throw Error(L"Unknown property name \"" + name + L"\"");
    // A Bool is written as lowercase true or false; other types use ToString.
    std::wstring text = value.Type() == VarType::Bool ? (value.ToBool() ? L"true" : L"false") : value.ToString();
    // An existing attribute keeps its place; a new one goes at the end.
    if (std::wstring* existing = FNode->Attribute(name)) *existing = text;
    else FNode->Attributes.emplace_back(name, text);
  }
  // Answers the first child of that name; if there is none, it creates and attaches one, so a
  // lookup alone adds an element to the next Commit.
  std::shared_ptr<platform::IIISElement> Child(const std::wstring& name) override {
    for (auto& child : FNode->Children)
      if (child->Name == name) return std::make_shared<TXmlElement>(child);
    auto child = std::make_shared<TXmlNode>();
    child->Name = name;
    FNode->Children.push_back(child);
    return std::make_shared<TXmlElement>(child);
  }
  // Count and Item see only children of the collection kind, so an index counts within that
  // filtered list; Item throws out of range through at.
  size_t Count() override { return Items().size(); }
  std::shared_ptr<platform::IIISElement> Item(size_t index) override {
    return std::make_shared<TXmlElement>(Items().at(index));
  }
  std::shared_ptr<platform::IIISElement> NewElement(const std::wstring& kind) override {
    // Only this element's collection kind is accepted, and the new node stays outside the tree
    // until Add places it.
    if (kind != CollectionItem(FNode->Name)) throw Error(L"Unknown element \"" + kind + L"\"");
    auto node = std::make_shared<TXmlNode>();
    node->Name = kind;
    return std::make_shared<TXmlElement>(node);
  }
  void Add(const std::shared_ptr<platform::IIISElement>& element, int position) override {
    // The cast is to a reference, so an element of another implementation throws bad_cast instead
    // of giving a null.
    auto node = dynamic_cast<TXmlElement&>(*element).FNode;
    auto items = Items();
    auto& children = FNode->Children;
    // A negative position, or one at or past the item count, appends after all children, whatever
    // their kind.
    if (position < 0 || static_cast<size_t>(position) >= items.size()) {
      children.push_back(node);
      return;
    }
    // Inserts before the item now at that position, e.g. position 0 in a site whose children are
    // bindings then one application puts the new application after bindings.
    children.insert(std::find(children.begin(), children.end(), items[position]), node);
  }
  void Delete(size_t index) override {
    auto item = Items().at(index);
    // Removes by node identity from all children, so only that item goes.
    std::erase(FNode->Children, item);
  }

 private:
  bool Known(const std::wstring& name) const {
    auto it = IISSchema().find(FNode->Name);
    return it != IISSchema().end() && it->second.count(name);
  }
  // Builds a new list on each call, in document order.
  std::vector<std::shared_ptr<TXmlNode>> Items() const {
    std::vector<std::shared_ptr<TXmlNode>> items;
    const std::wstring kind = CollectionItem(FNode->Name);
    for (auto& child : FNode->Children)
      if (child->Name == kind) items.push_back(child);
    return items;
  }

  std::shared_ptr<TXmlNode> FNode;
};

class TXmlIISAdmin final : public platform::IIISAdmin {
 public:
  // Reads the file when it exists; else the configuration is empty.
  explicit TXmlIISAdmin(std::filesystem::path file) : FFile(std::move(file)) {
    // A missing file leaves the stream failed and the bytes empty, the same as an empty file.
    std::ifstream in(FFile, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) {
      FRoot = std::make_shared<TXmlNode>();
      FRoot->Name = L"configuration";
    } else {
      // A parse error is thrown out of the constructor, so no admin object is made.
      FRoot = TXmlReader(FromUtf8(bytes)).Document();
    }
  }
  // "a/b" walks from the root to child a and then to its child b, creating each missing one, so
  // asking for a section adds it to the tree.
  std::shared_ptr<platform::IIISElement> Section(const std::wstring& name) override {
    auto node = FRoot;
    for (const auto& part : Split(name, L"/")) {
      auto found = std::find_if(node->Children.begin(), node->Children.end(),
                                [&](const auto& child) { return child->Name == part; });
      if (found == node->Children.end()) {
        auto child = std::make_shared<TXmlNode>();
        child->Name = part;
        node->Children.push_back(child);
        node = child;
      } else {
        node = *found;
      }
    }
    return std::make_shared<TXmlElement>(node);
  }
  // Each commit rewrites the whole file with a UTF-8 declaration, truncating what was there, and
  // adds one to Commits so a test can check how often it was called.
  void Commit() override {
    std::wstring text = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    WriteXml(*FRoot, 0, text);
    std::ofstream out(FFile, std::ios::binary | std::ios::trunc);
    std::string bytes = ToUtf8(text);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++Commits;
  }
  int Commits = 0;

 private:
  std::filesystem::path FFile;
  std::shared_ptr<TXmlNode> FRoot;
};

}  // namespace ferry::test
