// A private folder for one test under $TMPDIR (or /tmp), removed with everything in it at the end
// (links are removed, never followed).
#pragma once

#include "base/zpTypes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

// The constructor makes a uniquely named folder and the destructor deletes it; the other methods
// reach entries in it by name. It cannot be copied, since two owners would delete the same folder.
class TempDir {
public:
    TempDir() {
        const char* root = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so
        // pattern then holds the real path.
        std::string pattern = std::string(root && *root ? root : "/tmp") + "/vrx-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a test folder");
        FPath = pattern;
    }
    ~TempDir() {
        std::error_code error;
        // Gives the owner access again, in case a test took it from the folder. Both calls report
        // through error, so the destructor does not throw.
        std::filesystem::permissions(FPath, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     error);
        std::filesystem::remove_all(FPath, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return FPath; }
    std::string path(const std::string& name) const { return FPath + "/" + name; }
    WideString wide(const std::string& name = "") const { return OSTextToWide(name.empty() ? FPath : path(name)); }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string FPath;
};
