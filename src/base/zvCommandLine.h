// The command line: its words and the switch store. A word beginning "-" opens the switch of
// that name (lower case); the words after it are its parameters until the next switch. Words
// before the first switch, the program's path among them, belong to the switch with the empty name.
#pragma once

#include "base/zvHashLists.h"
#include "base/zvStrings.h"

#include <mutex>
#include <vector>

// One parameter word.
class TCommandItem : public TRefObject {
public:
    explicit TCommandItem(std::u16string_view text) : Text(text) {}
    // Leading blanks, an optional sign, then decimal digits or hexadecimal digits after "$", "x"
    // or "0x"; anything else (or a value outside 32 bits) gives the default.
    int32_t GetInteger(int32_t defaultValue) const;
    WideString Text;
};

// One switch; its items are its parameters in command-line order.
class TCommand : public TKeyItem {
public:
    // nullptr outside the list.
    TCommandItem* GetItem(int32_t index) const;
};

class TCommandsStorage : public THashList {
public:
    void Dispose() override;
    TKeyItem* NewItem(THashItem* bucket, std::u16string_view key) override;
    // The switch of that name (lower case), nullptr when it was not given. Safe from any thread
    // once the store is filled: the player's threads all read the process's switches.
    TCommand* FindCommand(std::u16string_view name);

private:
    // A lookup rewrites the hash list's cache of the last key.
    std::mutex FLookupLock;
};

// Splits a command text into words: blanks and control characters separate words outside double
// quotes; every double quote is removed; an empty word is kept.
void SplitCommandLine(std::u16string_view text, TStringList* words);
// Files the words into the store.
void FileCommandWords(TStringList* words, TCommandsStorage* store);
void ParseCommandLine(std::u16string_view text, TStringList* words, TCommandsStorage* store);

// Filled from the process's arguments when the unit starts.
const WideString& CommandLineExeName();
const WideString& CommandLineText();
TStringList* CommandLineWords();
TCommandsStorage* Commands();

void InitCommandLine();
void DoneCommandLine();
