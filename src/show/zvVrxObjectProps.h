// The animatable form of one object block of a slide: its key frames, the properties of its
// child objects, and the fifteen animated fields at the current slide-local time. Show objects
// read their values from here; nothing here draws.
//
// Key frames sit in the block as child blocks of type "KeyPoint", each defining some of the
// eight field groups (its "grps" mask) at a time relative to an origin of the slide. A group
// interpolates linearly between the key frames that define it; modifiers of the key frame that
// starts the current segment may replace a group's fraction or a field's value.
//
// A props tree is built and loaded on the slide loader thread and then used by the engine
// thread alone. The project text it reads is shared: after start-up only the slide loader
// thread, which owns it, writes into it (new filter and modifier ids, SetFieldValue,
// AddKeyFrame).
#pragma once

#include "base/SysObj2.h"
#include "base/zvByteString.h"
#include "base/zvByteStringLists.h"
#include "show/zvCalcUtils.h"
#include "show/zvVrxObjectFilters.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class TIniObject;
class TVrxObject;
class TVrxObjectProps;

constexpr int kAnimatedFieldCount = 15;
constexpr int kAnimatedGroupCount = 8;

constexpr uint8_t kFieldOpacity = 0;
constexpr uint8_t kFieldPosX = 1;
constexpr uint8_t kFieldPosY = 2;
constexpr uint8_t kFieldPosZ = 3;
constexpr uint8_t kFieldScaleX = 4;
constexpr uint8_t kFieldScaleY = 5;
constexpr uint8_t kFieldAngle = 6;
constexpr uint8_t kFieldAngleX = 7;
constexpr uint8_t kFieldAngleY = 8;
constexpr uint8_t kFieldCenterX = 9;
constexpr uint8_t kFieldCenterY = 10;
constexpr uint8_t kFieldBlur = 11;
constexpr uint8_t kFieldFrameS = 12;
constexpr uint8_t kFieldFrameX = 13;
constexpr uint8_t kFieldFrameY = 14;

// Groups in bit order of a key frame's "grps" mask. "Color" has no field: it stands for the
// key frame's colour filters.
constexpr uint8_t kGroupOpacity = 0;
constexpr uint8_t kGroupPos = 1;
constexpr uint8_t kGroupScale = 2;
constexpr uint8_t kGroupAngle = 3;
constexpr uint8_t kGroupCenter = 4;
constexpr uint8_t kGroupBlur = 5;
constexpr uint8_t kGroupColor = 6;
constexpr uint8_t kGroupFrame = 7;

constexpr uint8_t kObjectNone = 0;
constexpr uint8_t kObjectFrame = 1;
constexpr uint8_t kObjectBox = 2;
constexpr uint8_t kObjectImage = 3;
constexpr uint8_t kObjectAniImage = 4;
constexpr uint8_t kObjectText = 5;
constexpr uint8_t kObjectButton = 6;
constexpr uint8_t kObjectVideo = 7;
constexpr uint8_t kObjectViewport = 8;
constexpr uint8_t kObjectMaskStencil = 9;
constexpr uint8_t kObjectMaskContent = 10;

// What a key frame's "Time" counts from.
constexpr uint8_t kOriginSlideBegin = 0;
constexpr uint8_t kOriginPrevEffectEnd = 1;
constexpr uint8_t kOriginNextEffectBegin = 2;
constexpr uint8_t kOriginSlideEnd = 3;

struct TAnimatedFieldDesk {
    std::u16string_view Name; // as expressions name it
    uint8_t Group;
    std::u16string_view Key; // in a key frame block
    int8_t Element;          // in a paired key; -1 for a key of one float
    float Default;
};

struct TAnimatedGroupDesk {
    std::u16string_view Name;
    uint8_t First; // fields [First, End)
    uint8_t End;
};

extern const std::array<TAnimatedFieldDesk, kAnimatedFieldCount> AnimatedFieldDesk;
extern const std::array<TAnimatedGroupDesk, kAnimatedGroupCount> AnimatedGroupDesk;

// The slide's times in milliseconds as the key frame origins see them: the slide's length up to
// the end of its outgoing transition, and the lengths of both transitions.
struct TObjectTiming {
    int32_t SlideLength = 0;
    int32_t InLength = 0;
    int32_t OutLength = 0;
};

// Where one group stands: its key frames [First, Last] (Last -1 when none defines it), the
// segment [Lower, Upper] around the current time, and the fraction T of the time within it.
struct TGroupSegment {
    int32_t First = 0;
    int32_t Last = -1;
    int32_t Lower = 0;
    int32_t Upper = 0;
    double InvLength = 0;
    double T = 0;
};

