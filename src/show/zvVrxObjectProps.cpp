/*
 * Loads an object's key frames and children from its block and computes the object's animated
 * values for a given time. Fields belong to groups, and each group finds its own segment among the
 * key frames that define it, giving a position T that Interpolate turns into values. Modifiers of
 * the segment's lower key frame can replace T before interpolation and field values after it.
 * Edits raise FKeyFrameChanges; evaluation compares it with FEvaluatedChanges and rebuilds the
 * group records when they differ. Reloading reuses key frames, children, filters and modifiers
 * where they match.
 */
#include "show/zvVrxObjectProps.h"

#include "base/zpAssertions.h"
#include "base/zvCaseFolding.h"
#include "base/zvIni.h"
#include "base/zvLog.h"
#include "show/zvVrxObjectMods.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

// Columns are name, group, block key, element and default. Element -1 means the key holds one
// number; 0 or 1 picks a place in a comma list, so "Position" 10,20 gives Pos.X 10 and Pos.Y 20.
// The row number is the field index used throughout, and rows of one group must stay together.
const std::array<TAnimatedFieldDesk, kAnimatedFieldCount> AnimatedFieldDesk = {{
    {u"Opacity", kGroupOpacity, u"Opacity", -1, 100},
    {u"Pos.X", kGroupPos, u"Position", 0, 0},
    {u"Pos.Y", kGroupPos, u"Position", 1, 0},
    {u"Pos.Z", kGroupPos, u"ZPos", -1, 0},
    {u"Scale.X", kGroupScale, u"ScaleX", -1, 100},
    {u"Scale.Y", kGroupScale, u"ScaleY", -1, 100},
    {u"Angle", kGroupAngle, u"Angle", -1, 0},
    {u"Angle.X", kGroupAngle, u"AngleX", -1, 0},
    {u"Angle.Y", kGroupAngle, u"AngleY", -1, 0},
    {u"Center.X", kGroupCenter, u"CenterPos", 0, 0},
    {u"Center.Y", kGroupCenter, u"CenterPos", 1, 0},
    {u"Blur", kGroupBlur, u"Blur", -1, 0},
    {u"Frame.S", kGroupFrame, u"Zoom", -1, 100},
    {u"Frame.X", kGroupFrame, u"OffsX", -1, 0},
    {u"Frame.Y", kGroupFrame, u"OffsY", -1, 0},
}};

// Each group covers the fields from its first number up to, but not including, its second. Color
// covers 12 to 12, so it has no fields, yet it can still have key frames and a time. The row
// number is also the group's bit in "grps".
const std::array<TAnimatedGroupDesk, kAnimatedGroupCount> AnimatedGroupDesk = {{
    {u"Opacity", 0, 1},
    {u"Pos", 1, 4},
    {u"Scale", 4, 6},
    {u"Angle", 6, 9},
    {u"Center", 9, 11},
    {u"Blur", 11, 12},
    {u"Color", 12, 12},
    {u"Frame", 12, 15},
}};

namespace {

// Shorter segments count as empty.
constexpr double kMinSegment = 0.0001;

// The position in this list becomes the origin value, so the order has to agree with the kOrigin
// constants.
constexpr std::u16string_view kOriginNames[] = {u"SlideBegin", u"PrevEffectEnd", u"NextEffectBegin", u"SlideEnd"};

struct TKindName {
    std::u16string_view Name;
    uint8_t Kind;
};

constexpr TKindName kKindNames[] = {
    {u"Frame", kObjectFrame},
    {u"Box", kObjectBox},
    {u"Image", kObjectImage},
    {u"AniImage", kObjectAniImage},
    {u"Text", kObjectText},
    {u"Button", kObjectButton},
    {u"Video", kObjectVideo},
    {u"Viewport", kObjectViewport},
    {u"MaskStencil", kObjectMaskStencil},
    {u"MaskContent", kObjectMaskContent},
};

// Masks are not animated: their key frames load with no groups, and SetFieldValue refuses them.
bool IsMask(uint8_t kind) {
    return kind == kObjectMaskStencil || kind == kObjectMaskContent;
}

bool IsType(const TIniObject* block, std::u16string_view type) {
    return block->Value().CompareWideNoCase(type) == 0;
}

// Gives the point on the slide that a key frame's time is added to. With a slide of 5000 and an
// OutLength of 1000, the next effect begins at 4000, so a "Time" of 200 lands at 4200.
double OriginBase(uint8_t origin, const TObjectTiming& timing) {
    switch (origin) {
    case kOriginPrevEffectEnd:
        return timing.InLength;
    case kOriginNextEffectBegin:
        return double(timing.SlideLength) - timing.OutLength;
    case kOriginSlideEnd:
        return timing.SlideLength;
    default:
        return 0;
    }
}

// Only the digits before the first "." count; bad text gives 0.
int32_t ReadKeyFrameTime(const TIniItem* item) {
    const TByteString text = TIniItem::GetValueBytes(item);
    // The fraction is cut, not rounded: "1500.9" gives 1500.
    const int dot = text.FindInSet(0, TByteSet("."));
    return text.ToIntDef(0, 0, dot);
}

// The shortest text of value with at most digits significant digits.
std::string SignificantText(double value, int digits) {
    // General format with the 6 or 16 digits asked for here fits well within 64 characters. Unlike
    // printf, to_chars ignores the locale, so the decimal sign is a point and cannot be mistaken
    // for a list comma. With 6 digits, 1234567 becomes "1.23457e+06".
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
}

} // namespace

