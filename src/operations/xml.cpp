/*
 * Carries out the XML operation. Parse writes the action, target file, node path, value and
 * attribute name to the stream, and Execute reads them back in that order. Execute then opens the
 * target as a TXmlText, finds the addressed node (creating missing levels for changing actions)
 * and edits it. FindNode walks backslash-separated levels; a `name=value` level tests an attribute
 * of the node reached so far rather than descending. Execute clears the state CreatePath keeps
 * between calls (FCreated, FOpenedPath, FOpenedMarkup) right before PreparePath and reads it
 * afterwards. An undo record goes to the player before each change, and the file is rewritten only
 * when its bytes differ.
 */
#include "operations/xml.h"


#include "engine/player.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/text.h"
#include "operations/file_services.h"
#include "operations/undo_text.h"
#include "operations/xml_text.h"
#include "platform/path_ops.h"
#include "platform/xml_parser.h"

namespace ferry {

namespace {

// Checks the path after FileServices has made it safe; Execute uses it to skip an absent file
// while uninstalling.
bool FileExists(const std::wstring& fileName) {
  return platform::IsFilePath(FileServices().SafePath(fileName));
}

// `name=value`: an attribute test.
bool AttributeTest(const std::wstring& segment, std::wstring& name, std::wstring& value) {
  // Splits at the first '=', so `a=b=c` gives name `a` and value `b=c`. A segment without '=' is
  // an element name and leaves name and value untouched.
  size_t equal = segment.find(L'=');
  if (equal == std::wstring::npos) return false;
  name = segment.substr(0, equal);
  value = segment.substr(equal + 1);
  return true;
}

// The file as a document to edit. The system's parser checks it as well: it knows rules of names and
// characters that the editor's own parser does not look at.
std::unique_ptr<TXmlText> Open(const std::wstring& fileName) {
  // TXmlText decodes and parses first, so its own errors, with line and column, come before the
  // system parser's complaint. The document is returned only when both accept the file.
  auto document = std::make_unique<TXmlText>(ReadFileBytes(fileName), fileName);
  if (auto complaint = platform::XmlParserComplaint(fileName))
    throw Error(Format(L"The XML file \"%s\" is not well formed: %s.", {fileName, *complaint}));
  return document;
}

}  // namespace

TXML::TXML() = default;
TXML::~TXML() = default;

// Resolves one level per call and recurses on the rest. Example: for `a\id=2\b` under the
// document, head `a` matches a child element a; then `id=2` is tested on that same a, and on
// success that a is searched for `b`.
TXmlNode* TXML::FindNode(TXmlNode& root, const std::wstring& path, bool parent, bool force) {
  // An empty path addresses root itself; this also ends each recursion.
  if (path.empty()) return &root;
  std::wstring head = path, rest;
  size_t slash = path.find(L'\\');
  if (slash != std::wstring::npos) head = path.substr(0, slash), rest = path.substr(slash + 1);
  // With `parent`, the last level is not looked up: the node reached so far is its holder.
  if (rest.empty() && parent) return &root;

  std::wstring name, value;
  if (AttributeTest(head, name, value)) {
    for (const auto& attribute : root.Attributes)
      if (SameText(attribute.Name, name) && SameText(attribute.Value, value))
        return FindNode(root, rest, parent, force);
    // Only the last level is ever added; a missing middle level gives nullptr even with force.
    if (!force || !rest.empty()) return nullptr;
    if (!root.IsElement())
      throw Error(Format(L"The node path level \"%s\" tests an attribute of the document itself.", {head}));
    // A failed attribute test on the last level adds a new sibling in the tested element's parent,
    // with the tested element's name, carrying the attribute.
    return &FXML->AddElement(*root.Parent, root.Name, name, value);
  }
  // Names match case-insensitively. If the rest of the path fails under one matching child, later
  // children with the same name are still tried.
  for (auto& child : root.Children)
    if (child->IsElement() && SameText(child->Name, head))
      if (TXmlNode* found = FindNode(*child, rest, parent, force)) return found;
  if (!force || !rest.empty()) return nullptr;
  // The missing last level becomes an empty element `<head/>` under root.
  return &FXML->AddElement(root, head);
}

// Looks up without adding anything.
bool TXML::ExistPath(const std::wstring& path) { return FindNode(FXML->Document(), path, false, false) != nullptr; }

void TXML::CreatePath(const std::wstring& path) {
  std::wstring name, value;
  std::wstring parentPath = FolderOf(path);
  // Only for the first level created in a run, since Execute clears FCreated before PreparePath.
  // The holder's empty-element tag is saved then, so undo can put back `<x/>` instead of leaving
  // an opened tag.
  if (FCreated.empty()) {
    // The element that receives the new one: for an attribute test the parent of the tested element.
    std::wstring holder = AttributeTest(FileNameOf(path), name, value) ? FolderOf(parentPath) : parentPath;
    TXmlNode* node = FindNode(FXML->Document(), holder, false, false);
    if (node && node->Empty) FOpenedPath = holder, FOpenedMarkup = FXML->Markup(*node);
  }
  if (!FCreated.empty() && SameText(parentPath, FCreated) && AttributeTest(FileNameOf(path), name, value)) {
    // The element was added a moment ago for this very test: it takes the attribute itself.
    TXmlNode* element = FindNode(FXML->Document(), parentPath, false, false);
    FERRY_ASSERT(element != nullptr);
    FXML->SetAttribute(*element, name, value);
  } else {
    // Any other level is added by FindNode with force; a level that already exists is found and
    // left as it is.
    FindNode(FXML->Document(), path, false, true);
  }
  // Remembered so the next call can tell whether its attribute test belongs to the element just
  // added.
  FCreated = path;
}

void TXML::Parse(IimOperationInfo& info, const ItlStreamPtr& stream) {
  // "Restore" is written by undo records: it puts back a node's markup as it was.
  std::wstring action = info.GetEnumValue(L"Action", {L"Install", L"UnInstall", L"UnInstallValue", L"CheckExists",
                                                      L"Read", L"Append", L"Remove", L"Merge", L"UnMerge",
                                                      L"Restore"})
                            .ToString();
  std::wstring target = info.GetValueDef(L"Target", Variant::Null(), false, false).ToString();
  std::wstring path = info.GetValueDef(L"Path", Variant::Null(), false, false).ToString();
  stream->WriteWideStr(action);
  stream->WriteWideStr(target);
  stream->WriteWideStr(path);
  // Reports the action, path and target before the value and name are written.
  Msg(action + L": " + path + L" in " + target, TMessageType::mtNormal, true);
  stream->WriteWideStr(info.GetValueDef(L"Value", Variant(L""), false, false).ToString());
  stream->WriteWideStr(info.GetValueDef(L"Name", Variant(L""), false, false).ToString());
}

void TXML::Execute(IimScenarioPlayer& player) {
  std::wstring action = player.ReadExpandedStr();
  std::wstring target = player.ReadExpandedStr();
  std::wstring path = player.ReadExpandedStr();
  std::wstring value = player.ReadExpandedStr();
  std::wstring name = player.ReadExpandedStr();

  // Sets the player's description from a verb phrase, the node path and the target file.
  auto showDesc = [&](const wchar_t* prefix) {
    player.SetDescription(Format(L"%s XML \"%s\" in \"%s\"", {prefix, path, target}));
  };
  // Builds the text of an undo XML record. Name is always written; Value is written only when
  // `old` is given, so an UnInstallValue undo carries no value.
  auto addUndoFor = [&](const wchar_t* undoAction, const std::wstring& nodePath, const std::wstring& attribute,
                        const std::wstring* old) {
    std::wstring text = std::wstring(L"XML : { Action : \"") + undoAction + L"\" Target : " + UndoValue(target) +
                        L" Path : " + UndoValue(nodePath) + L" Name: " + UndoValue(attribute);
    if (old) text += L" Value : " + UndoValue(*old);
    player.AddOperationByStr(text + L"}");
  };
  // The undo record for this record's own path and attribute name.
  auto addUndo = [&](const wchar_t* undoAction, const std::wstring* old) { addUndoFor(undoAction, path, name, old); };

  if (SameText(action, L"Merge")) showDesc(L"Merge with");
  else if (Same(action, {L"Install", L"Restore"})) showDesc(L"Write to");
  else if (SameText(action, L"Append")) showDesc(L"Merge file with");
  else if (SameText(action, L"UnInstall")) showDesc(L"Delete node");
  else if (SameText(action, L"UnInstallValue"))
    player.SetDescription(Format(L"Delete attribute %s of node XML \"%s\" in \"%s\"", {name, path, target}));

  // These are accepted and change nothing; the file is not even opened.
  if (Same(action, {L"Append", L"Remove", L"UnMerge"})) return;
  // While uninstalling, a target file that is already gone is left alone instead of failing in
  // Open.
  if (player.Vars().GetValueDef(L"UnInstalling", Variant(false)).ToBool() && !FileExists(target)) return;

  FXML = Open(target);
  // Kept for comparison with the final bytes, so an action that changes nothing leaves the file
  // untouched.
  const std::string before = FXML->Bytes();
  bool reading = Same(action, {L"CheckExists", L"Read"});
  // Install, Merge and any unlisted action reach this branch: they may need missing levels of the
  // path created first.
  if (!reading && !Same(action, {L"UnInstall", L"UnInstallValue", L"Restore"})) {
    FCreated.clear();
    FOpenedPath.clear();
    FOpenedMarkup.clear();
    std::vector<std::wstring> created = PreparePath(player, path, L"Path", L"");
    // Removing the outermost level the setup added takes everything it added below with it; an
    // empty-element tag it opened for them gets its old form back instead.
    if (!FOpenedMarkup.empty()) addUndoFor(L"Restore", FOpenedPath, L"", &FOpenedMarkup);
    else if (!created.empty()) addUndoFor(L"UnInstall", created.front(), L"", nullptr);
  }
  // Looked up after creation, so Install and Merge find a node that was just added.
  TXmlNode* node = FindNode(FXML->Document(), path, false, false);

  if (SameText(action, L"CheckExists")) {
    // Value holds the name of the variable that receives the result.
    player.Vars().SetValue(value, Variant(node != nullptr));
  } else if (SameText(action, L"Read")) {
    std::wstring text;
    // With Name set, Read returns that attribute's value; otherwise it returns the element's
    // decoded text. A missing node or attribute gives an empty string.
    if (node && !name.empty()) {
      if (const TXmlAttribute* attribute = node->Attribute(name)) text = attribute->Value;
    } else if (node) {
      text = FXML->InnerText(*node);
    }
    player.Vars().SetValue(value, Variant(text));
  } else if (!node) {
    // Undoing what is already gone counts as done; a change needs its node.
    if (Same(action, {L"Install", L"Merge"}))
      throw Error(Format(L"The node path \"%s\" selects nothing in the XML file \"%s\".", {path, target}));
  } else if (SameText(action, L"Install")) {
    if (!name.empty()) {
      // For an existing attribute, the undo is an Install of the old value; for a new attribute,
      // the undo removes it.
      if (const TXmlAttribute* attribute = node->Attribute(name)) addUndo(L"Install", &attribute->Value);
      else addUndo(L"UnInstallValue", nullptr);
      FXML->SetAttribute(*node, name, value);
    } else {
      // The whole element's markup is saved, because SetText replaces all of its content, child
      // elements included.
      std::wstring old = FXML->Markup(*node);
      addUndo(L"Restore", &old);
      FXML->SetText(*node, value);
    }
  } else if (SameText(action, L"UnInstall")) {
    // No undo record is added for a removal.
    FXML->Remove(*node);
  } else if (SameText(action, L"UnInstallValue")) {
    // A missing attribute is left alone and gets no undo record.
    if (const TXmlAttribute* attribute = node->Attribute(name)) {
      std::wstring old = attribute->Value;
      addUndo(L"Install", &old);
      FXML->RemoveAttribute(*node, name);
    }
  } else if (SameText(action, L"Merge")) {
    std::wstring old = FXML->Markup(*node);
    // For Merge, Value names a second XML file. The node at the same path there replaces this
    // node's whole markup.
    std::unique_ptr<TXmlText> other = Open(value);
    TXmlNode* source = FindNode(other->Document(), path, false, false);
    if (!source) throw Error(Format(L"Node \"%s\" not found", {path}));
    addUndo(L"Restore", &old);
    FXML->ReplaceMarkup(*node, other->Markup(*source));
  } else if (SameText(action, L"Restore")) {
    // Value carries the markup saved by an earlier undo record, written back in place of the node.
    FXML->ReplaceMarkup(*node, value);
  } else if (!reading) {
    throw Error(Format(L"An unrecognized action was performed: \"%s\"", {action}));
  }

  std::string after = FXML->Bytes();
  // CheckExists and Read never change the bytes, so they never write the file.
  if (after != before) ReplaceFileContent(target, after);
}

}  // namespace ferry
