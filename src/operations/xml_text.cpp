/*
 * Holds an XML file as decoded wide text plus a tree of nodes that record character positions in
 * that text. Edits are made by splicing strings into the text, so untouched parts keep their exact
 * form. The constructor chooses the encoding from a byte-order mark, the first bytes or the
 * declaration, decodes the bytes and parses them. Bytes encodes the text back the same way. Every
 * edit goes through Edit, which reparses the whole text and rolls back on a parse error. Node
 * pointers and positions taken before an edit therefore belong to a freed tree afterwards;
 * AddElement finds its new node again by start position with NodeAt.
 */
#include "operations/xml_text.h"

#include <functional>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "foundation/utf16.h"

namespace ferry {

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Anything that is not white space or markup punctuation counts as a name character, so names are
// not checked against the full XML name rules.
bool IsNameChar(wchar_t c) {
  return !IsSpace(c) && c != L'<' && c != L'>' && c != L'/' && c != L'=' && c != L'"' && c != L'\'' && c != L'&' &&
         c != L'!' && c != L'?' && c != L'[' && c != L']' && c != L';' && c != 0;
}

// A token that would run past the end of the text does not match.
bool StartsWith(const std::wstring& text, size_t at, std::wstring_view token) {
  return text.compare(at, token.size(), token) == 0;
}

// Reads one code point at i. When wchar_t is 16 bits, it joins a surrogate pair and advances i
// past the low half. Example: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
uint32_t CodePoint(const std::wstring& text, size_t& i) {
  uint32_t c = static_cast<uint32_t>(text[i]);
  if (sizeof(wchar_t) == 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
      text[i + 1] < 0xE000)
    c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
  return c;
}

// The XML parser over the decoded text: it checks that the document is well formed and notes the
// position of every node.
class TParser {
 public:
  // Holds references only: the text and file name must outlive the parser.
  TParser(const std::wstring& text, const std::wstring& fileName) : FText(text), FFileName(fileName) {}

