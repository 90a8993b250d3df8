/*
 * Opens a show from a packed archive or from a project text on disk and keeps one locator as the
 * current show. Both open paths install the built-in path modifiers, build an accessor over a file
 * source, then let the locator read the project text through that accessor. The locator feeds the
 * project's redirections and orientations back into the same source, so later file opens go
 * through name resolution first. The current locator is shared under a mutex with the picture
 * loaders' entry hook, which InitShowLoader installs and DoneShowLoader removes.
 */
#include "show/zvVrxLoader2.h"

#include "base/zpAssertions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "imaging/VrxColorProfile.h"

#include <exception>
#include <mutex>
#include <unordered_set>

namespace {

// One pair of enclosing double quotes removed.
WideString Unquote(WideString text) {
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
        return text.substr(1, text.size() - 2);
    return text;
}

// The text of a line as written: a key line is put back together, since the ini tokenizer split
// it at its first "=" even inside quotes. Empty for object blocks.
WideString LineText(const TIniItem* item) {
    if (dynamic_cast<const TIniList*>(item))
        return WideString();
    if (item->HasName())
        return TIniItem::GetName(item) + u"=" + TIniItem::GetString(item);
    return TIniItem::GetString(item);
}

// The offset of the first "=" outside double quotes, or npos.
size_t UnquotedEquals(const WideString& text) {
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        // An unclosed quote hides every later "=", so such a line yields npos and is dropped by
        // the file map.
        if (text[i] == u'"')
            quoted = !quoted;
        else if (text[i] == u'=' && !quoted)
            return i;
    }
    return WideString::npos;
}

// For ;"a=b.jpg" = c.jpg the leading ";" goes, the split falls on the second "=", and the result
// is a=b.jpg and c.jpg. Spaces are trimmed before the quotes come off, so spaces inside quotes
// survive. A line with either side empty is refused.
bool ParseFileMapLine(WideString line, WideString& source, WideString& target) {
    if (!line.empty() && line[0] == u';')
        line.erase(0, 1);
    const size_t equals = UnquotedEquals(line);
    if (equals == WideString::npos)
        return false;
    source = Unquote(TrimSpaces(std::u16string_view(line).substr(0, equals)));
    target = Unquote(TrimSpaces(std::u16string_view(line).substr(equals + 1)));
    return !source.empty() && !target.empty();
}

bool ParseRotationLine(const WideString& line, WideString& name, int32_t& code) {
    if (line.size() < 2 || line[0] != u';' || line[1] != u'"')
        return false;
    // The search starts behind the opening quote. In ;"a.jpg"=6 it finds the closing quote at 7,
    // so the name is the 5 characters from 2 and the code text starts at 9. A hit at 2 means an
    // empty name.
    const size_t close = line.find(u"\"=", 2);
    if (close == WideString::npos || close == 2)
        return false;
    name = line.substr(2, close - 2);
    code = WideToByteString(std::u16string_view(line).substr(close + 2)).ToIntDef(0);
    return code == 1 || code == 3 || code == 6 || code == 8;
}

void ReadPathModifiers(const TIniSection* section) {
    TPathModifiersList list;
    // Each modifier takes keys of its own, so a count beyond the section's lines names nothing.
    const int32_t count = std::min(TIniItem::GetInteger(section->FindItem(u"Count"), 0), section->Count());
    for (int32_t i = 0; i < count; ++i)
        AddPathModifier(list, TIniItem::GetString(section->FindIndexedItem(u"Env", i)),
                        TIniItem::GetString(section->FindIndexedItem(u"Path", i)),
                        TIniItem::GetBoolean(section->FindIndexedItem(u"Def", i), false));
    // The list is replaced as a whole, even by an empty one when the count is zero or negative.
    SetPathModifiers(std::move(list));
}

// A missing entry returns nil silently, while an entry that is found but fails to open is logged.
// Exceptions stop here, so callers have just nil to handle.
TRef<TStream> OpenStoredEntry(TVrxUnpack* reader, const WideString& name, int64_t cap) {
    int64_t position = 0;
    int64_t size = 0;
    uint8_t method = kMethodStored;
    if (!reader->FindEntry(name, position, size, method))
        return {};
    try {
        return TRef<TStream>(
            OpenArchiveEntry(reader->OpenFileStream(), method, true, position, size, reader->Key(), cap));
    } catch (const std::exception& e) {
        GetLog()->Write(u"Show entry \"" + name + u"\" cannot be read: " + OSTextToWide(e.what()));
        return {};
    }
}

TReplacePair gReplacePair;

std::mutex gCurrentLock;
TVrxShowLocator* gCurrent = nullptr;

