/*
 * Asks MSXML whether a file is well formed. It tries the 6.0 document, then 3.0, and answers none
 * when neither can be created. Loading is synchronous, with validation and external resolution off
 * and a DTD allowed. A successful load answers none. Otherwise the parse error's reason is trimmed
 * and, when the parser gives a line, prefixed with line and column. An empty reason, or the bare
 * word "error", is replaced by one carrying the error code in hex.
 */
#include "platform/xml_parser.h"

#include <windows.h>
#include <msxml2.h>

#include <cwchar>

#include "foundation/errors.h"
#include "platform/com_win.h"

namespace ferry::platform {

namespace {

// IXMLDOMDocument2, which carries setProperty on both versions.
const IID c_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// VT_BOOL must hold VARIANT_TRUE (all bits set), not 1, so the bool is translated rather than
// copied.
VARIANT BoolVariant(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

std::wstring Hex(long code) {
  wchar_t text[16];
  // A negative code prints as its unsigned bits, e.g. -1 becomes "0xFFFFFFFF".
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
  return text;
}

std::wstring TakeText(BSTR text) {
  // SysStringLen keeps the whole string even if it contains embedded nulls.
  std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return out;
}

}  // namespace

std::optional<std::wstring> XmlParserComplaint(const std::wstring& fileName) {
  ComScope com;
  ComPtr<IXMLDOMDocument2> document;
  bool created = false;
  // The first ProgID that both resolves and creates wins, so 3.0 is tried only when 6.0 is absent
  // or fails to create.
  for (const wchar_t* progId : {L"Msxml2.DOMDocument.6.0", L"Msxml2.DOMDocument.3.0"}) {
    CLSID clsid;
    if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)) &&
        SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, c_IXMLDOMDocument2, document.put_void()))) {
      created = true;
      break;
    }
  }
  if (!created) return std::nullopt;
  // Synchronous, so load returns only after the parse has finished and the result is final.
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  document->put_resolveExternals(VARIANT_FALSE);
  document->put_preserveWhiteSpace(VARIANT_TRUE);
  // A document type is allowed (6.0 refuses one by default); nothing it names is fetched.
  Bstr prohibitDtd(L"ProhibitDTD");
  document->setProperty(prohibitDtd.get(), BoolVariant(false));

  Bstr name(fileName);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  HRESULT hr = document->load(StringVariant(name), &loaded);
  // A failed HRESULT or a false answer both fall through to the parse error.
  if (SUCCEEDED(hr) && loaded == VARIANT_TRUE) return std::nullopt;

  ComPtr<IXMLDOMParseError> error;
  if (FAILED(document->get_parseError(error.put())) || !error.get())
    return L"the system's XML parser failed (error " + Hex(hr) + L")";
  BSTR reason = nullptr;
  long code = 0, line = 0, position = 0;
  error->get_reason(&reason);
  error->get_errorCode(&code);
  error->get_line(&line);
  error->get_linepos(&position);
  std::wstring text = TakeText(reason);
  // Trailing line breaks, spaces and full stops are cut, e.g. "Invalid at the top level of the
  // document.\r\n" ends as "...of the document".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
    text.pop_back();
  // Some parsers give neither a position nor a reason worth showing; the error code is something to go on.
  if (text.empty() || text == L"error") text = L"the system's XML parser rejects it (error " + Hex(code) + L")";
  if (line <= 0) return text;
  return Format(L"line %d, column %d: %s", {line, position, text});
}

}  // namespace ferry::platform
