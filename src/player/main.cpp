/*
 * Keeps the program's units object alive until PlayerMain has returned its result.
 */
#include "player/PlayerUnits.h"
#include "player/VrxStartup.h"

int main(int, char**) {
    TUnitRunner units(ProgramUnits());
    return PlayerMain();
}