// Case is ignored, and an unknown type gives kObjectNone instead of an error.
uint8_t ParseObjectKind(std::u16string_view type) {
    for (const TKindName& entry : kKindNames)
        if (SameTextFolded(entry.Name, type))
            return entry.Kind;
    return kObjectNone;
}

int FindAnimatedGroup(std::u16string_view name) {
    for (int g = 0; g < kAnimatedGroupCount; ++g)
        if (SameTextFolded(AnimatedGroupDesk[size_t(g)].Name, name))
            return g;
    return -1;
}

// Splits at the last dot and looks the front part up as a group. "Pos.X" gives group 1, field 1;
// "Pos.T" gives group 1, field -1; "Opacity" is both group and field; "Pos" alone fails because no
// field has that name. The outputs are written on success only, so callers keep their earlier
// values after a failure.
bool ParseFieldPath(std::u16string_view text, int& group, int& field) {
    const size_t dot = text.rfind(u'.');
    const std::u16string_view prefix = dot == text.npos ? text : text.substr(0, dot);
    const int g = FindAnimatedGroup(prefix);
    if (g < 0)
        return false;
    // Two more characters than the prefix means a dot and one letter. Text without a dot equals
    // its prefix and cannot match here.
    if (text.size() == prefix.size() + 2 && (text.back() == u'T' || text.back() == u't')) {
        group = g;
        field = -1;
        return true;
    }
    const TAnimatedGroupDesk& desk = AnimatedGroupDesk[size_t(g)];
    for (int f = desk.First; f < desk.End; ++f) {
        if (SameTextFolded(AnimatedFieldDesk[size_t(f)].Name, text)) {
            group = g;
            field = f;
            return true;
        }
    }
    return false;
}

// ---- TVrxKeyFrame ----

struct TVrxKeyFrame::TOldMod {
    // Group and field name the slot the modifier was taken from, so LoadMod can offer it to a
    // block with the same destination.
    int Group;
    int Field;
    TRef<TObjectFilter> Mod;
};

void TVrxKeyFrame::Dispose() {
    FFilters.Reset();
    for (auto& chain : FGroupMods)
        chain.Reset();
    for (auto& chain : FFieldMods)
        chain.Reset();
    TRefObject::Dispose();
}

void TVrxKeyFrame::Load(TIniObject* block, uint8_t kind, const TObjectTiming& timing) {
    FBlock = block;
    // Bit g says that the key frame defines group g: 6 means Pos and Scale. Without the key the
    // value is 255, which sets the bits of all eight groups.
    FGroups = IsMask(kind) ? 0 : TIniItem::GetInteger(block->FindItem(u"grps"), 255);
    FOrigin = uint8_t(TIniItem::GetEnumIndex(block->FindItem(u"Origin"), kOriginNames, kOriginSlideBegin, true));
    FTime = OriginBase(FOrigin, timing) + ReadKeyFrameTime(block->FindItem(u"Time"));
    // Both lists must be parsed before ReadValues, which takes the paired fields from them and not
    // from the block.
    TIniItem::GetCommaList(block->FindItem(u"Position"), ',', FPosition);
    TIniItem::GetCommaList(block->FindItem(u"CenterPos"), ',', FCenterPos);
    ReadValues();
    LoadChildren();
}

// Meant for fields with an element number; a field outside the Pos group gets the CenterPos list.
TCommaList& TVrxKeyFrame::PairedList(int field) {
    return AnimatedFieldDesk[size_t(field)].Group == kGroupPos ? FPosition : FCenterPos;
}