  // Builds the tree in one pass, with `current` as the innermost open element. Start tags descend
  // into a new element and end tags return to the parent. Every other construct becomes a child of
  // current with its [Start, End) range.
  std::unique_ptr<TXmlNode> Run() {
    auto document = std::make_unique<TXmlNode>();
    document->Kind = TXmlNode::TKind::nkDocument;
    document->End = document->ContentEnd = FText.size();
    TXmlNode* current = document.get();
    bool rootSeen = false;
    size_t p = 0, n = FText.size();
    auto add = [&](TXmlNode::TKind kind, size_t start, size_t end) -> TXmlNode& {
      auto node = std::make_unique<TXmlNode>();
      node->Kind = kind;
      node->Start = start;
      node->End = end;
      node->Parent = current;
      current->Children.push_back(std::move(node));
      return *current->Children.back();
    };
    while (p < n) {
      if (FText[p] != L'<') {
        size_t q = FText.find(L'<', p);
        if (q == std::wstring::npos) q = n;
        // Between top-level constructs only white space is allowed, plus a byte-order mark at
        // position 0.
        if (current == document.get()) {
          for (size_t i = p; i < q; ++i)
            if (!IsSpace(FText[i]) && !(i == 0 && FText[i] == 0xFEFF)) Fail(i, L"text outside the root element");
        } else {
          // Decoded only to check its references; the text node keeps positions, not the decoded
          // value.
          Decode(p, q, false);
          add(TXmlNode::TKind::nkText, p, q);
        }
        p = q;
      } else if (StartsWith(FText, p, L"<!--")) {
        size_t e = Find(L"-->", p + 4, L"comment");
        add(TXmlNode::TKind::nkOther, p, e + 3);
        p = e + 3;
      } else if (StartsWith(FText, p, L"<![CDATA[")) {
        if (current == document.get()) Fail(p, L"a CDATA section outside the root element");
        size_t e = Find(L"]]>", p + 9, L"CDATA section");
        add(TXmlNode::TKind::nkText, p, e + 3).CData = true;
        p = e + 3;
      } else if (StartsWith(FText, p, L"<!DOCTYPE")) {
        if (current != document.get() || rootSeen) Fail(p, L"a document type declaration after the root element");
        size_t e = p + 9;
        int depth = 0;
        // Square brackets are counted so that a '>' inside the internal subset does not end the
        // declaration.
        while (e < n && !(FText[e] == L'>' && depth == 0)) {
          if (FText[e] == L'[') ++depth;
          else if (FText[e] == L']') --depth;
          ++e;
        }
        if (e >= n) Fail(p, L"the document type declaration is not closed");
        add(TXmlNode::TKind::nkOther, p, e + 1);
        p = e + 1;
      } else if (StartsWith(FText, p, L"<?")) {
        size_t e = Find(L"?>", p + 2, L"processing instruction");
        add(TXmlNode::TKind::nkOther, p, e + 2);
        p = e + 2;
      } else if (StartsWith(FText, p, L"</")) {
        size_t q = p + 2;
        std::wstring name = Name(q);
        while (q < n && IsSpace(FText[q])) ++q;
        if (q >= n || FText[q] != L'>') Fail(q, L"the end tag </" + name + L"> is not closed");
        if (current == document.get()) Fail(p, L"the end tag </" + name + L"> has no start tag");
        // End tags are matched case-sensitively, unlike the case-blind lookups the editor does
        // elsewhere.
        if (name != current->Name)
          Fail(p, L"the end tag </" + name + L"> does not match the start tag <" + current->Name + L">");
        // ContentEnd marks where the end tag begins; End lies just past its '>'.
        current->ContentEnd = p;
        current->End = q + 1;
        current = current->Parent;
        p = q + 1;
      } else {
        size_t q = p + 1;
        std::wstring name = Name(q);
        if (name.empty()) Fail(p, L"a '<' that starts no tag");
        if (current == document.get() && rootSeen) Fail(p, L"a second root element <" + name + L">");
        // Start and End are equal for now; End is set at '/>' or at the matching end tag.
        TXmlNode& element = add(TXmlNode::TKind::nkElement, p, p);
        element.Name = name;
        for (;;) {
          // `space` is the position right after the previous name or value. It becomes
          // AttributesEnd, where new attributes are inserted, or the next attribute's LeadStart.
          size_t space = q;
          while (q < n && IsSpace(FText[q])) ++q;
          if (q >= n) Fail(p, L"the start tag <" + name + L"> is not closed");
          if (FText[q] == L'>') {
            element.AttributesEnd = space;
            element.ContentStart = q + 1;
            current = &element;
            p = q + 1;
            break;
          }
          if (StartsWith(FText, q, L"/>")) {
            element.AttributesEnd = space;
            element.Empty = true;
            element.End = element.ContentStart = element.ContentEnd = q + 2;
            p = q + 2;
            break;
          }
          // An attribute must be preceded by white space, so `<a b="1"c="2">` fails here.
          if (q == space) Fail(q, L"an unexpected character in the start tag <" + name + L">");
          TXmlAttribute attribute;
          attribute.LeadStart = space;
          attribute.Name = Name(q);
          if (attribute.Name.empty()) Fail(q, L"an unexpected character in the start tag <" + name + L">");
          while (q < n && IsSpace(FText[q])) ++q;
          if (q >= n || FText[q] != L'=') Fail(q, L"the attribute " + attribute.Name + L" has no value");
          ++q;
          while (q < n && IsSpace(FText[q])) ++q;
          if (q >= n || (FText[q] != L'"' && FText[q] != L'\''))
            Fail(q, L"the value of the attribute " + attribute.Name + L" is not quoted");
          // The value ends at the next quote of the same kind, so the other kind may appear inside
          // it.
          size_t close = FText.find(FText[q], q + 1);
          if (close == std::wstring::npos) Fail(q, L"the value of the attribute " + attribute.Name + L" is not closed");
          attribute.ValueStart = q + 1;
          attribute.ValueEnd = close;
          attribute.End = close + 1;
          attribute.Value = Decode(attribute.ValueStart, attribute.ValueEnd, true);
          // Repeated names compare case-sensitively here.
          for (const auto& other : element.Attributes)
            if (other.Name == attribute.Name) Fail(attribute.LeadStart, L"the attribute " + attribute.Name + L" is repeated");
          element.Attributes.push_back(std::move(attribute));
          q = close + 1;
        }
        if (element.Parent == document.get()) rootSeen = true;
      }
    }
    if (current != document.get()) Fail(current->Start, L"the element <" + current->Name + L"> is not closed");
    // The position is the text's end, so Fail reports the last line and column.
    if (!rootSeen) Fail(n, L"there is no root element");
    return document;
  }

