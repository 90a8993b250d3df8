#include "base/zpUnits.h"

#include <cstdio>

int main(int, char**) {
    TUnitRunner units({BaseUnits()});
    std::fputs("usage: vrxviewer [-filename <show>] [-exename <program>] [-slide <n>] [-time <ms>]\n"
               "                 [-filelog] [-log] [-noicc] [-cover] [-startup] [-resize] [-desktopalign]\n"
               "                 [-display <n>] [/s]\n"
               "The player cannot play shows yet.\n",
               stderr);
    return 2;
}