void TVrxKeyFrame::ReadValues() {
    for (int i = 0; i < kAnimatedFieldCount; ++i) {
        const TAnimatedFieldDesk& desk = AnimatedFieldDesk[size_t(i)];
        // The default stands when the key frame has no block or does not define the group, even if
        // the block holds the key. A frame without the Scale bit thus keeps Scale.X at 100.
        float value = desk.Default;
        if (DefinesGroup(desk.Group) && FBlock) {
            if (desk.Element >= 0)
                value = float(PairedList(i).GetFloat(desk.Element, desk.Default));
            else
                value = float(TIniItem::GetFloat(FBlock->FindItem(desk.Key), desk.Default));
        }
        FValues[size_t(i)] = value;
    }
}

// Unchanged filters and modifiers of the previous load stay, with what they precomputed.
void TVrxKeyFrame::LoadChildren() {
    // Chains are built by prepending, so they stand in reverse block order. Turning the old one
    // round lets its head be compared with the blocks as they come.
    TRef<TObjectFilter> oldFilters = ReverseFilterChain(std::move(FFilters));
    // Empties the modifier slots, so a modifier whose block has gone does not survive the reload.
    // Those not claimed below are released when this list goes out of scope.
    std::vector<TOldMod> oldMods = TakeMods();
    TRef<TObjectFilter> filters;
    for (TIniObject* child = FBlock->FirstObject(); child; child = FBlock->NextObject(child)) {
        if (IsType(child, u"Filter"))
            LoadFilter(child, oldFilters, filters);
        else if (IsType(child, u"Mod"))
            LoadMod(child, oldMods);
    }
    FFilters = std::move(filters);
    UpdateModRanges();
}

// The old chain's head is reused when it accepts the block; otherwise the rest of the old chain
// goes and a new filter is made. The filter is prepended to the new chain.
void TVrxKeyFrame::LoadFilter(TIniObject* block, TRef<TObjectFilter>& oldChain, TRef<TObjectFilter>& chain) {
    TRef<TObjectFilter> filter;
    // Matching goes strictly by position. If the old filters are A, B, C and the blocks are now A,
    // X, C, then A is kept, the mismatch at X drops B and C, and C is made again.
    if (oldChain && oldChain->Load(block)) {
        // The rest is cut off before the head moves, or the remaining old filters would travel
        // into the new chain with it.
        TRef<TObjectFilter> rest = CutFilterChainHead(oldChain);
        filter = std::move(oldChain);
        oldChain = std::move(rest);
    } else {
        FreeFilterChain(oldChain);
        filter = TObjectFilter::CreateFromIni(block);
        if (!filter)
            GetLog()->Write(u"Unknown colour filter \"" + block->Name().ToWide() + u"\" skipped");
    }
    if (filter)
        chain = TObjectFilter::SetNext(std::move(filter), std::move(chain));
}

void TVrxKeyFrame::LoadMod(TIniObject* block, std::vector<TOldMod>& oldMods) {
    const WideString destination = TIniItem::GetString(block->FindItem(u"dst"));
    int group = -1;
    int field = -1;
    // The destination is needed here to choose the slot; the modifier parses it again for itself
    // when it compiles.
    if (destination.empty() || !ParseFieldPath(destination, group, field)) {
        GetLog()->Write(u"Modifier without a valid destination \"" + destination + u"\" skipped");
        return;
    }
    TRef<TObjectFilter> mod;
    for (TOldMod& old : oldMods) {
        // Entries already taken back are empty and are passed over, so two blocks with one
        // destination get two different modifiers.
        if (old.Mod && old.Group == group && old.Field == field && old.Mod->Load(block)) {
            mod = std::move(old.Mod);
            break;
        }
    }
    if (!mod) {
        mod = MakeRef<TVrxObjectMod>(FOwner);
        // The result is not looked at: the new modifier takes its place in the chain whatever Load
        // returns.
        mod->Load(block);
    }
    TRef<TObjectFilter>& slot = ModSlot(group, field);
    slot = TObjectFilter::SetNext(std::move(mod), std::move(slot));
}

// Detaches the modifiers one by one, noting the slot of each, and leaves the chains empty. Within
// a slot they come out last block first, because that is how the chain is stored.
std::vector<TVrxKeyFrame::TOldMod> TVrxKeyFrame::TakeMods() {
    std::vector<TOldMod> mods;
    auto take = [&mods](TRef<TObjectFilter>& chain, int group, int field) {
        while (chain) {
            TRef<TObjectFilter> rest = CutFilterChainHead(chain);
            mods.push_back({group, field, std::move(chain)});
            chain = std::move(rest);
        }
    };
    for (int g = 0; g < kAnimatedGroupCount; ++g)
        take(FGroupMods[size_t(g)], g, -1);
    for (int f = 0; f < kAnimatedFieldCount; ++f)
        take(FFieldMods[size_t(f)], AnimatedFieldDesk[size_t(f)].Group, f);
    return mods;
}