  // The text of [from, to) with its references resolved; in an attribute, line breaks and tabs count as spaces.
  std::wstring Decode(size_t from, size_t to, bool attribute) {
    std::wstring out;
    for (size_t i = from; i < to; ++i) {
      wchar_t c = FText[i];
      if (c == L'<') Fail(i, L"a '<' inside an attribute value");
      if (c == L'\r') {
        if (i + 1 < to && FText[i + 1] == L'\n') continue;  // a line break counts once
        c = L'\n';
      }
      if (attribute && IsSpace(c)) c = L' ';
      if (c != L'&') {
        out += c;
        continue;
      }
      size_t semi = FText.find(L';', i);
      // Fails when no ';' closes the reference within the range, and also for the empty `&;`.
      if (semi == std::wstring::npos || semi >= to || semi == i + 1) Fail(i, L"a '&' that starts no reference");
      std::wstring name = FText.substr(i + 1, semi - i - 1);
      if (name == L"lt") out += L'<';
      else if (name == L"gt") out += L'>';
      else if (name == L"amp") out += L'&';
      else if (name == L"quot") out += L'"';
      else if (name == L"apos") out += L'\'';
      else if (name[0] == L'#') {
        // Only a lower-case x marks a hexadecimal reference; in `&#X41;` the X is read as a bad
        // digit.
        bool hex = name.size() > 1 && (name[1] == L'x');
        std::wstring digits = name.substr(hex ? 2 : 1);
        uint32_t code = 0;
        // At most eight digits keeps `code` within 32 bits before the range check.
        bool ok = !digits.empty() && digits.size() <= 8;
        for (wchar_t d : digits) {
          int v = d >= L'0' && d <= L'9' ? d - L'0'
                  : hex && d >= L'a' && d <= L'f' ? d - L'a' + 10
                  : hex && d >= L'A' && d <= L'F' ? d - L'A' + 10
                                                 : -1;
          if (v < 0) ok = false;
          else code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        // Zero, values above U+10FFFF and surrogate halves are refused.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
          Fail(i, L"an invalid character reference &" + name + L";");
        AppendCodePoint(out, code);
      } else {
        out += FText.substr(i, semi - i + 1);  // an entity of the document type stays as written
      }
      // The loop's increment then steps past the ';'.
      i = semi;
    }
    return out;
  }

 private:
  // Advances q past the name and returns it; the result is empty when q is not on a name
  // character.
  std::wstring Name(size_t& q) {
    size_t start = q;
    while (q < FText.size() && IsNameChar(FText[q])) ++q;
    return FText.substr(start, q - start);
  }

  // Returns where the token starts; the caller skips its length.
  size_t Find(std::wstring_view token, size_t from, const wchar_t* what) {
    size_t e = FText.find(token, from);
    if (e == std::wstring::npos) Fail(from, std::wstring(L"a ") + what + L" that is not closed");
    return e;
  }

  // Counts lines by '\n' and columns by wide characters, both starting at 1. `at` may equal the
  // text's length.
  [[noreturn]] void Fail(size_t at, const std::wstring& what) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < at && i < FText.size(); ++i) {
      if (FText[i] == L'\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    throw Error(Format(L"The XML file \"%s\" is not well formed: line %d, column %d: %s.",
                       {FFileName, static_cast<unsigned long long>(line), static_cast<unsigned long long>(column), what}));
  }

  const std::wstring& FText;
  const std::wstring& FFileName;
};

// The value of the encoding pseudo-attribute of an 8-bit document's declaration, in lower case.
std::wstring DeclaredEncoding(const std::string& bytes, size_t from) {
  if (bytes.compare(from, 5, "<?xml") != 0) return {};
  size_t end = bytes.find("?>", from);
  size_t at = bytes.find("encoding", from);
  if (end == std::string::npos || at == std::string::npos || at > end) return {};
  at = bytes.find_first_of("\"'", at);
  if (at == std::string::npos || at > end) return {};
  size_t close = bytes.find(bytes[at], at + 1);
  if (close == std::string::npos || close > end) return {};
  return LowerCase(FromUtf8(bytes.substr(at + 1, close - at - 1)));
}

}  // namespace

