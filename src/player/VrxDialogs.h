// The print-and-save dialog on the current show: the dialog of app/VrxDialogs, fed by the picture
// supplier of the show (show/VrxDialogPictures).
#pragma once

#include "base/zpTypes.h"

#include <cstdint>

class TImage;
class TZvForm;

// Runs the print-and-save dialog owned by the main form's window, with the current show's project
// text and a supplier of the captured picture (not owned, may be nil) and the slide's main
// picture (slide index -1: none). Without a current show nothing is shown.
void ShowPrintDialog(TZvForm* mainForm, TImage* picture, int32_t slideIndex);