TRef<TObjectFilter>& TVrxKeyFrame::ModSlot(int group, int field) {
    return field >= 0 ? FFieldMods[size_t(field)] : FGroupMods[size_t(group)];
}

// Finds the narrowest range from the first used slot up to one past the last, so evaluation can
// skip the others. With slots 2 and 5 in use it is 2 to 6, and slots 3 and 4 inside it may be
// empty. With none in use both ends become 0.
void TVrxKeyFrame::UpdateModRanges() {
    auto range = [](const auto& slots, uint8_t& first, uint8_t& end) {
        first = uint8_t(slots.size());
        end = 0;
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]) {
                first = std::min(first, uint8_t(i));
                end = uint8_t(i + 1);
            }
        }
        first = std::min(first, end);
    };
    range(FGroupMods, FGroupModFirst, FGroupModEnd);
    range(FFieldMods, FFieldModFirst, FFieldModEnd);
}

// ---- TVrxObjectProps: loading ----

// The children of the previous load that are not yet taken back, found by GUID: the one in the
// same place first, else through an index by GUID.
class TVrxObjectProps::TChildPool {
public:
    explicit TChildPool(std::vector<TRef<TVrxObjectProps>> children) : FChildren(std::move(children)) {}

    TRef<TVrxObjectProps> Take(size_t place, const TByteString& guid) {
        // When the order has not changed, this test succeeds for child after child and the index
        // is not built.
        if (place < FChildren.size() && FChildren[place] && FChildren[place]->FGuid.View() == guid.View())
            return std::move(FChildren[place]);
        if (FIndex.empty())
            BuildIndex();
        auto [first, last] = FIndex.equal_range(std::string(guid.View()));
        for (auto it = first; it != last; ++it) {
            // An entry can outlive its child, because a child taken by place after the index was
            // built is not removed from it. Children sharing a GUID are handed out one at a time.
            if (FChildren[it->second]) {
                TRef<TVrxObjectProps> child = std::move(FChildren[it->second]);
                FIndex.erase(it);
                return child;
            }
        }
        return {};
    }

private:
    void BuildIndex() {
        for (size_t i = 0; i < FChildren.size(); ++i)
            if (FChildren[i])
                FIndex.emplace(std::string(FChildren[i]->FGuid.View()), i);
    }

    std::vector<TRef<TVrxObjectProps>> FChildren;
    std::unordered_multimap<std::string, size_t> FIndex;
};

void TVrxObjectProps::Dispose() {
    FChildren.clear();
    FKeyFrames.clear();
    TRefObject::Dispose();
}

void TVrxObjectProps::SetObject(TVrxObject* object) {
    // To change the object, set null first; setting the same object again is allowed.
    ZV_ASSERT_MSG(!(object && FObject && FObject != object), "VrxObjectProps already has an object");
    FObject = object;
}

void TVrxObjectProps::Load(TIniObject* block, const TObjectTiming& timing) {
    FBlock = block;
    FTiming = timing;
    FName = block ? block->Name() : TByteString();
    FGuid = block ? TIniItem::GetValueBytes(block->FindItem(u"GUID")) : TByteString();
    FKind = block ? ParseObjectKind(block->Value().ToWide()) : kObjectNone;
    // A null block has already made the kind kObjectNone, so the block is not touched here. This
    // must come before LoadBlocks, which passes the kind on to the key frames.
    if (FKind == kObjectImage && TIniItem::GetValueBytes(block->FindItem(u"AnimEnable")).View() == "1")
        FKind = kObjectAniImage;
    const TIniItem* delta1 = block ? block->FindItem(u"DeltaTime1") : nullptr;
    const TIniItem* delta2 = block ? block->FindItem(u"DeltaTime2") : nullptr;
    FDeltaTime1 = TIniItem::GetInteger(delta1, 0);
    FDeltaTime2 = TIniItem::GetInteger(delta2, 0);
    FTreeNode = TIniItem::GetInteger(block ? block->FindItem(u"TreeNode") : nullptr, 1);
    LoadBlocks();
    // Without key frames nothing below would set the values, so the defaults remain. Otherwise the
    // earliest key frame replaces them.
    TakeDefaults();
    if (!FKeyFrames.empty())
        for (int i = 0; i < kAnimatedFieldCount; ++i)
            FValues[size_t(i)] = FKeyFrames[0]->Value(i);
    FCurrentTime = -1;
    // Not recursive, because the children evaluated themselves at the end of their own Load.
    Evaluate(0, false);
}

