// showpack: writes a show archive from files.
//
//   showpack [--form whole|appended|appended-after-prefix] [--prefix FILE] [--version TEXT]
//            [--method 0|1|2] [--entry NAME FILE | --folder DIR] ... OUTPUT
//
// Each --entry or --folder takes the method given last before it (default 1, deflated). NAME is
// the name under which the project refers to the file; --folder adds every file of a project
// folder under its path relative to that folder.
#include "base/zpUnits.h"
#include "tools/showpack/ShowPacker.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

const std::map<std::string, TArchiveForm> kForms = {
    {"whole", TArchiveForm::WholeFile},
    {"appended", TArchiveForm::Appended},
    {"appended-after-prefix", TArchiveForm::AppendedAfterPrefix},
};

int Usage() {
    std::fputs("usage: showpack [--form whole|appended|appended-after-prefix] [--prefix FILE] [--version TEXT]\n"
               "                [--method 0|1|2] [--entry NAME FILE | --folder DIR] ... OUTPUT\n",
               stderr);
    return 2;
}

int Run(int argc, char** argv) {
    TShowPacker packer;
    TArchiveForm form = TArchiveForm::WholeFile;
    int32_t method = 1;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--form" && hasValue && kForms.count(argv[i + 1])) {
            form = kForms.at(argv[++i]);
        } else if (arg == "--prefix" && hasValue) {
            packer.SetPrefix(ReadFileBytes(OSTextToWide(argv[++i])));
        } else if (arg == "--version" && hasValue) {
            packer.SetVersion(OSTextToWide(argv[++i]));
        } else if (arg == "--method" && hasValue) {
            method = std::atoi(argv[++i]);
        } else if (arg == "--folder" && hasValue) {
            packer.AddFolder(OSTextToWide(argv[++i]), method);
        } else if (arg == "--entry" && i + 2 < argc) {
            packer.AddFile(OSTextToWide(argv[i + 1]), OSTextToWide(argv[i + 2]), method);
            i += 2;
        } else if (!arg.starts_with("--") && !output && i + 1 == argc) {
            output = argv[i];
        } else {
            return Usage();
        }
    }
    if (!output)
        return Usage();
    packer.SaveToFile(OSTextToWide(output), form);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    TUnitRunner units({BaseUnits()});
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "showpack: %s\n", e.what());
        return 1;
    }
}
