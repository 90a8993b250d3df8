// The environment of a child program run headless: no display, no sound device, its own runtime
// and temporary folders, and this process's other entries. For spawning the player in tests and
// benchmarks.
#pragma once

#include <unistd.h> // environ

#include <string>
#include <string_view>
#include <vector>

// `further` entries ("NAME=value") replace this process's and the headless entries of the same
// name; an empty temporary folder keeps this process's own.
inline std::vector<std::string> HeadlessEnvironment(const std::string& runtimeFolder, const std::string& tempFolder,
                                                    std::vector<std::string> further = {}) {
    std::vector<std::string> environment = {"SDL_VIDEODRIVER=none", "SDL_AUDIODRIVER=none",
                                            "XDG_RUNTIME_DIR=" + runtimeFolder};
    if (!tempFolder.empty())
        environment.push_back("TMPDIR=" + tempFolder);
    std::vector<std::string> replaced = {"SDL_", "XDG_RUNTIME_DIR=", "DISPLAY=", "WAYLAND_DISPLAY="};
    if (!tempFolder.empty())
        replaced.insert(replaced.end(), {"TMPDIR=", "TMP=", "TEMP="});
    for (const std::string& entry : further) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string& own) { return own.starts_with(name); });
        replaced.push_back(name);
    }
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        bool keep = true;
        for (const std::string& prefix : replaced)
            keep = keep && !entry.starts_with(prefix);
        if (keep)
            environment.emplace_back(entry);
    }
    environment.insert(environment.end(), further.begin(), further.end());
    return environment;
}

// The null-ended pointer array exec and spawn take; valid while `texts` lives unchanged.
inline std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
