// showpack: writes a show archive from files.
//
//   showpack [--form whole|appended|appended-after-prefix] [--prefix FILE] [--version TEXT]
//            [--method 0|1|2] [--entry NAME FILE | --folder DIR] ... OUTPUT
//
// Each --entry or --folder takes the method given last before it (default 1, deflated). NAME is
// the name under which the project refers to the file; --folder adds every file of a project
// folder under its path relative to that folder. The show must hold "Project.vrx".
#include "base/zpUnits.h"
#include "tools/showpack/ShowPacker.h"

#include <cstdio>
#include <map>
#include <string>

namespace {

// Tells a wrong command line apart from the 1 returned when packing fails or the project is
// missing.
constexpr int kUsageError = 2;

// A new spelling here also needs its line in kUsage and kHelp, which are written by hand.
const std::map<std::string, TArchiveForm> kForms = {
    {"whole", TArchiveForm::WholeFile},
    {"appended", TArchiveForm::Appended},
    {"appended-after-prefix", TArchiveForm::AppendedAfterPrefix},
};

// The options that take values, and how many.
const std::map<std::string, int> kValueCounts = {{"--form", 1},   {"--prefix", 1}, {"--version", 1},
                                                 {"--method", 1}, {"--folder", 1}, {"--entry", 2}};

// Looked up as text, so "01" and "3" are refused here; AddEntry itself takes any number.
const std::map<std::string, int32_t> kMethods = {{"0", 0}, {"1", 1}, {"2", 2}};

constexpr char kUsage[] =
    "usage: showpack [--form whole|appended|appended-after-prefix] [--prefix FILE] [--version TEXT]\n"
    "                [--method 0|1|2] [--entry NAME FILE | --folder DIR] ... OUTPUT\n";

constexpr char kHelp[] =
    "Writes a show archive that the player plays.\n"
    "\n"
    "  --form whole          a \".vxshow\" file of its own (the default)\n"
    "  --form appended       a self-running copy: the archive appended to the player given by --prefix\n"
    "  --form appended-after-prefix\n"
    "                        as appended, with offsets counted from the end of the prefix\n"
    "  --prefix FILE         the bytes written before the archive (the player program)\n"
    "  --version TEXT        the authoring version recorded in the archive\n"
    "  --method 0|1|2        how the files that follow are stored: 0 as they are, 1 deflated (the\n"
    "                        default), 2 enciphered\n"
    "  --entry NAME FILE     adds FILE under NAME, the name the project text uses for it\n"
    "  --folder DIR          adds every file of a project folder under its path relative to DIR\n"
    "  --help                prints this text\n"
    "\n"
    "The show must hold its project text \"Project.vrx\".\n";

// A usage error: what is wrong, then the usage.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "showpack: %s\n%s", problem.c_str(), kUsage);
    return kUsageError;
}

// Handles the arguments from left to right and reads input files as it meets them. --method
// applies to the entries behind it, while --form, --prefix and --version apply to the whole
// archive and the last one given wins. Exceptions pass through to main.
int Run(int argc, char** argv) {
    TShowPacker packer;
    TArchiveForm form = TArchiveForm::WholeFile;
    bool hasPrefix = false;
    int32_t method = 1;
    // Points into argv and stays null until the output name is met.
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto values = kValueCounts.find(arg);
        // Makes sure the values exist before the branches read them: --entry at index 3 needs argc
        // to be at least 6.
        if (values != kValueCounts.end() && i + values->second >= argc)
            return Usage(arg + " needs " + (values->second == 2 ? "a name and a file" : "a value"));
        // Ends the run at once, so arguments behind it are not checked.
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--form") {
            // Steps onto the value, so argv[i] below means the value and not the option.
            if (!kForms.contains(argv[++i]))
                return Usage(std::string("unknown form \"") + argv[i] + "\"");
            form = kForms.at(argv[i]);
        } else if (arg == "--prefix") {
            packer.SetPrefix(ReadFileBytes(OSTextToWide(argv[++i])));
            hasPrefix = true;
        } else if (arg == "--version") {
            packer.SetVersion(OSTextToWide(argv[++i]));
        } else if (arg == "--method") {
            if (!kMethods.contains(argv[++i]))
                return Usage(std::string("unknown method \"") + argv[i] + "\" (0, 1 or 2)");
            method = kMethods.at(argv[i]);
        } else if (arg == "--folder") {
            packer.AddFolder(OSTextToWide(argv[++i]), method);
        } else if (arg == "--entry") {
            // Read by fixed offsets, since two increments within one call would have no defined
            // order.
            packer.AddFile(OSTextToWide(argv[i + 1]), OSTextToWide(argv[i + 2]), method);
            i += 2;
        } else if (arg.starts_with("-")) {
            // Tested after the known options, so an output name cannot begin with a dash.
            return Usage("unknown option \"" + arg + "\"");
        } else if (output || i + 1 != argc) {
            // "show.vxshow --form whole" fails at its first argument, because others follow it.
            return Usage("the output file comes last, once");
        } else {
            output = argv[i];
        }
    }
    if (!output)
        return Usage("no output file");
    // Waits until the loop is done because --prefix may follow --form.
    if (form != TArchiveForm::WholeFile && !hasPrefix)
        return Usage("an appended show needs the player program as --prefix");
    // Checked before SaveToFile, which would empty an existing output file on opening it. Names
    // are folded, so "project.vrx" counts too.
    if (!packer.HasEntry(u"Project.vrx")) {
        std::fputs("showpack: the show holds no \"Project.vrx\" (a project folder holds it at its top)\n", stderr);
        return 1;
    }
    packer.SaveToFile(OSTextToWide(output), form);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Declared outside the try, so it outlives the packer and is still there when the message is
    // printed.
    TUnitRunner units({BaseUnits()});
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "showpack: %s\n", e.what());
        return 1;
    }
}