void TVrxObjectProps::LoadBlocks() {
    // Children not taken back from the pool are released with it when this method returns.
    TChildPool pool(std::move(FChildren));
    FChildren.clear();
    int keyFrames = 0;
    bool unsorted = false;
    for (TIniObject* child = FBlock ? FBlock->FirstObject() : nullptr; child; child = FBlock->NextObject(child)) {
        if (IsType(child, u"KeyPoint"))
            LoadKeyFrame(child, keyFrames++, unsorted);
        else
            LoadChild(child, pool);
    }
    // Key frames are reused by position, so a reload with fewer blocks leaves old ones at the end.
    // They must go before sorting, which would mix them in with the new ones.
    FKeyFrames.resize(size_t(keyFrames));
    if (unsorted)
        SortKeyFrames();
    ++FKeyFrameChanges;
    ResetGroups();
    UpdateModRanges();
}

void TVrxObjectProps::LoadChild(TIniObject* block, TChildPool& pool) {
    const TByteString guid = TIniItem::GetValueBytes(block->FindItem(u"GUID"));
    if (guid.IsEmpty()) {
        GetLog()->Write(u"VrxObject GUID not Assigned: object \"" + block->Name().ToWide() + u"\" skipped");
        return;
    }
    // The current count is the place the new child will get, which is what the pool compares
    // first.
    TRef<TVrxObjectProps> child = pool.Take(FChildren.size(), guid);
    if (!child)
        child = MakeRef<TVrxObjectProps>(this);
    child->FIndex = int(FChildren.size());
    FChildren.push_back(child);
    child->Load(block, FTiming);
}

void TVrxObjectProps::LoadKeyFrame(TIniObject* block, int index, bool& unsorted) {
    // Indexes arrive one after another from 0, so at most one new key frame is needed per call.
    if (size_t(index) == FKeyFrames.size())
        FKeyFrames.push_back(MakeRef<TVrxKeyFrame>(this));
    TVrxKeyFrame* keyFrame = FKeyFrames[size_t(index)].get();
    keyFrame->FIndex = index;
    keyFrame->Load(block, FKind, FTiming);
    // Comparing neighbours is enough to detect disorder, as the previous key frame already has its
    // new time.
    if (index > 0 && keyFrame->FTime < FKeyFrames[size_t(index - 1)]->FTime)
        unsorted = true;
}

// Stable: key frames of equal times keep their order.
void TVrxObjectProps::SortKeyFrames() {
    std::stable_sort(FKeyFrames.begin(), FKeyFrames.end(),
                     [](const TRef<TVrxKeyFrame>& a, const TRef<TVrxKeyFrame>& b) { return a->FTime < b->FTime; });
    // The stored indexes must follow the new order.
    for (size_t i = 0; i < FKeyFrames.size(); ++i)
        FKeyFrames[i]->FIndex = int32_t(i);
}

void TVrxObjectProps::ResetGroups() {
    FGroupSegments.fill(TGroupSegment{});
}

// Joins the ranges of the key frames: 2 to 3 and 5 to 6 give 2 to 6. The evaluation loops run over
// this joined range, whichever key frame is current.
void TVrxObjectProps::UpdateModRanges() {
    FGroupModFirst = kAnimatedGroupCount;
    FGroupModEnd = 0;
    FFieldModFirst = kAnimatedFieldCount;
    FFieldModEnd = 0;
    for (const TRef<TVrxKeyFrame>& keyFrame : FKeyFrames) {
        // An empty range is stored as 0 to 0; taking it into the minimum would pull the start down
        // to 0 for no reason.
        if (keyFrame->FGroupModFirst < keyFrame->FGroupModEnd) {
            FGroupModFirst = std::min(FGroupModFirst, keyFrame->FGroupModFirst);
            FGroupModEnd = std::max(FGroupModEnd, keyFrame->FGroupModEnd);
        }
        if (keyFrame->FFieldModFirst < keyFrame->FFieldModEnd) {
            FFieldModFirst = std::min(FFieldModFirst, keyFrame->FFieldModFirst);
            FFieldModEnd = std::max(FFieldModEnd, keyFrame->FFieldModEnd);
        }
    }
    FGroupModFirst = std::min(FGroupModFirst, FGroupModEnd);
    FFieldModFirst = std::min(FFieldModFirst, FFieldModEnd);
}

void TVrxObjectProps::TakeDefaults() {
    for (int i = 0; i < kAnimatedFieldCount; ++i)
        FValues[size_t(i)] = AnimatedFieldDesk[size_t(i)].Default;
}

// ---- TVrxObjectProps: editing ----