// Opens an entry of the current show for the picture loaders (stored colour lookups).
TStream* OpenCurrentShowEntry(const WideString& entryName) {
    TRef<TFileAccessor> accessor;
    {
        // The lock covers just the pointer read and the extra reference. That reference keeps the
        // accessor alive if the show is replaced while the stream is being opened, and the slow
        // open does not hold the lock.
        std::lock_guard lock(gCurrentLock);
        if (gCurrent)
            accessor = TRef<TFileAccessor>::Share(gCurrent->Accessor());
    }
    return accessor ? accessor->OpenStream(entryName).Detach() : nullptr;
}

} // namespace

// ---- TMappedFileSource

void TMappedFileSource::ReadFileMap(const TIniSection* section) {
    if (!section)
        return;
    for (int i = 0; i < section->Count(); ++i) {
        WideString source;
        WideString target;
        if (ParseFileMapLine(LineText(section->Item(i)), source, target))
            FFileMap.try_emplace(UpperCase(source), TMappingStr{target});
    }
}

void TMappedFileSource::ReadRotationState(const TIniSection* section) {
    if (!section)
        return;
    for (int i = 0; i < section->Count(); ++i) {
        const TIniItem* item = section->Item(i);
        WideString name;
        int32_t code = 0;
        // A repeated name takes the code of its last line, unlike the file map, where the first
        // line wins.
        if (!item->HasName() && ParseRotationLine(LineText(item), name, code))
            FRotations[UpperCase(name)] = code;
    }
    // The hook data is a plain pointer to this source, so the hook must not be called after the
    // source is gone.
    if (!FRotations.empty()) {
        LoadHookFactory = GetRotationHook;
        LoadHookData = this;
    }
}

TLoadHook TMappedFileSource::GetRotationHook(void* data, TImageParams& params) {
    const auto* source = static_cast<const TMappedFileSource*>(data);
    const auto found = source->FRotations.find(UpperCase(params.Name));
    if (found == source->FRotations.end())
        return nullptr;
    // Codes 6 and 8 are quarter turns: a requested 400 by 300 becomes 300 by 400, because the hook
    // turns the picture after loading. Code 1 is upright and needs no hook.
    switch (found->second) {
    case 3:
        return RotateHalfTurnHook;
    case 6:
        std::swap(params.Width, params.Height);
        return RotateClockwiseHook;
    case 8:
        std::swap(params.Width, params.Height);
        return RotateCounterClockwiseHook;
    default:
        return nullptr;
    }
}

// Follows redirections until no rule applies. The full name is looked up before its "|" part is
// cut, so a redirection may name the alternative form, and the cut name is looked up again. With A
// to B and B to A, the third lookup meets A a second time and returns false; a name mapped to
// itself fails the same way. On false, resolved holds an intermediate name and must not be used.
bool TMappedFileSource::ResolveName(const WideString& fileName, bool stripAlternative, WideString& resolved) const {
    std::unordered_set<WideString> visited;
    resolved = fileName;
    for (;;) {
        const WideString key = UpperCase(resolved);
        const auto target = FFileMap.find(key);
        if (target != FFileMap.end()) {
            if (!visited.insert(key).second) {
                GetLog()->Write(u"File map runs in a circle at \"" + resolved + u"\"");
                return false;
            }
            resolved = target->second.Target;
        } else if (stripAlternative && resolved.find(u'|') != WideString::npos) {
            resolved = StripAlternativeName(resolved);
        } else {
            return true;
        }
    }
}

TRef<TStream> TMappedFileSource::OpenFile(const WideString& fileName) {
    WideString resolved;
    return ResolveName(fileName, true, resolved) ? OpenDiskFile(resolved) : TRef<TStream>();
}

// ---- TPackedFileSource

void TPackedFileSource::Create(TVrxUnpack* reader) {
    TMappedFileSource::Create();
    ZV_ASSERT(reader);
    // The shared reference lets the source outlive the caller's own reference to the reader.
    FReader = TRef<TVrxUnpack>::Share(reader);
}

TRef<TStream> TPackedFileSource::OpenFile(const WideString& fileName) {
    return OpenFileWithin(fileName, kNoFileCap);
}

TRef<TStream> TPackedFileSource::OpenFileWithin(const WideString& fileName, int64_t cap) {
    WideString resolved;
    return ResolveName(fileName, true, resolved) ? OpenStoredEntry(FReader.get(), resolved, cap) : TRef<TStream>();
}

// ---- TVrxShowLocator

void TVrxShowLocator::Create(TFileAccessor* accessor, const WideString& projectName) {
    ZV_ASSERT(accessor);
    FAccessor = TRef<TFileAccessor>::Share(accessor);
    // The project text is opened before its file map is read, so its own redirections cannot
    // affect where it is found.
    FProject = OpenShowIni(accessor, projectName);
    FProjectName = projectName;
    if (!FProject)
        return;
    FVersion = FProject->ReadString(u"Main", u"VrxVersion", WideString());
    // Packed sources derive from the mapped one, so this applies to archives as well as to
    // projects on disk.
    if (auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source())) {
        mapped->ReadFileMap(FProject->FindSection(u"FileMap"));
        mapped->ReadRotationState(FProject->FindSection(u"RotationState"));
    }
}

