// Inside the dialog engine: the standard controls of dialog templates (push buttons, check boxes,
// static texts, edit fields), drawn through the font layer in the classic scheme.
#pragma once

#include "platform/winDialogs.h"

namespace win::detail {

// Registers the control classes "BUTTON", "EDIT" and "STATIC" with the dialog class "#32770".
void RegisterDialogClasses();
void UnregisterDialogClasses();

} // namespace win::detail