void TVrxObjectProps::ScaleTimes(const TObjectTiming& timing, double factor) {
    FTiming = timing;
    // Zero, negative and tiny factors leave the times at their present scale, though they are
    // still rounded.
    if (factor < 0.0001)
        factor = 1;
    FDeltaTime1 = std::nearbyint(FDeltaTime1 * factor);
    FDeltaTime2 = std::nearbyint(FDeltaTime2 * factor);
    bool unsorted = false;
    for (size_t i = 0; i < FKeyFrames.size(); ++i) {
        // Scales the absolute time, origin included, and rounds it to a whole number. The "Time"
        // in the block is not rewritten.
        FKeyFrames[i]->FTime = std::nearbyint(FKeyFrames[i]->FTime * factor);
        if (i > 0 && FKeyFrames[i]->FTime < FKeyFrames[i - 1]->FTime)
            unsorted = true;
    }
    if (unsorted)
        SortKeyFrames();
    ResetGroups();
    // The reset records are rebuilt by the next evaluation.
    FEvaluatedChanges = FKeyFrameChanges - 1;
    for (const TRef<TVrxObjectProps>& child : FChildren)
        child->ScaleTimes(timing, factor);
}

// Writes the value as text into the key frame's block, then reads the values back from it. The
// object's current values follow at the next Evaluate.
void TVrxObjectProps::SetFieldValue(TVrxKeyFrame* keyFrame, int field, double value) {
    if (IsMask(FKind) || !keyFrame || field < 0 || field >= kAnimatedFieldCount)
        return;
    const TAnimatedFieldDesk& desk = AnimatedFieldDesk[size_t(field)];
    TByteString text;
    if (desk.Element < 0) {
        text = TByteString(SignificantText(value, 6));
    } else {
        TCommaList& list = keyFrame->PairedList(field);
        // Makes the list long enough for the element while keeping what lies beyond it. Setting
        // element 1 to 5 turns "10" into "10,5" and "10,20,30" into "10,5,30".
        const int count = std::max(list.Count() - 1, int(desk.Element)) + 1;
        std::string joined;
        for (int j = 0; j < count; ++j) {
            if (j > 0)
                joined += ',';
            joined += j == desk.Element ? SignificantText(value, 16) : std::string(list.GetByteString(j).View());
        }
        text = TByteString(joined);
        // ReadValues takes paired fields from this list, so it has to match the text written to
        // the block.
        list.Parse(text, ',');
    }
    // From now on the other fields of the group are read from the block too, instead of staying at
    // their defaults.
    keyFrame->FGroups |= 1 << desk.Group;
    if (TIniObject* block = keyFrame->FBlock) {
        block->AddItem(desk.Key)->SetValueBytes(text);
        TIniItem::SetInteger(block->AddItem(u"grps"), keyFrame->FGroups);
    }
    // Reading back applies the rounding of the text: a single value of 0.1234567 becomes 0.123457.
    keyFrame->ReadValues();
    ++FKeyFrameChanges;
}

TVrxKeyFrame* TVrxObjectProps::AddKeyFrame() {
    TRef<TVrxKeyFrame> keyFrame = MakeRef<TVrxKeyFrame>(this);
    keyFrame->FIndex = KeyFrameCount();
    // Taking the last time keeps the key frames in order without sorting.
    keyFrame->FTime = FKeyFrames.empty() ? 0 : FKeyFrames.back()->FTime;
    if (FBlock) {
        TIniObject* block = New<TIniObject>(FBlock, u"", u"KeyPoint");
        // No "Origin" is written, so a later load counts from the slide's beginning, which agrees
        // with the absolute time stored here.
        TIniItem::SetInteger(block->AddItem(u"Time"), int32_t(keyFrame->FTime));
        TIniItem::SetInteger(block->AddItem(u"grps"), 0);
        keyFrame->FBlock = block;
    }
    keyFrame->ReadValues();
    FKeyFrames.push_back(keyFrame);
    ++FKeyFrameChanges;
    // The list owns the key frame; the caller's pointer does not keep it alive through a reload
    // that drops it.
    return keyFrame.get();
}

// ---- TVrxObjectProps: evaluation ----

void TVrxObjectProps::Evaluate(double t, bool recursive) {
    FCurrentTime = t;
    if (FKeyFrames.size() >= 2)
        EvaluateSegments(t);
    else if (FKeyFrames.size() == 1)
        EvaluateSingle(t);
    if (recursive)
        for (const TRef<TVrxObjectProps>& child : FChildren)
            child->Evaluate(t, true);
}

// Notes the first and last key frame that define each group. If key frames 1 and 3 of five define
// Pos, its record gets First 1 and Last 3, and the search starts at 1. A group nobody defines
// keeps First above Last, which marks it as absent.
void TVrxObjectProps::RebuildGroups() {
    UpdateModRanges();
    const int count = KeyFrameCount();
    for (int g = 0; g < kAnimatedGroupCount; ++g) {
        TGroupSegment& segment = FGroupSegments[size_t(g)];
        segment = TGroupSegment{};
        for (int i = 0; i < count; ++i) {
            if (FKeyFrames[size_t(i)]->DefinesGroup(g)) {
                if (segment.Last < 0)
                    segment.First = i;
                segment.Last = i;
            }
        }
        segment.Lower = segment.Upper = segment.First;
    }
}

