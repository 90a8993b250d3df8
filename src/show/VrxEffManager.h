// The transition catalogue: the show's transition definitions (children of "Main" / "TheEffect")
// with the built-ins "default", "defowntime" and "quick", the per-slide references to them, and
// the readers that turn a definition into the parameters of one transition kind. Definition
// names compare after Unicode folding.
//
// Below it, helpers over the object tree of the project text (object blocks with a name and a
// type) shared by the slides, the video objects and the soundtrack. Object names, types and clip
// GUIDs compare without regard to letter case.
#pragma once

#include "base/zpTypes.h"
#include "base/zvByteStringLists.h"
#include "base/zvIni.h"
#include "imaging/zvTilesTag.h"
#include "show/zvVrxTypes2.h"

#include <cstdint>
#include <string_view>
#include <vector>

class TVRXEffectManager;

// Check states of flag strings and definitions.
inline constexpr int32_t kCheckedNone = 0;
inline constexpr int32_t kCheckedSome = 1;
inline constexpr int32_t kCheckedAll = 2;

// 2 when the first character is "1" and no later one is "0", 0 when the first is not "1" and no
// later one is "1", else 1; 0 for an empty text.
int32_t CheckFlags(std::u16string_view text);

// A catalogue definition, or a slide's reference to one (a block of type "AnEffect").
class TEffectProp : public TRefObject {
public:
    // Holds a reference on the block.
    void Create(TIniObject* block, TVRXEffectManager* manager);

    TIniObject* Block() const { return FBlock.get(); }
    bool IsReference() const;
    // A reference that comes back to itself or reaches a nameless entry: drawn as a cut.
    bool IsChainBroken() const { return FChainBroken; }
    // The "ref" of a reference, else the block's name; folded.
    WideString GetName() const;
    // The type of the definition (for a reference, of the child it names, else its "ref").
    WideString GetKindName() const;
    // "stdidx" of a definition (-1 by default); a reference gives its child's, else the built-in
    // code of its name (default 0, defowntime 1, quick 3, any other 2); a broken chain is quick.
    int32_t GetStdIndex() const;
    // The catalogue child a reference names; nil for a definition, a name without a child or a
    // broken chain of references.
    TEffectProp* Definition() const;
    // The block's own item; a definition's "time" is the catalogue's.
    TIniItem* GetItem(std::u16string_view key, bool create) const;
    // A reference answers from its own keys, then from its definition, then from the catalogue;
    // a definition's "time" is the catalogue's.
    WideString GetValueText(std::u16string_view key) const;
    const TCommaList& GetOptionKeys() const { return FOptionKeys; }
    int32_t CheckState() const;
    // Transition time in ms.
    int32_t GetTime() const;

    // Variants of a custom definition, numbered in mixed radix over its "sectionfield" keys (the
    // last key varying fastest); 0 for a definition that is not custom.
    int32_t VariantCount() const;
    bool IsVariantChecked(int32_t variant) const;
    // The item "slide_..." of a variant in the definition; with no variant keys variant 0 is
    // "slide_1", made holding the definition's name when missing.
    TIniItem* GetSlideItem(int32_t variant) const;
    // The project section "effect_" + the definition's name.
    TIniSection* GetEffectSection(bool create) const;
    // The project section "effect_" + the value of the variant's slide item.
    TIniSection* GetSubSection(int32_t variant, bool create) const;
    // A free copy of the variant's section with its root container, the custom properties and
    // the background options written into it; nil when the variant has no section.
    [[nodiscard]] TRef<TIniSection> GetCustomSection(int32_t variant) const;

    // Editing, refused (false) while the manager is read-only; a change is told to Changed and to
    // the manager's Changed. Assign makes the block's items copies of the other's (a definition
    // also takes the other's kind); without copyVariants the block keeps its own variant items
    // ("slide_...") and takes none of the other's.
    bool Assign(const TEffectProp* other, bool copyVariants);
    // Gives the block a new name and type (for a definition, its kind name).
    bool Rename(std::u16string_view name, std::u16string_view value);
    virtual void Changed() {}

private:
    // Reads the reference state and the option keys again from the block.
    void Reload();
    bool Editable() const;
    void NotifyChanged();
    // The definition's "sectionfield" keys (none for "checked").
    TCommaList VariantKeys() const;
    // The variant's digit for each variant key; false when out of range.
    bool VariantDigits(int32_t variant, std::vector<int32_t>& digits) const;
    const TEffectProp& Source() const;
    void WriteBackground(TIniSection* copy) const;

    TCommaList FOptionKeys;
    mutable int32_t FReferenceState = 0; // 0 not yet known, 1 reference, -1 definition
    bool FChainBroken = false;
    TVRXEffectManager* FManager = nullptr;
    TRef<TIniObject> FBlock;
};

// Steps a chain of references in the catalogue may take before it counts as broken.
inline constexpr int32_t kMaxReferenceChain = 16;

// The transition catalogue of one show.
class TVRXEffectManager : public TRefObject {
public:
    // A width or height of 0 or less is read from "Main" (1920 x 1080 by default, also for a
    // stored side of 0 or less).
    void Create(TIniFile* project, int32_t width, int32_t height);

    int32_t GetSlideCount() const;
    int32_t GetWidth() const { return FWidth; }
    int32_t GetHeight() const { return FHeight; }
    TIniFile* GetIniFile() const { return FProject.get(); }