// The kind of a block type text, without regard to case; 0 for an unknown type.
uint8_t ParseObjectKind(std::u16string_view type);
// The group index of a group name, without regard to case; -1 for none.
int FindAnimatedGroup(std::u16string_view name);
// A field path: a group name, a dot and "T" (field -1, the group time), or one of the group's
// field names ("Pos.X"; "Opacity" and "Blur" are their group's name). False for anything else.
bool ParseFieldPath(std::u16string_view text, int& group, int& field);

class TVrxKeyFrame : public TRefObject {
public:
    explicit TVrxKeyFrame(TVrxObjectProps* owner) : FOwner(owner) {}
    void Dispose() override;

    TVrxObjectProps* Owner() const { return FOwner; }
    int32_t Index() const { return FIndex; }
    TIniObject* Block() const { return FBlock; }
    double Time() const { return FTime; }
    uint8_t Origin() const { return FOrigin; }
    int32_t Groups() const { return FGroups; }
    bool DefinesGroup(int group) const { return (FGroups >> group) & 1; }
    // The field's value in this key frame: its key when the key frame defines the field's
    // group, else the default.
    float Value(int field) const { return FValues[size_t(field)]; }

    // The colour filters, and the modifier chains of a group time or a field; nil when none.
    TObjectFilter* Filters() const { return FFilters.get(); }
    TObjectFilter* GroupMods(int group) const { return FGroupMods[size_t(group)].get(); }
    TObjectFilter* FieldMods(int field) const { return FFieldMods[size_t(field)].get(); }
    bool HasMods() const { return FGroupModFirst < FGroupModEnd || FFieldModFirst < FFieldModEnd; }

private:
    friend class TVrxObjectProps;
    struct TOldMod;

    void Load(TIniObject* block, uint8_t kind, const TObjectTiming& timing);
    void LoadChildren();
    void LoadFilter(TIniObject* block, TRef<TObjectFilter>& oldChain, TRef<TObjectFilter>& chain);
    void LoadMod(TIniObject* block, std::vector<TOldMod>& oldMods);
    std::vector<TOldMod> TakeMods();
    TRef<TObjectFilter>& ModSlot(int group, int field);
    void UpdateModRanges();
    void ReadValues();
    TCommaList& PairedList(int field);

    TVrxObjectProps* FOwner;
    int32_t FIndex = 0;
    TIniObject* FBlock = nullptr; // belongs to the project text
    double FTime = 0;
    uint8_t FOrigin = kOriginSlideBegin;
    TCommaList FPosition;
    TCommaList FCenterPos;
    int32_t FGroups = 0;
    std::array<float, kAnimatedFieldCount> FValues{};
    std::array<TRef<TObjectFilter>, kAnimatedGroupCount> FGroupMods;
    std::array<TRef<TObjectFilter>, kAnimatedFieldCount> FFieldMods;
    uint8_t FGroupModFirst = 0; // used slots [first, end)
    uint8_t FGroupModEnd = 0;
    uint8_t FFieldModFirst = 0;
    uint8_t FFieldModEnd = 0;
    TRef<TObjectFilter> FFilters;
};

class TVrxObjectProps : public TRefObject {
public:
    explicit TVrxObjectProps(TVrxObjectProps* parent = nullptr) : FParent(parent) {}
    // Frees the children and the key frames.
    void Dispose() override;

    // Reads the block, or reads it again: children with the same "GUID" and key frames in the
    // same place are reused, and so are their unchanged filters and modifiers. A nil block
    // loads as an empty one.
    void Load(TIniObject* block, const TObjectTiming& timing);
    // Multiplies all times of the tree by factor (one when below 0.0001), in whole milliseconds.
    void ScaleTimes(const TObjectTiming& timing, double factor);
    // The fields at slide-local time t (milliseconds since the slide start); recursive also
    // evaluates the children.
    void Evaluate(double t, bool recursive);
    // Writes one field of one key frame back into its keys and lets the key frame define the
    // field's group. Nothing for masks.
    void SetFieldValue(TVrxKeyFrame* keyFrame, int field, double value);
    // A key frame that defines no group, behind the others (at the time of the last one).
    TVrxKeyFrame* AddKeyFrame();

    float Value(int field) const { return FValues[size_t(field)]; }
    void SetValue(int field, float value) { FValues[size_t(field)] = value; }
    const TGroupSegment& Group(int group) const { return FGroupSegments[size_t(group)]; }
    double GroupTime(int group) const { return FGroupSegments[size_t(group)].T; }
    void SetGroupTime(int group, double t) { FGroupSegments[size_t(group)].T = t; }
    double CurrentTime() const { return FCurrentTime; }