void TVrxObjectProps::EvaluateSegments(double t) {
    if (FEvaluatedChanges != FKeyFrameChanges) {
        RebuildGroups();
        FEvaluatedChanges = FKeyFrameChanges;
    }
    t = std::max(0.0, std::min(t, double(FTiming.SlideLength)));
    for (int g = 0; g < kAnimatedGroupCount; ++g)
        if (FGroupSegments[size_t(g)].First <= FGroupSegments[size_t(g)].Last)
            MoveSegment(g, t);
    // Times are modified before interpolation so that a changed T reaches the fields. FValues
    // still holds the previous evaluation at this point.
    for (int g = FGroupModFirst; g < FGroupModEnd; ++g) {
        TGroupSegment& segment = FGroupSegments[size_t(g)];
        EvaluateValueChain(FKeyFrames[size_t(segment.Lower)]->GroupMods(g), segment.T);
    }
    // Ascending order matters: Frame.S comes before Frame.X and Frame.Y, whose interpolation reads
    // the zoom just computed.
    for (int i = 0; i < kAnimatedFieldCount; ++i)
        FValues[size_t(i)] = Interpolate(i);
    // Runs after the whole interpolation, in field order, so a later field's modifier finds
    // earlier fields already modified.
    for (int i = FFieldModFirst; i < FFieldModEnd; ++i) {
        const TGroupSegment& segment = FGroupSegments[AnimatedFieldDesk[size_t(i)].Group];
        EvaluateValueChain(FKeyFrames[size_t(segment.Lower)]->FieldMods(i), FValues[size_t(i)]);
    }
}

int TVrxObjectProps::NextInGroup(int group, int index) const {
    for (int i = index + 1; i <= FGroupSegments[size_t(group)].Last; ++i)
        if (FKeyFrames[size_t(i)]->DefinesGroup(group))
            return i;
    return -1;
}

int TVrxObjectProps::PreviousInGroup(int group, int index) const {
    for (int i = index - 1; i >= FGroupSegments[size_t(group)].First; --i)
        if (FKeyFrames[size_t(i)]->DefinesGroup(group))
            return i;
    return -1;
}

// Moves the segment on from where it stood: lower is the last key frame of the group at or
// before t, upper the next one (lower itself after the last one, where the segment runs to the
// slide's end).
void TVrxObjectProps::MoveSegment(int group, double t) {
    TGroupSegment& segment = FGroupSegments[size_t(group)];
    auto time = [this](int i) { return FKeyFrames[size_t(i)]->FTime; };
    if (t < time(segment.First)) {
        // The zero InvLength also makes the next call that reaches the first key frame work the
        // length out anew.
        segment.Lower = segment.Upper = segment.First;
        segment.InvLength = 0;
        segment.T = 0;
        return;
    }
    int lower = segment.Lower;
    // Starts from the previous segment, so small steps in time, forward or back, need few
    // comparisons.
    for (int previous; time(lower) > t && (previous = PreviousInGroup(group, lower)) >= 0;)
        lower = previous;
    // Accepts equal times, so among key frames at 0, 1000, 1000 and 3000, a t of 1000 selects the
    // second one at 1000.
    for (int next; (next = NextInGroup(group, lower)) >= 0 && time(next) <= t;)
        lower = next;
    int upper = NextInGroup(group, lower);
    // After the last key frame the values hold still but T keeps running for the modifiers. With
    // that key frame at 4000 and a slide of 5000, t 4250 gives T 0.25.
    const double end = upper >= 0 ? time(upper) : double(FTiming.SlideLength);
    if (upper < 0)
        upper = lower;
    if (lower != segment.Lower || upper != segment.Upper || segment.InvLength == 0) {
        const double length = end - time(lower);
        segment.Lower = lower;
        segment.Upper = upper;
        // A segment too short to divide by gets 0, which holds T at 0.
        segment.InvLength = length > kMinSegment ? 1 / length : 0;
    }
    segment.T = (t - time(lower)) * segment.InvLength;
}

