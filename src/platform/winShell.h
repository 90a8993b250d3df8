// The shell's open call. Nothing goes through a command interpreter: a web address (http or
// https) or a mail address (mailto) and any document are handed to xdg-open as one argument; a
// program file runs directly with its parameters split into an argument vector. Every other
// address scheme is refused.
#pragma once

#include "platform/winDef.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win {

constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_PNF = 3;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t kShellSuccess = 33;

// What the shell starts: argv[0] is the program's path (a bare name is looked up in PATH first).
struct TSpawnRequest {
    std::vector<std::string> Argv;
    std::string Folder; // the working folder, empty: the current one
};
// Answers whether the program was started (tests record the requests instead).
using TSpawnHook = std::function<bool(const TSpawnRequest& request)>;
// Answers the previous hook; an empty hook restores posix_spawnp.
TSpawnHook SetSpawnHook(TSpawnHook hook);

// Asked before a program file is started (never for a document or an address), with its
// argument vector whose argv[0] is the program's path; false refuses it. Without a gate every
// program starts.
using TProgramGate = std::function<bool(HWND owner, const std::vector<std::string>& argv)>;
// Answers the previous gate.
TProgramGate SetProgramGate(TProgramGate gate);

// Above 32 on success; SE_ERR_FNF or SE_ERR_PNF when the file or its folder is missing,
// SE_ERR_ACCESSDENIED for a refused address or program, or a program that could not start. The verb is
// ignored (only opening is offered), and so is the show command.
intptr_t ShellExecuteW(HWND window, const WideString& verb, const WideString& file, const WideString& parameters,
                       const WideString& folder, int show);

} // namespace win