// Names compare case-insensitively, unlike the parser's duplicate check, so when both `A` and `a`
// are present the first one wins.
const TXmlAttribute* TXmlNode::Attribute(const std::wstring& name) const {
  for (const auto& attribute : Attributes)
    if (SameText(attribute.Name, name)) return &attribute;
  return nullptr;
}

TXmlText::TXmlText(const std::string& bytes, std::wstring fileName) : FFileName(std::move(fileName)) {
  // Reading past the end yields 0x100, which matches no byte, so a short file falls through to the
  // declaration check.
  auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0x100u; };
  size_t body = 0;
  // A UTF-8 mark is skipped here and remembered, so Bytes writes it back.
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    FByteOrderMark = true;
    body = 3;
  } else if (at(0) == 0xFF && at(1) == 0xFE) {
    FEncoding = TEncoding::enUtf16LE, FByteOrderMark = true, body = 2;
  } else if (at(0) == 0xFE && at(1) == 0xFF) {
    FEncoding = TEncoding::enUtf16BE, FByteOrderMark = true, body = 2;
  } else if (at(0) == '<' && at(1) == 0 && at(2) == '?' && at(3) == 0) {
    FEncoding = TEncoding::enUtf16LE;
  } else if (at(0) == 0 && at(1) == '<' && at(2) == 0 && at(3) == '?') {
    FEncoding = TEncoding::enUtf16BE;
  } else {
    // Otherwise the bytes are read as 8-bit text. A declared Latin-1 or ASCII selects enLatin1,
    // any other name except UTF-8 is refused, and no declaration keeps the current FEncoding.
    std::wstring declared = DeclaredEncoding(bytes, 0);
    if (Same(declared, {L"iso-8859-1", L"latin1", L"latin-1", L"l1", L"us-ascii", L"ascii"}))
      FEncoding = TEncoding::enLatin1;
    else if (!declared.empty() && !Same(declared, {L"utf-8", L"utf8"}))
      throw Error(Format(L"The XML file \"%s\" is written in the encoding \"%s\", which the setup can't edit.",
                         {FFileName, declared}));
  }
  switch (FEncoding) {
    case TEncoding::enUtf8: {
      std::string_view rest(bytes.data() + body, bytes.size() - body);
      FText = FromUtf8(rest);
      // Re-encoding must give back the same bytes; this catches input that FromUtf8 could not
      // decode exactly.
      if (ToUtf8(FText) != rest) throw Error(Format(L"The XML file \"%s\" is not valid UTF-8.", {FFileName}));
      break;
    }
    case TEncoding::enLatin1:
      // Each byte becomes the code point of the same number, which is exact for Latin-1.
      for (unsigned char c : bytes) FText += static_cast<wchar_t>(c);
      break;
    default: {
      // An odd number of bytes after the mark can't be UTF-16.
      if ((bytes.size() - body) % 2) throw Error(Format(L"The XML file \"%s\" is not valid UTF-16.", {FFileName}));
      std::u16string units;
      bool little = FEncoding == TEncoding::enUtf16LE;
      for (size_t i = body; i < bytes.size(); i += 2)
        units += static_cast<char16_t>(little ? at(i) | (at(i + 1) << 8) : (at(i) << 8) | at(i + 1));
      FText = FromUtf16(units);
    }
  }
  Parse();
}

// Replaces the whole tree, freeing the previous nodes.
void TXmlText::Parse() { FDocument = TParser(FText, FFileName).Run(); }

std::string TXmlText::Bytes() const {
  std::string out;
  switch (FEncoding) {
    case TEncoding::enUtf8:
      out = (FByteOrderMark ? "\xEF\xBB\xBF" : "") + ToUtf8(FText);
      break;
    case TEncoding::enLatin1:
      for (wchar_t c : FText) {
        if (static_cast<uint32_t>(c) > 0xFF)
          throw Error(Format(L"The XML file \"%s\" can't hold the character U+%s in its encoding.",
                             {FFileName, std::to_wstring(static_cast<uint32_t>(c))}));
        out += static_cast<char>(c);
      }
      break;
    default: {
      bool little = FEncoding == TEncoding::enUtf16LE;
      // The mark is written as a unit, so it takes the same byte order as the text.
      std::u16string units = (FByteOrderMark ? std::u16string(1, u'\xFEFF') : std::u16string()) + ToUtf16(FText);
      for (char16_t u : units) {
        char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
      }
    }
  }
  return out;
}