float TVrxObjectProps::Interpolate(int field) const {
    const TAnimatedFieldDesk& desk = AnimatedFieldDesk[size_t(field)];
    const TGroupSegment& segment = FGroupSegments[desk.Group];
    if (segment.First > segment.Last)
        return desk.Default;
    const TVrxKeyFrame* lower = FKeyFrames[size_t(segment.Lower)].get();
    const double a = lower->Value(field);
    // Before the first and after the last key frame of the group there is nothing to blend with.
    if (segment.Lower >= segment.Upper)
        return float(a);
    const TVrxKeyFrame* upper = FKeyFrames[size_t(segment.Upper)].get();
    const double b = upper->Value(field);
    // A group modifier may have moved T outside 0 to 1; the formulas below then extrapolate.
    const double f = segment.T;
    if ((field == kFieldFrameX || field == kFieldFrameY) && std::abs(a - b) > 0.0001) {
        // Keeps the visible pan point steady while the zoom changes.
        const double z1 = lower->Value(kFieldFrameS);
        const double z2 = upper->Value(kFieldFrameS);
        if (std::abs(z1 - z2) > 0.0001) {
            const double c = field == kFieldFrameX ? FAspectX : FAspectY;
            const double d = FValues[kFieldFrameS] * c - 1;
            // Blends pan times (zoom * c - 1) and divides by that factor for the current zoom.
            // With c 0.01, zoom 200 to 400 and pan 0 to 60, halfway gives zoom 300, so 90 / 2 = 45
            // where a straight blend gives 30. A factor of zero or less cannot be divided by
            // sensibly, so the straight blend is used.
            if (d > 0) {
                const double p = (z1 * c - 1) * a;
                const double q = (z2 * c - 1) * b;
                return float((p + (q - p) * f) / d);
            }
        }
    }
    return float(a + (b - a) * f);
}

// One key frame holds still unless its modifiers animate it after its time.
void TVrxObjectProps::EvaluateSingle(double t) {
    const TVrxKeyFrame* keyFrame = FKeyFrames[0].get();
    const double span = FTiming.SlideLength - keyFrame->FTime;
    const bool animated = keyFrame->HasMods() && span > kMinSegment;
    // A still key frame is computed once per change and then costs nothing.
    if (FEvaluatedChanges == FKeyFrameChanges && !animated)
        return;
    FEvaluatedChanges = FKeyFrameChanges;
    // Color has no fields, so its record is where its presence shows; Last of -1 marks it as
    // absent.
    TGroupSegment& color = FGroupSegments[kGroupColor];
    color.First = color.Lower = color.Upper = 0;
    color.Last = keyFrame->DefinesGroup(kGroupColor) ? 0 : -1;
    // Copied afresh on each animated call, so modifiers start from the key frame's own value and
    // not from their previous result.
    for (int i = 0; i < kAnimatedFieldCount; ++i)
        FValues[size_t(i)] = keyFrame->Value(i);
    if (!keyFrame->HasMods() || t <= keyFrame->FTime)
        return;
    // T runs from the key frame to the slide's end: from 1000 on a slide of 5000, t 2000 gives
    // 0.25. Unlike EvaluateSegments, t is not limited to the slide's length.
    for (int g = 0; g < kAnimatedGroupCount; ++g)
        if (keyFrame->DefinesGroup(g))
            FGroupSegments[size_t(g)].T = span > kMinSegment ? (t - keyFrame->FTime) / span : 0;
    // Nothing is interpolated here, so a modified T can affect the values only through field
    // modifiers that read it.
    for (int g = FGroupModFirst; g < FGroupModEnd; ++g)
        EvaluateValueChain(keyFrame->GroupMods(g), FGroupSegments[size_t(g)].T);
    for (int i = FFieldModFirst; i < FFieldModEnd; ++i)
        EvaluateValueChain(keyFrame->FieldMods(i), FValues[size_t(i)]);
}

// ---- getters ----

TTimeGetter::TTimeGetter(TVrxObjectProps* props, int group)
    : TParamGetter(WideToByteString(WideString(AnimatedGroupDesk[size_t(group)].Name) + u".T")), FProps(props),
      FGroup(group) {}

TFieldGetter::TFieldGetter(TVrxObjectProps* props, int field)
    : TParamGetter(WideToByteString(AnimatedFieldDesk[size_t(field)].Name)), FProps(props), FField(field) {}

// With isTime the text is a bare group name such as "Pos"; otherwise it is a field path, and
// "Pos.T" is refused. Unknown names give an empty reference, which the caller has to expect.
TRef<TParamGetter> ResolveObjectIdentifier(TVrxObjectProps* props, std::u16string_view text, bool isTime) {
    if (isTime) {
        const int group = FindAnimatedGroup(text);
        return group < 0 ? TRef<TParamGetter>() : TRef<TParamGetter>(MakeRef<TTimeGetter>(props, group));
    }
    int group = -1;
    int field = -1;
    if (!ParseFieldPath(text, group, field) || field < 0)
        return {};
    return MakeRef<TFieldGetter>(props, field);
}