    // "Main" / "TheEffect", made with "time" 2000 when missing.
    TIniObject* GetCatalogue();
    int32_t CatalogueCount(bool withBuiltIns);
    // The children, then the built-ins that no child overrides.
    TEffectProp* GetCatalogueEntry(int32_t index);
    // The child of that name, else the built-in of that name, else nil.
    TEffectProp* FindEntryByName(std::u16string_view name);
    // The child of that name or nil.
    TEffectProp* FindChild(std::u16string_view name);
    int32_t IndexOfName(std::u16string_view name);
    // Whether the chain of references from the block ends at a named definition, a built-in or a
    // name without a child, within kMaxReferenceChain steps and without coming back to the block.
    bool IsReferenceChainSound(const TIniObject* block);
    // The transition block of slide index (0-based), made referring to "default" when missing;
    // nil outside the slides or without the slide's section.
    TEffectProp* GetSlideEntry(int32_t index);
    int32_t GetSlideEffectTime(int32_t index);
    int32_t GetCatalogueTime();
    WideString GetCatalogueTimeText();
    bool AnyEntryChecked();
    void ClearCaches();

    // A wrapper of a block of the project text.
    [[nodiscard]] virtual TRef<TEffectProp> CreateProp(TIniObject* block);
    // Editing operations refuse while set.
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    // Told after every edit of the catalogue or of one of its entries.
    virtual void Changed() {}
    // Takes a child definition out of the catalogue and the project text; false for a built-in,
    // an entry of another manager, or while read-only.
    bool RemoveEntry(TEffectProp* definition);
    // Where the transitions' resource files lie; empty in playback.
    const WideString& GetEffectFolder() const { return FEffectFolder; }
    void SetEffectFolder(std::u16string_view folder) { FEffectFolder = folder; }
    virtual WideString GetEffectFolderName() const { return WideString(); }

private:
    friend class TEffectProp;

    [[nodiscard]] TRef<TEffectProp> MakeSlideEntry(int32_t index);
    // A child was renamed or removed: which built-ins it overrides may have changed.
    void ChildrenRenamed();
    // The built-ins no child overrides, in the order default, defowntime, quick.
    const std::vector<TEffectProp*>& MissingBuiltIns();

    TRef<TIniFile> FProject;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TIniObject* FCatalogue = nullptr;
    std::vector<TRef<TEffectProp>> FEntries;
    std::vector<TRef<TEffectProp>> FSlides;
    TRef<TIniSection> FBuiltInBlocks;
    std::vector<TRef<TEffectProp>> FBuiltIns;
    std::vector<TEffectProp*> FMissingBuiltIns;
    bool FBuiltInsMade = false;
    bool FMissingKnown = false;
    bool FReadOnly = false;
    WideString FEffectFolder;
};

// The built-in kind code of a name: default 0, defowntime 1, quick 3, the eleven kind names
// their codes; -1 for any other name.
int32_t StdIndexOfName(std::u16string_view name);
// The transition of a kind code 2 or 4..13 read from a definition or slide reference; nil for
// another code or when no variant is allowed.
[[nodiscard]] TRef<TVrxEffect> ReadStdEffect(int32_t stdIndex, const TEffectProp* prop);
// The readers of the kinds, each nil when no variant is allowed. The eight-direction reader
// serves "gates" and "page", the four-direction one "push" and "slide" (the kind given).
[[nodiscard]] TRef<TVrxEffect> ReadDissolve(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadHourhand(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadShapes(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadDirections8(const TEffectProp* prop, int32_t kind);
[[nodiscard]] TRef<TVrxEffect> ReadMosaic(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadDirections4(const TEffectProp* prop, int32_t kind);
[[nodiscard]] TRef<TVrxEffect> ReadCurling(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadFlip(const TEffectProp* prop);
[[nodiscard]] TRef<TVrxEffect> ReadSwap(const TEffectProp* prop);

// The first child object of type "VideoClip" whose "ClipGUID" is the GUID; nil when none.
TIniObject* FindVideoClip(const TIniList* list, std::u16string_view clipGuid);
// The first child object of type "Root" (any letter case): the object tree of a slide section;
// nil when there is none.
TIniObject* FindRootContainer(const TIniList* list);
// FindRootContainer; when there is none, a new "Container" of type "Root" is appended to the
// list. Nil only for a nil list.
TIniObject* GetRootContainer(TIniList* list);
// Whether a "Video" object of the clip (of any clip for an empty GUID) lies in the tree below
// the list; "KeyPoint" objects are skipped with their children.
bool ContainsVideoClip(const TIniList* list, std::u16string_view clipGuid);
// The start (ms) of the first slide whose section holds the clip: 0 for the first slide, else
// the previous slide's end time; -1 when no slide holds it or the project lacks "Main" or "Times".
double GetClipStartTime(const TIniFile* project, std::u16string_view clipGuid);

// "<number>:<name>".
WideString MakeObjectPathKey(std::u16string_view name, int32_t number);
// Everything after the first ":"; empty when there is none.
WideString TextAfterFirstColon(std::u16string_view text);
// The value of the first "name:value" field whose name is exactly that name; empty when none.
WideString FindFieldValue(const TCommaList& fields, std::u16string_view name);
