// The file dialog.
#pragma once

#include "vcl/Classes.h"

namespace vcl {

// Set: file dialogs open in the current directory.
extern bool ForceCurrentDirectory;

enum TOpenOption {
  ofReadOnly,
  ofOverwritePrompt,
  ofHideReadOnly,
  ofNoChangeDir,
  ofShowHelp,
  ofNoValidate,
  ofAllowMultiSelect,
  ofExtensionDifferent,
  ofPathMustExist,
  ofFileMustExist,
  ofCreatePrompt,
  ofShareAware,
  ofNoReadOnlyReturn,
  ofNoTestFileCreate,
  ofNoNetworkButton,
  ofNoLongNames,
  ofOldStyleDialog,
  ofNoDereferenceLinks,
  ofEnableIncludeNotify,
  ofEnableSizing,
  ofDontAddToRecent,
  ofForceShowHidden
};
using TOpenOptions = TSet<TOpenOption>;

class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  UnicodeString Filter;  // "Name|pattern|Name|pattern"
  int FilterIndex = 1;
  UnicodeString FileName;
  UnicodeString InitialDir;
  UnicodeString DefaultExt;
  UnicodeString Title;
  TOpenOptions Options;

  // Asks the backend; true and FileName set when a file was chosen.
  virtual bool Execute();
  // The folder it opens in: InitialDir, else the current one when
  // ForceCurrentDirectory is set, else empty (the system's choice).
  UnicodeString StartFolder() const;
};

}  // namespace vcl