// CDATA is taken raw between `<![CDATA[` (9 characters) and `]]>` (3), so 12 characters are
// dropped. Other text is decoded again. Comments and similar nodes are skipped, and elements
// contribute their children's text in order.
std::wstring TXmlText::InnerText(const TXmlNode& node) const {
  if (node.Kind == TXmlNode::TKind::nkText) {
    if (node.CData) return FText.substr(node.Start + 9, node.End - node.Start - 12);
    return TParser(FText, FFileName).Decode(node.Start, node.End, false);
  }
  std::wstring text;
  for (const auto& child : node.Children)
    if (child->Kind != TXmlNode::TKind::nkOther) text += InnerText(*child);
  return text;
}

// `quote` is 0 for element content and the delimiting quote for an attribute value. Example: `a"b`
// in a double-quoted value becomes `a&quot;b`, and a tab becomes `&#9;`, because Decode would read
// a literal tab there as a space.
std::wstring TXmlText::Escape(const std::wstring& value, wchar_t quote) const {
  std::wstring out;
  for (size_t i = 0; i < value.size(); ++i) {
    wchar_t c = value[i];
    if (c == L'&') out += L"&amp;";
    else if (c == L'<') out += L"&lt;";
    else if (c == L'>' && !quote) out += L"&gt;";
    else if (quote && c == quote) out += quote == L'"' ? L"&quot;" : L"&apos;";
    // Kept as references, line breaks and tabs come back as they were written.
    else if (c == L'\r' || (quote && (c == L'\n' || c == L'\t'))) out += L"&#" + std::to_wstring(c) + L";";
    else if (FEncoding == TEncoding::enLatin1 && static_cast<uint32_t>(c) > 0xFF) {
      // Latin-1 can't hold the character, so it becomes a numeric reference; a surrogate pair
      // yields one reference for the whole code point.
      uint32_t code = CodePoint(value, i);
      out += L"&#" + std::to_wstring(code) + L";";
    } else {
      out += c;
    }
  }
  return out;
}

// Keeps the old text so that a splice leaving the document malformed is undone before the error
// propagates. The tree is rebuilt in either case.
void TXmlText::Edit(size_t from, size_t to, const std::wstring& text) {
  std::wstring before = FText;
  FText.replace(from, to - from, text);
  try {
    Parse();
  } catch (...) {
    FText = std::move(before);
    Parse();
    throw;
  }
}

// Descends only into children whose range covers `start`, and returns the first element that
// begins exactly there.
TXmlNode* TXmlText::NodeAt(TXmlNode& root, size_t start) {
  for (auto& child : root.Children) {
    if (child->IsElement() && child->Start == start) return child.get();
    if (child->Start <= start && start < child->End)
      if (TXmlNode* found = NodeAt(*child, start)) return found;
  }
  return nullptr;
}

void TXmlText::SetAttribute(const TXmlNode& element, const std::wstring& name, const std::wstring& value) {
  if (const TXmlAttribute* attribute = element.Attribute(name)) {
    // The value is escaped for the quote already in use; ValueStart - 1 is that opening quote.
    Edit(attribute->ValueStart, attribute->ValueEnd, Escape(value, FText[attribute->ValueStart - 1]));
    return;
  }
  // A new attribute goes right after the last existing one, before any white space, '>' or '/>'.
  Edit(element.AttributesEnd, element.AttributesEnd, L" " + name + L"=\"" + Escape(value, L'"') + L"\"");
}

void TXmlText::RemoveAttribute(const TXmlNode& element, const std::wstring& name) {
  // LeadStart includes the white space before the name, so no double space is left behind.
  if (const TXmlAttribute* attribute = element.Attribute(name)) Edit(attribute->LeadStart, attribute->End, L"");
}

void TXmlText::SetText(const TXmlNode& element, const std::wstring& value) {
  // For an element that has content, all of it, child elements included, becomes the escaped text.
  // An empty element is opened only when there is text, so `<a/>` with an empty value stays as it
  // is.
  if (!element.Empty) Edit(element.ContentStart, element.ContentEnd, Escape(value, 0));
  else if (!value.empty())
    Edit(element.AttributesEnd, element.End, L">" + Escape(value, 0) + L"</" + element.Name + L">");
}