TVrxSource* TVrxShowLocator::GetSource() {
    if (!FSource && FProject)
        FSource = MakeRef<TVrxSource>(FAccessor.get(), FProject.get());
    return FSource.get();
}

// ---- openers

TRef<TIniFile> OpenShowIni(TFileAccessor* accessor, const WideString& name) {
    TRef<TStream> stream = accessor->OpenStream(name, kMaxProjectText);
    if (!stream) {
        GetLog()->Write(u"Project text \"" + name + u"\" not found");
        return {};
    }
    // The size is tested first, so the line count is not run on a text already over the byte
    // limit.
    if (stream->GetSize() > kMaxProjectText || CountTextLines(stream.get()) > kMaxProjectLines) {
        GetLog()->Write(u"Project text \"" + name + u"\" is too large");
        return {};
    }
    TRef<TIniFile> project = MakeRef<TIniFile>();
    if (!project->LoadFromStream(stream.get())) {
        GetLog()->Write(u"Project text \"" + name + u"\" cannot be read");
        return {};
    }
    return project;
}

TRef<TFileAccessor> CreatePackedFileAccessor(const WideString& fileName, WideString& errorText) {
    TRef<TVrxUnpack> reader = MakeRef<TVrxUnpack>(fileName);
    errorText = reader->ErrorText();
    if (!reader->IsOpen())
        return {};
    return MakeRef<TFileAccessor>(MakeRef<TPackedFileSource>(reader.get()).get());
}

TRef<TFileAccessor> CreateMappedFileAccessor() {
    return MakeRef<TFileAccessor>(MakeRef<TMappedFileSource>().get());
}

TRef<TVrxShowLocator> OpenPackedShow(const WideString& fileName, WideString& errorText) {
    errorText.clear();
    // An empty project path means no replacement is set. The names are compared without case but
    // otherwise as written, so two spellings of one path do not match. This branch leaves
    // errorText cleared whatever the project open returns.
    if (!gReplacePair.ProjectPath.empty() && LowerCase(fileName) == LowerCase(gReplacePair.ExeFileName))
        return OpenProjectShow(gReplacePair.ProjectPath);
    SetPathModifiers(BuiltInPathModifiers());
    TRef<TFileAccessor> accessor = CreatePackedFileAccessor(fileName, errorText);
    if (!accessor)
        return {};
    accessor->SetBaseFolder(ExtractFilePath(fileName, true));
    TRef<TVrxShowLocator> locator = MakeRef<TVrxShowLocator>(accessor.get(), WideString(kProjectFileName));
    if (!locator->Project()) {
        errorText = kShowOpenErrorText;
        return {};
    }
    return locator;
}

TRef<TVrxShowLocator> OpenProjectShow(const WideString& projectPath) {
    SetPathModifiers(BuiltInPathModifiers());
    TRef<TFileAccessor> accessor = CreateMappedFileAccessor();
    const WideString path = accessor->Source()->ResolveRelative(projectPath);
    // The project folder is set before the locator is made, since making it already opens the
    // project through this source.
    accessor->Source()->SetProjectFolder(ExtractFilePath(path, true));
    TRef<TVrxShowLocator> locator = MakeRef<TVrxShowLocator>(accessor.get(), path);
    TIniFile* project = locator->Project();
    if (!project)
        return {};
    // The base folder comes from the executable path stored in the project, which is why it can be
    // set only after the text is read.
    accessor->SetBaseFolder(ExtractFilePath(project->ReadString(u"Main", u"opt_exefn", WideString()), true));
    if (const TIniSection* modifiers = project->FindSection(u"PathModifiers"))
        ReadPathModifiers(modifiers);
    return locator;
}

// ---- globals

void SetReplacePair(const TReplacePair& pair) {
    gReplacePair = pair;
}

const TReplacePair& ReplacePair() {
    return gReplacePair;
}

void SetCurrentShowLocator(TRef<TVrxShowLocator> locator) {
    TVrxShowLocator* previous = nullptr;
    {
        std::lock_guard lock(gCurrentLock);
        // Detach hands the reference to gCurrent, and the old locator is freed after the lock is
        // released. Its teardown may be long, and the mutex is not recursive, so anything in it
        // that asked for the current show would deadlock under the lock.
        previous = std::exchange(gCurrent, locator.Detach());
    }
    Free(previous);
}

// Returns a borrowed pointer without a reference; it must not be kept across a change of the
// current show.
TVrxShowLocator* CurrentShowLocator() {
    std::lock_guard lock(gCurrentLock);
    return gCurrent;
}

void PopShowLocator() {
    SetCurrentShowLocator({});
}

void InitShowLoader() {
    ShowEntryOpenHook = OpenCurrentShowEntry;
}

void DoneShowLoader() {
    // The hook stays callable between these steps and returns nil once no show is current.
    PopShowLocator();
    ShowEntryOpenHook = nullptr;
    gReplacePair = {};
}
