#pragma once
// An XML document kept as its own text. The parse records where every node stands, and each edit
// replaces only the characters it changes, so that a setup that edits one attribute leaves the rest
// of the user's file byte for byte as it was: encoding and byte-order mark, declaration, line ends,
// quotes, comments, empty-element tags and character references.
#include <memory>
#include <string>
#include <vector>

namespace ferry {

struct TXmlAttribute {
  std::wstring Name;
  std::wstring Value;            // with its references resolved
  size_t LeadStart = 0;          // the white space before the name
  size_t ValueStart = 0, ValueEnd = 0;  // inside the quotes
  size_t End = 0;                // after the closing quote
};

struct TXmlNode {
  enum class TKind { nkDocument, nkElement, nkText, nkOther };  // other: comments, instructions, DTD
  TKind Kind = TKind::nkOther;
  std::wstring Name;
  size_t Start = 0, End = 0;     // the whole node
  size_t AttributesEnd = 0;      // where the start tag's attributes end (before `>` or `/>`)
  size_t ContentStart = 0, ContentEnd = 0;  // between the tags; both End for an empty-element tag
  bool Empty = false;            // written as an empty-element tag
  bool CData = false;
  std::vector<TXmlAttribute> Attributes;
  std::vector<std::unique_ptr<TXmlNode>> Children;
  TXmlNode* Parent = nullptr;

  bool IsElement() const { return Kind == TKind::nkElement; }
  // The attribute of that name (compared without regard to case), or none.
  const TXmlAttribute* Attribute(const std::wstring& name) const;
};

class TXmlText {
 public:
  // Decodes and parses the file's bytes; malformed content fails naming `fileName`, the line and the fault.
  TXmlText(const std::string& bytes, std::wstring fileName);

  // The document encoded as it came.
  std::string Bytes() const;
  TXmlNode& Document() { return *FDocument; }
  // The text of an element: its text and CDATA content, descendants included, references resolved.
  std::wstring InnerText(const TXmlNode& node) const;
  // The node exactly as it stands in the file.
  std::wstring Markup(const TXmlNode& node) const { return FText.substr(node.Start, node.End - node.Start); }

  // Edits. Each parses the text again, so nodes taken before an edit are gone after it; the ones an
  // edit gives back are current.
  void SetAttribute(const TXmlNode& element, const std::wstring& name, const std::wstring& value);
  void RemoveAttribute(const TXmlNode& element, const std::wstring& name);
  void SetText(const TXmlNode& element, const std::wstring& value);
  // A new empty element as the last child of `parent`, on a line of its own when the children stand
  // so, with an optional first attribute.
  TXmlNode& AddElement(const TXmlNode& parent, const std::wstring& name, const std::wstring& attribute = L"",
                       const std::wstring& value = L"");
  // Removes the node with the line break and indentation that lead to it.
  void Remove(const TXmlNode& node);
  // Puts `markup` (one or more whole nodes) in the place of the node.
  void ReplaceMarkup(const TXmlNode& node, const std::wstring& markup);

 private:
  void Parse();
  void Edit(size_t from, size_t to, const std::wstring& text);
  TXmlNode* NodeAt(TXmlNode& root, size_t start);
  std::wstring Escape(const std::wstring& value, wchar_t quote) const;

  std::wstring FFileName;
  std::wstring FText;
  enum class TEncoding { enUtf8, enUtf16LE, enUtf16BE, enLatin1 } FEncoding = TEncoding::enUtf8;
  bool FByteOrderMark = false;
  std::unique_ptr<TXmlNode> FDocument;
};

}  // namespace ferry
