/*
 * Turns a command line into words and files them under switches that can be looked up by name.
 * Words come either from SplitCommandLine or, for the process itself, ready-made from the file
 * API; both ways meet in FileCommandWords. InitCommandLine must run before the global accessors
 * are of use, since the word list and store are null until then and again after DoneCommandLine.
 */
#include "base/zvCommandLine.h"

#include "base/zpStringUtils.h"
#include "base/zvFileAPI.h"

namespace {

WideString gExeName;
WideString gCommandLine;
TStringList* gWords = nullptr;
TCommandsStorage* gCommands = nullptr;

bool IsSeparator(char16_t c) {
    return c <= 0x20;
}

} // namespace

int32_t TCommandItem::GetInteger(int32_t defaultValue) const {
    // "x" and "0x" are spelled "$" for the shared integer parser.
    WideString text = Text;
    size_t pos = text.find_first_not_of(u' ');
    if (pos == WideString::npos)
        return defaultValue;
    if (text[pos] == u'-' || text[pos] == u'+')
        ++pos;
    auto hexMark = [&](size_t at) { return at < text.size() && (text[at] == u'x' || text[at] == u'X'); };
    // The sign is left in place and only the mark is replaced: "-0x1F" becomes "-$1F" and "x1F"
    // becomes "$1F". This happens on a copy, so Text keeps its spelling.
    if (hexMark(pos))
        text.replace(pos, 1, u"$");
    else if (pos < text.size() && text[pos] == u'0' && hexMark(pos + 1))
        text.replace(pos, 2, u"$");
    return StrToIntDef(text, defaultValue);
}

TCommandItem* TCommand::GetItem(int32_t index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    return static_cast<TCommandItem*>(Get(index));
}

void TCommandsStorage::Dispose() {
    ClearAll(true);
    THashList::Dispose();
}

// Makes the store's keys TCommand objects, which the cast in FindCommand relies on.
TKeyItem* TCommandsStorage::NewItem(THashItem* bucket, std::u16string_view key) {
    return New<TCommand>(bucket, key);
}

TCommand* TCommandsStorage::FindCommand(std::u16string_view name) {
    std::lock_guard lock(FLookupLock);
    TKeyItem* item = nullptr;
    return Find(name, item) ? static_cast<TCommand*>(item) : nullptr;
}

void SplitCommandLine(std::u16string_view text, TStringList* words) {
    size_t i = 0;
    bool quoted = false;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i]))
            ++i;
        if (i == text.size())
            break;
        WideString word;
        // A quote only toggles the state, so it may stand inside a word: a"b c"d gives the single
        // word ab cd. A quote left open runs to the end of the text, and "" gives an empty word.
        for (; i < text.size() && (quoted || !IsSeparator(text[i])); ++i) {
            if (text[i] == u'"')
                quoted = !quoted;
            else
                word += text[i];
        }
        words->Add(word);
    }
}

void FileCommandWords(TStringList* words, TCommandsStorage* store) {
    TKeyItem* current = store->FindOrAdd(u"");
    for (int32_t i = 0; i < words->Count(); ++i) {
        WideString word = words->Get(i);
        // Also guards the read of the first character below.
        if (word.empty())
            continue;
        // The words -Size 10 file "10" under "size". Quotes are already gone here, so a quoted
        // word that begins with "-" opens a switch too, and a lone "-" goes back to the empty
        // name.
        if (word[0] == u'-')
            current = store->FindOrAdd(LowerCase(std::u16string_view(word).substr(1)));
        else
            current->Add(New<TCommandItem>(word));
    }
}

void ParseCommandLine(std::u16string_view text, TStringList* words, TCommandsStorage* store) {
    SplitCommandLine(text, words);
    FileCommandWords(words, store);
}

const WideString& CommandLineExeName() {
    return gExeName;
}

const WideString& CommandLineText() {
    return gCommandLine;
}

TStringList* CommandLineWords() {
    return gWords;
}

TCommandsStorage* Commands() {
    return gCommands;
}

void InitCommandLine() {
    TFileAPI& api = FileAPI();
    gExeName = api.GetModuleFileName(0);
    gCommandLine = api.GetCommandLine();
    gWords = New<TStringList>();
    for (const WideString& word : api.GetCommandLineWords())
        gWords->Add(word);
    gCommands = New<TCommandsStorage>();
    FileCommandWords(gWords, gCommands);
}

void DoneCommandLine() {
    FreeAndNil(gCommands);
    FreeAndNil(gWords);
    gCommandLine.clear();
    gExeName.clear();
}
