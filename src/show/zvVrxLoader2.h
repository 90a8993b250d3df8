// The show locator: opens a show (a packed archive, or a project text on disk with its files
// where the project names them) and holds its file accessor and project text while it plays.
//
// A project on disk redirects files through its "FileMap" section, turns pictures through
// "RotationState" and names its own path-token folders in "PathModifiers". Every show open
// starts from the built-in path modifiers; a "PathModifiers" section replaces them.
#pragma once

#include "base/zvIni.h"
#include "show/zvVrxFileAccessor2.h"
#include "show/zvVrxSource2.h"
#include "show/zvVrxUnpack.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>

inline constexpr std::u16string_view kProjectFileName = u"Project.vrx";
inline constexpr std::u16string_view kShowOpenErrorText = u"Executable SlideShow Open Error";
// A project text beyond these is refused, so that a small damaged archive cannot make its parsed
// project take gigabytes; a real show of thousands of slides stays well below both.
inline constexpr int64_t kMaxProjectText = int64_t(64) << 20;
inline constexpr int64_t kMaxProjectLines = 2000000;

// The target of one file redirection.
struct TMappingStr {
    WideString Target;
};

// Files of a project on disk, with its redirections and picture orientations.
class TMappedFileSource : public TFileSource {
public:
    // Each line "source=target" (optionally behind ";", either side optionally quoted; an "="
    // inside quotes does not split); the first line of a source name wins.
    void ReadFileMap(const TIniSection* section);
    // Each line ;"name"=N with N 1, 3, 6 or 8; makes the source turn those pictures.
    void ReadRotationState(const TIniSection* section);
    // The load hook of a stored orientation (a quarter turn swaps the sides of params), or nil.
    static TLoadHook GetRotationHook(void* data, TImageParams& params);

protected:
    TRef<TStream> OpenFile(const WideString& fileName) override;
    // The name after its redirections, with any alternative name ("|...") cut off when asked;
    // false when the redirections run in a circle.
    bool ResolveName(const WideString& fileName, bool stripAlternative, WideString& resolved) const;

private:
    std::unordered_map<WideString, TMappingStr> FFileMap; // upper-cased source name -> target
    std::unordered_map<WideString, int32_t> FRotations;   // upper-cased name -> orientation code
};

// The entries of a show archive.
class TPackedFileSource : public TMappedFileSource {
public:
    // Takes a reference on an open reader.
    void Create(TVrxUnpack* reader);

protected:
    TRef<TStream> OpenFile(const WideString& fileName) override;
    TRef<TStream> OpenFileWithin(const WideString& fileName, int64_t cap) override;

private:
    TRef<TVrxUnpack> FReader;
};

// One opened show.
class TVrxShowLocator : public TRefObject {
public:
    // Takes a reference on the accessor and reads the project text through it (nil when it is
    // missing or unreadable); a mapped source gets the project's redirections and orientations.
    void Create(TFileAccessor* accessor, const WideString& projectName);

    TFileAccessor* Accessor() const { return FAccessor.get(); }
    TIniFile* Project() const { return FProject.get(); }
    const WideString& ProjectName() const { return FProjectName; }
    const WideString& Version() const { return FVersion; }
    // The playback model, made at the first call; nil without a project text.
    TVrxSource* GetSource();

private:
    TRef<TFileAccessor> FAccessor;
    TRef<TIniFile> FProject;
    TRef<TVrxSource> FSource;
    WideString FProjectName;
    WideString FVersion;
};

// The project text of that name through the accessor; nil when missing, unreadable or beyond
// the caps above.
[[nodiscard]] TRef<TIniFile> OpenShowIni(TFileAccessor* accessor, const WideString& name);
// An accessor on the archive in the file; nil with the reader's error text (empty when the file
// holds no archive) when it does not open.
[[nodiscard]] TRef<TFileAccessor> CreatePackedFileAccessor(const WideString& fileName, WideString& errorText);
[[nodiscard]] TRef<TFileAccessor> CreateMappedFileAccessor();

// A packed show (or the remembered project of that executable); nil with an error text, which
// is empty when the file holds no archive.
[[nodiscard]] TRef<TVrxShowLocator> OpenPackedShow(const WideString& fileName, WideString& errorText);
// A project on disk; nil when its text cannot be read.
[[nodiscard]] TRef<TVrxShowLocator> OpenProjectShow(const WideString& projectPath);

// The project on disk that stands for an executable it was exported to.
struct TReplacePair {
    WideString ExeFileName;
    WideString ProjectPath;
};
void SetReplacePair(const TReplacePair& pair);
const TReplacePair& ReplacePair();

// The current show, set on the GUI thread (the previous one is freed); its entries answer the
// picture loaders' requests for stored colour lookups while it is current.
void SetCurrentShowLocator(TRef<TVrxShowLocator> locator);
TVrxShowLocator* CurrentShowLocator();
void PopShowLocator();

void InitShowLoader();
void DoneShowLoader();
