/*
 * Checks how a module name is resolved to a built-in table of functions or to a shared object of
 * the system. A name has to be registered before it loads, with a bare system soname as the
 * exception seen here. Registrations, the program file name and the current directory belong to
 * the whole process, so the tests undo what they change.
 */
#include "base/zpLibrary.h"
#include "base/zvFileAPI.h"
#include "base/zvFileUtils.h"

#include <gtest/gtest.h>

namespace {

int Answer() {
    return 42;
}

const TProcEntry kEntries[] = {{"Answer", reinterpret_cast<void*>(&Answer)}};

TEST(Library, BuiltinModulesAreFoundWithoutCaseAndWithEitherSeparator) {
    RegisterBuiltinModule(u"..\\Common\\Test.dll", kEntries);
    win::HMODULE module = LoadLibraryExeDir(u"../common/TEST.DLL");
    ASSERT_NE(module, nullptr);
    // The second load gives the same handle and counts as another use, so two FreeLibrary calls
    // succeed and the third fails.
    EXPECT_EQ(LoadLibraryExeDirA("..\\COMMON\\test.dll"), module);
    auto answer = reinterpret_cast<int (*)()>(win::GetProcAddress(module, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    // Module names ignore case, but the names of their functions don't.
    EXPECT_EQ(win::GetProcAddress(module, "answer"), nullptr);
    EXPECT_TRUE(win::FreeLibrary(module));
    EXPECT_TRUE(win::FreeLibrary(module));
    EXPECT_FALSE(win::FreeLibrary(module));
    EXPECT_EQ(win::GetProcAddress(module, "Answer"), nullptr);
    UnregisterModule(u"..\\Common\\Test.dll");
    EXPECT_EQ(LoadLibraryExeDir(u"..\\Common\\Test.dll"), nullptr);
}

TEST(Library, ABareModuleNameAnswersInAnyFolderButAFolderNameDoesNot) {
    RegisterBuiltinModule(u"bare.dll", kEntries);
    RegisterBuiltinModule(u"..\\Common\\Folder.dll", kEntries);
    // bare.dll was registered without a folder, so the last part of the path is enough to match
    // it.
    win::HMODULE module = LoadLibraryExeDir(u"/tmp/vrx-123/BARE.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win::GetProcAddress(module, "Answer"), nullptr);
    EXPECT_TRUE(win::FreeLibrary(module));
    // The last part here is "bare.dll.exe", which is a different name.
    EXPECT_EQ(LoadLibraryExeDir(u"C:\\show\\bare.dll.exe"), nullptr);
    // Folder.dll was registered with its folder, so the last part alone doesn't match.
    EXPECT_EQ(LoadLibraryExeDir(u"/tmp/Folder.dll"), nullptr);
    UnregisterModule(u"bare.dll");
    UnregisterModule(u"..\\Common\\Folder.dll");
    EXPECT_EQ(LoadLibraryExeDir(u"/tmp/vrx-123/bare.dll"), nullptr);
}

TEST(Library, UnregisteredNamesLoadNothing) {
    for (const char16_t* name : {u"d3d9.dll", u"evil.so", u"./libfake.so", u"/tmp/libm.so.6", u""})
        EXPECT_EQ(LoadLibraryExeDir(name), nullptr) << WideToOSText(name);
    EXPECT_EQ(win::GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_FALSE(win::FreeLibrary(nullptr));
}

TEST(Library, SystemModulesOpenTheirSoname) {
    RegisterSystemModule(u"mathlib.dll", "libm.so.6");
    win::HMODULE module = LoadLibraryExeDir(u"MathLib.dll");
    ASSERT_NE(module, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(win::GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(win::FreeLibrary(module));
    UnregisterModule(u"mathlib.dll");

    // Registering a soname that doesn't exist raises no error; the load is what fails.
    RegisterSystemModule(u"missing.dll", "libvrx-does-not-exist.so.9");
    EXPECT_EQ(LoadLibraryExeDir(u"missing.dll"), nullptr);
    UnregisterModule(u"missing.dll");

    // Loads by its bare soname although the mathlib.dll registration is gone, while
    // "/tmp/libm.so.6" is refused above.
    win::HMODULE bare = LoadLibraryExeDir(u"libm.so.6");
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(win::GetProcAddress(bare, "sin"), nullptr);
    EXPECT_TRUE(win::FreeLibrary(bare));
}

} // namespace

TEST(EnterExeDirTest, EntersTheProgramFolderAndGivesTheFolderItLeft) {
    const WideString before = FileAPI().GetCurrentDirectory();
    WideString previous;
    ASSERT_TRUE(EnterExeDir(previous));
    EXPECT_EQ(previous, before);
    // ProgramFolder ends with a slash and GetCurrentDirectory doesn't.
    EXPECT_EQ(FileAPI().GetCurrentDirectory() + u"/", ProgramFolder());
    // Goes back at once, since later tests share the current directory.
    ASSERT_TRUE(FileAPI().SetCurrentDirectory(previous));

    const WideString program = ProgramFileName();
    // A program name in a missing folder makes the change of directory fail.
    SetProgramFileName(u"/nonexistent-folder/player");
    WideString untouched = u"kept";
    EXPECT_FALSE(EnterExeDir(untouched));
    // On failure the out parameter and the current directory both stay as they were.
    EXPECT_EQ(untouched, u"kept");
    EXPECT_EQ(FileAPI().GetCurrentDirectory(), before);
    SetProgramFileName(program);
}
