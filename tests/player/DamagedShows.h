// A corpus of damaged shows made by the show packer: a damaged archive (cut, a wrong or huge
// position or size, a directory or project text that inflates without bound, no project text)
// and damaged content (a file map with a cycle, no slides, a show of length 0, huge sizes in
// object keys, pictures, sounds and a clip that are not what their names say; the clip's show
// carries a decoding library, which the player copies out into a temporary folder). The player's
// in-process test and the player program's test run the same table.
#pragma once

#include "base/zpTypes.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// What a show is written as.
enum class TShowForm {
    ShowFile,      // a ".vxshow" file of its own
    SelfRunning,   // appended to a copy of the player
    ProjectFolder, // its files in a folder; the path names the folder's "Project.vrx"
};

struct TShowTarget {
    std::string Path;
    TShowForm Form = TShowForm::ShowFile;
    TDynByteArray Program; // the player's bytes, for the self-running form
};

struct TDamagedShow {
    const char* Name;
    // Cases that damage the archive's own bytes write a show file whatever the form.
    std::function<void(const TShowTarget& target)> Write;
    // The open error; empty when the show opens and plays what it can, or is no show at all.
    std::string Error;
    bool Opens = true;
    std::string SoundName = ""; // a sound the show names, played through the soundtrack
    std::string Box = "";       // the start of a message box the player shows
    bool HasSlides = true;      // else the player refuses the show that opens
    long PeakMb = 0;            // a bound of the player's peak memory tighter than the usual one
};

void PrintTo(const TDamagedShow& show, std::ostream* os);

const std::vector<TDamagedShow>& DamagedShows();
