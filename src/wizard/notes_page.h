#pragma once
// The notes page: what the package wants said before an installation (rich text, plain text or a web
// address), shown like the agreement page but with nothing to agree to.
#include <string>

#include "wizard/license_page.h"

namespace ferry::wizard {

class TNotesPage : public TLicensePage {
 public:
  explicit TNotesPage(TMainForm& form);
  // The notes: the variable `NotesText`; the page is passed over when there are none.
  std::wstring GetContent() override;
  void Layout() override;

 protected:
  void CreateControls() override;
};

}  // namespace ferry::wizard