TXmlNode& TXmlText::AddElement(const TXmlNode& parent, const std::wstring& name, const std::wstring& attribute,
                               const std::wstring& value) {
  // Only an element can take the new child; under the document it would be a second root.
  if (parent.Kind == TXmlNode::TKind::nkDocument)
    throw Error(Format(L"The XML file \"%s\" has a root element already; <%s> can't be added beside it.",
                       {FFileName, name}));
  std::wstring markup = L"<" + name;
  if (!attribute.empty()) markup += L" " + attribute + L"=\"" + Escape(value, L'"') + L"\"";
  markup += L"/>";
  size_t start;
  // Example: `  <p/>` on its own line with LF endings becomes `  <p>`, then a new line with four
  // spaces and the new tag, then a new line with `  </p>`.
  if (parent.Empty) {
    // An element on a line of its own opens onto lines of its own, indented one step further.
    size_t s = parent.Start;
    while (s > 0 && (FText[s - 1] == L' ' || FText[s - 1] == L'\t')) --s;
    std::wstring inner = L">", close = L"</" + parent.Name + L">";
    if (s > 0 && FText[s - 1] == L'\n') {
      std::wstring newLine = s > 1 && FText[s - 2] == L'\r' ? L"\r\n" : L"\n";
      std::wstring indent = FText.substr(s, parent.Start - s);
      inner += newLine + indent + (indent.find(L'\t') != std::wstring::npos ? L"\t" : L"  ");
      close = newLine + indent + close;
    }
    // The new tag's position after the splice, used to find its node again.
    start = parent.AttributesEnd + inner.size();
    Edit(parent.AttributesEnd, parent.End, inner + markup + close);
  } else {
    // Before the white space that leads to the end tag; on a new line when the end tag stands on one.
    size_t end = parent.ContentEnd, tail = end;
    while (tail > parent.ContentStart && IsSpace(FText[tail - 1])) --tail;
    std::wstring space = FText.substr(tail, end - tail);
    // Without a line break before the end tag, the new element follows the last content directly.
    size_t lineBreak = space.rfind(L'\n');
    std::wstring lead;
    if (lineBreak != std::wstring::npos) {
      std::wstring newLine = lineBreak > 0 && space[lineBreak - 1] == L'\r' ? L"\r\n" : L"\n";
      std::wstring indent = space.substr(lineBreak + 1);
      indent += indent.find(L'\t') != std::wstring::npos ? L"\t" : L"  ";
      // The indentation of the last child element on a line of its own, when there is one.
      for (auto it = parent.Children.rbegin(); it != parent.Children.rend(); ++it) {
        if (!(*it)->IsElement()) continue;
        size_t s = (*it)->Start;
        while (s > parent.ContentStart && (FText[s - 1] == L' ' || FText[s - 1] == L'\t')) --s;
        // Only the last child element is checked. Its indentation is copied when it starts its own
        // line; otherwise the end tag's indentation plus one step stays.
        if (s < (*it)->Start && FText[s - 1] == L'\n') indent = FText.substr(s, (*it)->Start - s);
        break;
      }
      lead = newLine + indent;
    }
    start = tail + lead.size();
    Edit(tail, tail, lead + markup);
  }
  // The earlier node references belong to the tree Edit replaced, so the new node is looked up in
  // the rebuilt one.
  TXmlNode* node = NodeAt(*FDocument, start);
  FERRY_ASSERT(node != nullptr);
  return *node;
}

// Only the root element is protected; other top-level nodes, such as comments, can be removed.
void TXmlText::Remove(const TXmlNode& node) {
  if (node.Parent->Kind == TXmlNode::TKind::nkDocument && node.IsElement())
    throw Error(Format(L"The root element <%s> of the XML file \"%s\" can't be removed.", {node.Name, FFileName}));
  size_t from = node.Start;
  while (from > node.Parent->ContentStart && IsSpace(FText[from - 1])) --from;
  // When the white space before the node contains a line break, it is removed with the node so no
  // empty line is left; otherwise only the node itself goes.
  if (FText.find(L'\n', from) >= node.Start) from = node.Start;  // the node does not stand on a line of its own
  Edit(from, node.End, L"");
}

// The markup is spliced in as given, with no escaping; Edit refuses it if the result is not well
// formed.
void TXmlText::ReplaceMarkup(const TXmlNode& node, const std::wstring& markup) { Edit(node.Start, node.End, markup); }

}  // namespace ferry
