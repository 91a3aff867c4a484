/*
 * Runs the open dialog through the current backend; it starts in InitialDir, else in the current
 * directory if ForceCurrentDirectory is set.
 */
#include "vcl/Dialogs.h"

#include "vcl/Backend.h"
#include "vcl/SysUtils.h"

namespace vcl {

bool ForceCurrentDirectory = false;

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

bool TOpenDialog::Execute() { return Backend().ExecuteOpenDialog(this); }

UnicodeString TOpenDialog::StartFolder() const {
  if (!InitialDir.IsEmpty()) return InitialDir;
  return ForceCurrentDirectory ? GetCurrentDir() : UnicodeString();
}

}  // namespace vcl