    int ChildCount() const { return int(FChildren.size()); }
    TVrxObjectProps* Child(int i) const { return FChildren[size_t(i)].get(); }
    TVrxObjectProps* Parent() const { return FParent; }
    int IndexInParent() const { return FIndex; }
    int KeyFrameCount() const { return int(FKeyFrames.size()); }
    TVrxKeyFrame* KeyFrame(int i) const { return FKeyFrames[size_t(i)].get(); }

    TIniObject* Block() const { return FBlock; }
    const TByteString& Guid() const { return FGuid; }
    const TByteString& Name() const { return FName; }
    uint8_t Kind() const { return FKind; }
    const TObjectTiming& Timing() const { return FTiming; }
    int32_t TreeNode() const { return FTreeNode; }
    double DeltaTime1() const { return FDeltaTime1; }
    double DeltaTime2() const { return FDeltaTime2; }
    float AspectX() const { return FAspectX; }
    float AspectY() const { return FAspectY; }
    void SetAspect(float x, float y) {
        FAspectX = x;
        FAspectY = y;
    }

    // Grows with every change of the key frames; the displaying object remembers the value it
    // has seen.
    int32_t KeyFrameChanges() const { return FKeyFrameChanges; }
    bool KeyFramesChangedSinceSeen() const { return FKeyFrameChanges != FKeyFramesSeen; }
    void MarkKeyFramesSeen() { FKeyFramesSeen = FKeyFrameChanges; }

    // The object that displays these properties (not owned); at most one.
    TVrxObject* Object() const { return FObject; }
    void SetObject(TVrxObject* object);

private:
    class TChildPool;

    void LoadBlocks();
    void LoadChild(TIniObject* block, TChildPool& pool);
    void LoadKeyFrame(TIniObject* block, int index, bool& unsorted);
    void SortKeyFrames();
    void ResetGroups();
    void UpdateModRanges();
    void RebuildGroups();
    void EvaluateSegments(double t);
    void EvaluateSingle(double t);
    void MoveSegment(int group, double t);
    float Interpolate(int field) const;
    int NextInGroup(int group, int index) const;
    int PreviousInGroup(int group, int index) const;
    void TakeDefaults();

    std::vector<TRef<TVrxObjectProps>> FChildren;
    TIniObject* FBlock = nullptr; // belongs to the project text
    TByteString FGuid;
    TByteString FName;
    uint8_t FKind = kObjectNone;
    TVrxObjectProps* FParent;
    int FIndex = 0;
    std::vector<TRef<TVrxKeyFrame>> FKeyFrames;
    int32_t FKeyFrameChanges = 0;
    int32_t FKeyFramesSeen = 0;
    int32_t FEvaluatedChanges = 0;
    std::array<TGroupSegment, kAnimatedGroupCount> FGroupSegments;
    std::array<float, kAnimatedFieldCount> FValues{};
    double FCurrentTime = -1;
    TObjectTiming FTiming;
    int32_t FTreeNode = 1;
    uint8_t FGroupModFirst = 0; // slots used by any key frame, [first, end)
    uint8_t FGroupModEnd = 0;
    uint8_t FFieldModFirst = 0;
    uint8_t FFieldModEnd = 0;
    float FAspectX = 0.01f;
    float FAspectY = 0.01f;
    TVrxObject* FObject = nullptr;
    double FDeltaTime1 = 0;
    double FDeltaTime2 = 0;
};

// A group's current fraction as a calculator variable.
class TTimeGetter : public TParamGetter {
public:
    TTimeGetter(TVrxObjectProps* props, int group);
    double GetValue() const override { return FProps->GroupTime(FGroup); }
    void SetValue(double value) override { FProps->SetGroupTime(FGroup, value); }

private:
    TVrxObjectProps* FProps; // the props own the expressions that hold the getter
    int FGroup;
};

// A field's current value as a calculator variable.
class TFieldGetter : public TParamGetter {
public:
    TFieldGetter(TVrxObjectProps* props, int field);
    double GetValue() const override { return FProps->Value(FField); }
    void SetValue(double value) override { FProps->SetValue(FField, float(value)); }

private:
    TVrxObjectProps* FProps;
    int FField;
};

// An expression identifier of props: with isTime a group name gives the group's time, else a
// field name (ParseFieldPath) gives the field; nil for anything else.
[[nodiscard]] TRef<TParamGetter> ResolveObjectIdentifier(TVrxObjectProps* props, std::u16string_view text, bool isTime);
