// In-memory shows for the player suites: slides that end at given times, each transition 1000 ms
// long, with extra keys for the main section and for single slides.
#pragma once

#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"

#include <map>
#include <string>
#include <vector>

namespace showfixture {

struct TShowText {
    std::vector<int> Ends;                // ms
    std::string Main;                     // lines added to [Main]
    std::map<int, std::string> SlideKeys; // by slide index from 0: lines added to its section
    int TransitionMs = 1000;
    std::string Sections; // further sections after the slides
};

inline TShowText Show(std::vector<int> ends, std::string main = "", std::map<int, std::string> slideKeys = {}) {
    return {std::move(ends), std::move(main), std::move(slideKeys), 1000, ""};
}

inline std::string Text(const TShowText& show) {
    std::string text = "[Main]\nopt_scr_width=800\nopt_scr_height=450\n" + show.Main +
                       "object TheEffect:AnEffect\n  time=" + std::to_string(show.TransitionMs) +
                       "\n  object d:dissolve\n    stdidx=2\n    checked=1\n  end\nend\n[Times]\nopt_slidescount=" +
                       std::to_string(show.Ends.size()) + "\n";
    for (size_t i = 0; i < show.Ends.size(); ++i)
        text += "opt_synchpos" + std::to_string(i + 1) + "=" + std::to_string(show.Ends[i]) + "\n";
    for (size_t i = 0; i < show.Ends.size(); ++i) {
        auto keys = show.SlideKeys.find(int(i));
        text += "[Slide" + std::to_string(i + 1) + "]\n" + (keys != show.SlideKeys.end() ? keys->second : "") +
                "object Container:Root\nGUID={Root}\nobject :KeyPoint\nTime=0\nend\nend\n";
    }
    return text + show.Sections;
}

inline TRef<TIniFile> Project(const TShowText& show) {
    auto project = MakeRef<TIniFile>();
    project->LoadFromText(TByteString(Text(show)));
    return project;
}

inline TRef<TVrxSource> Source(const TShowText& show) {
    return MakeRef<TVrxSource>(CreateDiskFileAccessor().get(), Project(show).get());
}

} // namespace showfixture
