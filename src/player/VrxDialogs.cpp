/*
 * Feeds the print dialog from the current show: a supplier built on the show's accessor and
 * project answers each picture request the dialog makes through its callback.
 */
#include "player/VrxDialogs.h"

#include "app/VrxDialogs.h"
#include "base/zvLog.h"
#include "show/VrxDialogPictures.h"
#include "show/zvVrxLoader2.h"

void ShowPrintDialog(TZvForm* mainForm, TImage* picture, int32_t slideIndex) {
    TVrxShowLocator* locator = CurrentShowLocator();
    if (!locator || !locator->Project()) {
        WriteLogLine("print dialog: no show is open");
        return;
    }
    // The callback captures this local by reference, so it is valid only until this function
    // returns.
    TCallBackClass supplier(locator->Accessor(), locator->Project(), picture, slideIndex);
    ShowVrxPrintDialog(GetFormWindow(mainForm), locator->Project(),
                       [&supplier](uint8_t kind, int32_t& index, WideString& name, TStream* stream, TFastDIB* dib) {
                           return supplier.GetPicture(kind, index, name, stream, dib);
                       });
}
