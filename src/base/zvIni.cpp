/*
 * Holds an ini text as a tree: a file lists keys, sections and object blocks, and sections and
 * blocks list items of their own. Loading runs the parser's lines through TIniLoader, and writing
 * walks the tree with WriteIndented. Single items enter a list through Insert and leave through
 * Detach, which keep the indexes, the name table, the insert point and the object lists in step.
 * Name tables and the items of blank lines are made on demand, under a lock, even by const
 * lookups. Insert and Detach take no lock themselves, so a tree being changed must not be read by
 * other threads.
 */
#include "base/zvIni.h"

#include "base/zpAssertions.h"
#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvIniParser.h"
#include "base/zvLog.h"
#include "base/zvStream.h"
#include "base/zvUTF8.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace {

// Object blocks nested deeper than this load their header and end lines as other lines, so that
// a damaged text cannot make the recursive walks of the tree overflow the stack. A run of such
// lines is held in one item, its lines joined by line ends, so that a text of unclosed headers
// costs its bytes and not an item per line.
constexpr size_t kMaxObjectDepth = 200;

// Decodes a stored name or value; text that is not UTF-8 reads as empty (the decoder has written
// its assertion line).
WideString BytesToWide(const TByteString& bytes) {
    try {
        return bytes.ToWide();
    } catch (const EAbort&) {
        return {};
    }
}

bool IsKey(const TIniItem* item) {
    return item->HasName();
}

bool IsObject(const TIniItem* item) {
    return dynamic_cast<const TIniObject*>(item) != nullptr;
}

bool IsAnyItem(const TIniItem*) {
    return true;
}

TByteString DecimalBytes(int64_t value) {
    TByteStringBuilder builder;
    builder.InsertInt64(TByteStringBuilder::kEnd, value);
    return builder.ToByteString();
}

} // namespace

// ---- TIniItem ----

void TIniItem::Dispose() {
    // An item freed while still in a list takes itself out here. TIniList::Clear cuts FParent
    // beforehand, so its items skip this step.
    if (FParent)
        (void)FParent->Extract(FIndex); // this item, already on its way out
    TTextWriter::Dispose();
}

void TIniItem::WriteIndented(TTextSaver* saver, int indent) {
    // Name "a" with value "1" gives "a=1", a value without a name is written as it stands, and an
    // item with neither gives an empty line.
    if (!FName.IsEmpty() || !FValue.IsEmpty()) {
        saver->WriteIndent(indent);
        if (!FName.IsEmpty()) {
            saver->WriteByteString(FName);
            saver->WriteAscii("=");
        }
        saver->WriteByteString(FValue);
    }
    saver->WriteLineEnd();
}

bool TIniItem::Contains(const TIniList*) const {
    return false;
}

// Hook for items that also stand in an object or section list. Insert calls it after the parent
// and index are set, Detach before they are reset, so an override can rely on both.
void TIniItem::Attached(bool) {}

TIniItem* TIniItem::Clone() const {
    TIniItem* copy = New<TIniItem>();
    copy->FName = FName;
    copy->FValue = FValue;
    return copy;
}

// The name decides the hash chain, so a real change takes the item out under its old name and puts
// it back at the same index under the new one. A change of case alone leaves it in its chain and
// is made in place.
void TIniItem::SetNameBytes(const TByteString& name) {
    TIniList* parent = FParent;
    if (!parent || FName.CompareNoCase(name.Bytes()) == 0) {
        FName = name;
        return;
    }
    const int index = FIndex;
    ZV_ASSERT_MSG(parent->Item(index) == this, "TIniItem.Index mismatch");
    parent->Detach(this);
    FName = name;
    parent->Insert(index, this);
}

WideString TIniItem::GetName(const TIniItem* item) {
    return item ? BytesToWide(item->FName) : WideString();
}

void TIniItem::SetName(TIniItem* item, std::u16string_view name) {
    if (item)
        item->SetNameBytes(WideToByteString(name));
}

WideString TIniItem::GetString(const TIniItem* item) {
    return item ? BytesToWide(item->FValue) : WideString();
}

void TIniItem::SetString(TIniItem* item, std::u16string_view text) {
    if (item)
        item->FValue = WideToByteString(text);
}

TByteString TIniItem::GetValueBytes(const TIniItem* item) {
    return item ? item->FValue : TByteString();
}

// A missing item and a value that does not parse both give the default, so a caller can pass the
// result of a find call without testing it.
int32_t TIniItem::GetInteger(const TIniItem* item, int32_t defaultValue) {
    return item ? item->FValue.ToIntDef(defaultValue) : defaultValue;
}

void TIniItem::SetInteger(TIniItem* item, int32_t value) {
    SetInt64(item, value);
}

int64_t TIniItem::GetInt64(const TIniItem* item, int64_t defaultValue) {
    return item ? item->FValue.ToInt64Def(0, INT32_MAX, defaultValue) : defaultValue;
}

void TIniItem::SetInt64(TIniItem* item, int64_t value) {
    if (item)
        item->FValue = DecimalBytes(value);
}

double TIniItem::GetFloat(const TIniItem* item, double defaultValue) {
    return item ? item->FValue.ToFloatDef(0, INT32_MAX, defaultValue) : defaultValue;
}

void TIniItem::SetFloat(TIniItem* item, double value) {
    if (!item)
        return;
    TByteStringBuilder builder;
    builder.InsertFloat(TByteStringBuilder::kEnd, 16, value);
    item->FValue = builder.ToByteString();
}

bool TIniItem::GetBoolean(const TIniItem* item, bool defaultValue) {
    // Just the one-byte values "1" and "0" count; "true", "01" and an empty value give the
    // default.
    if (!item || item->FValue.Length() != 1)
        return defaultValue;
    const uint8_t b = item->FValue.ByteAt(0);
    return b == '1' ? true : b == '0' ? false : defaultValue;
}

void TIniItem::SetBoolean(TIniItem* item, bool value) {
    if (item)
        item->FValue = TByteString(value ? "1" : "0");
}

void TIniItem::GetCommaList(const TIniItem* item, uint8_t separator, TCommaList& list) {
    list.Parse(item ? item->FValue : TByteString(), separator);
}

// Returns the position of the first name equal to the value: with the names "left" and "right",
// the value "right" gives 1. No match gives defaultValue, which need not be a valid index.
int TIniItem::GetEnumIndex(const TIniItem* item, std::span<const std::u16string_view> names, int defaultValue,
                           bool ignoreCase) {
    if (!item)
        return defaultValue;
    int index = 0;
    for (std::u16string_view name : names) {
        const int order = ignoreCase ? item->FValue.CompareWideNoCase(name) : item->FValue.CompareWide(name);
        if (order == 0)
            return index;
        ++index;
    }
    return defaultValue;
}

// ---- TObjectList ----

TIniList* TObjectList::GetObject(int i) const {
    // An index outside the list gives nullptr, which is how NextObject reports the end and
    // FirstObject an emptied list.
    return i >= 0 && i < Count() ? FItems[size_t(i)] : nullptr;
}

TIniSection* TSectionList::GetSection(int i) const {
    return static_cast<TIniSection*>(GetObject(i));
}

// Lists of one parent, kept in the order of their item indexes.
void TObjectList::Insert(TIniList* list) {
    // The search uses the lists' item indexes, so the owner must have renumbered its items first.
    // With objects at item indexes 2 and 7, one inserted at 4 gets list position 1 and the last
    // moves to 2.
    auto at = std::lower_bound(FItems.begin(), FItems.end(), list->Index(),
                               [](const TIniList* l, int index) { return l->Index() < index; });
    const int position = int(at - FItems.begin());
    FItems.insert(at, list);
    Renumber(position);
}

void TObjectList::Remove(TIniList* list, const char* mismatch) {
    // FListIndex is the position in this list, not the index among the parent's items. The check
    // stops a stale position from erasing another entry.
    ZV_ASSERT_MSG(GetObject(list->FListIndex) == list, mismatch);
    const int position = list->FListIndex;
    FItems.erase(FItems.begin() + position);
    list->FListIndex = -1;
    Renumber(position);
}

void TObjectList::Renumber(int from) {
    for (int i = from; i < Count(); ++i)
        FItems[size_t(i)]->FListIndex = i;
}

// ---- TIniList: items ----

void TIniList::Dispose() {
    // The children go first, while this list is still in its parent; the base call then unlinks
    // the list itself.
    Clear();
    TIniItem::Dispose();
}

void TIniList::WriteIndented(TTextSaver* saver, int indent) {
    WriteItems(saver, indent);
}

void TIniList::WriteItems(TTextSaver* saver, int indent) {
    for (TIniItem* item : FItems)
        if (item)
            item->WriteIndented(saver, indent);
        else
            saver->WriteLineEnd();
}

bool TIniList::Contains(const TIniList* list) const {
    // Climbs from list to the root, counting list itself as contained. Insert uses this to refuse
    // putting a list into itself or into one of its descendants, which would close a loop in the
    // tree.
    for (const TIniItem* p = list; p; p = p->FParent)
        if (p == this)
            return true;
    return false;
}

// Overridden by each list class, so that Clone gives a list of the same class as its source.
TIniList* TIniList::CreateEmpty() const {
    return New<TIniList>();
}

TIniItem* TIniList::Clone() const {
    TIniList* copy = CreateEmpty();
    copy->FName = FName;
    copy->FValue = FValue;
    copy->CopyItemsFrom(this);
    return copy;
}

void TIniList::CopyItemsFrom(const TIniList* source) {
    // The copies are complete before Clear runs, because source may be this list or lie inside it
    // and be freed there. The references also free the copies made so far if a later Clone throws.
    std::vector<TRef<TIniItem>> copies;
    copies.reserve(source->FItems.size());
    for (const TIniItem* item : source->FItems)
        copies.emplace_back(item ? item->Clone() : nullptr);
    // Read before Clear for the same reason, and restored at the end because each Add may move the
    // insert point.
    const int insertPoint = source->FInsertPoint;
    Clear();
    for (TRef<TIniItem>& copy : copies)
        if (copy)
            Add(copy.Detach());
        else
            AppendBlank();
    FInsertPoint = insertPoint;
}

void TIniList::AppendBlank() {
    // The insert point stays where it is, so a key added later goes above trailing blank lines:
    // after "a=1" and a blank line, AddItem puts a new key at index 1.
    FItems.push_back(nullptr);
}

void TIniList::Clear() {
    FObjects.Reset();
    // The items are moved out and cut loose before any is freed. Otherwise each one's Dispose
    // would extract itself from the list, renumbering the rest every time. An item still held
    // elsewhere lives on without a parent.
    std::vector<TIniItem*> items = std::move(FItems);
    FItems.clear();
    std::erase(items, nullptr);
    for (TIniItem* item : items) {
        item->FParent = nullptr;
        item->FIndex = -1;
        item->FNextInChain = nullptr;
    }
    // The table points at the items, so it must go before they are freed.
    DropHash();
    FNamedCount = 0;
    FInsertPoint = 0;
    for (TIniItem* item : items)
        Free(item);
}

void TIniList::Assign(TIniItem* item) {
    // A list is copied item by item; any other item has its value parsed as text.
    if (auto* list = dynamic_cast<TIniList*>(item)) {
        CopyItemsFrom(list);
        return;
    }
    TIniParserParams parser;
    if (item)
        parser.SetText(item);
    Clear();
    // The text after a first header line, or from its first line on.
    const int kind = parser.NextLine();
    if (kind != kIniSectionLine && kind != kIniObjectLine)
        parser.Position = parser.LineStart;
    // Without a file the loader stops at the next section header: from "[a]", "x=1", "[b]", "y=2"
    // just x is taken.
    LoadItems(this, parser, nullptr);
}

TIniItem* TIniList::Item(int i) const {
    if (i < 0 || i >= Count())
        return nullptr;
    // Readers may meet here on the same blank line. The first look needs no lock, and the second,
    // under the lock, keeps two threads from each making an item. The release store publishes the
    // item with its parent and index already filled in.
    std::atomic_ref<TIniItem*> slot(FItems[size_t(i)]);
    if (TIniItem* item = slot.load(std::memory_order_acquire))
        return item;
    std::lock_guard<std::mutex> guard(LookupLock());
    if (TIniItem* item = slot.load(std::memory_order_relaxed))
        return item;
    TIniItem* item = New<TIniItem>();
    item->FParent = const_cast<TIniList*>(this);
    item->FIndex = i;
    slot.store(item, std::memory_order_release);
    return item;
}

int TIniList::Add(TIniItem* item) {
    // The index is read back from the item, because moving it within the same list ends one below
    // the old count.
    return Insert(Count(), item) ? item->FIndex : -1;
}

// The index names a gap between items as they stand before the call. On success the list owns the
// item and has taken it from any earlier parent. A null item, an index out of range or a move that
// would make a loop gives false and changes nothing.
bool TIniList::Insert(int index, TIniItem* item) {
    if (!item || index < 0 || index > Count() || item->Contains(this))
        return false;
    if (TIniList* old = item->FParent) {
        if (old == this) {
            // The gaps just before and just after the item are where it already is.
            if (index == item->FIndex || index == item->FIndex + 1)
                return true;
            // Detaching shifts later items down: moving item 2 to gap 5 inserts at 4, still in
            // front of the item that was at 5.
            if (index > item->FIndex)
                --index;
        }
        ZV_ASSERT_MSG(old->Item(item->FIndex) == item, "TIniItem.Index mismatch");
        old->Detach(item);
    }
    FItems.insert(FItems.begin() + index, item);
    item->FParent = this;
    // The new index must be set before HashInsert and Attached, which both place the item by it.
    Renumber(index);
    if (!item->FName.IsEmpty())
        HashInsert(item);
    item->Attached(true);
    // The insert point stays behind the last key placed at or beyond it. With it at 2, any item
    // put at 1 moves it to 3, a key put at 4 moves it to 5, and an item that is no key put at 4
    // leaves it at 2.
    if (index < FInsertPoint)
        ++FInsertPoint;
    else if (IsKey(item))
        FInsertPoint = index + 1;
    return true;
}

// The list gives up its ownership without freeing the item. A blank line comes out as a real,
// empty item, and an index out of range gives nullptr.
TIniItem* TIniList::Extract(int index) {
    TIniItem* item = Item(index);
    if (item)
        Detach(item);
    return item;
}

void TIniList::Detach(TIniItem* item) {
    const int index = item->FIndex;
    // Attached and HashRemove need the parent, index and name as they were, so both run before
    // anything is reset.
    item->Attached(false);
    if (!item->FName.IsEmpty())
        HashRemove(item);
    FItems.erase(FItems.begin() + index);
    Renumber(index);
    if (index < FInsertPoint)
        --FInsertPoint;
    item->FParent = nullptr;
    item->FIndex = -1;
}

void TIniList::Renumber(int from) {
    // Null slots need no number; Item sets the index when it makes the item. The name chains stay
    // valid, because renumbering keeps the items in the same relative order.
    for (size_t i = size_t(from); i < FItems.size(); ++i)
        if (FItems[i])
            FItems[i]->FIndex = int(i);
}

// ---- TIniList: the name table ----

// Chain heads; each chain runs by decreasing index, so the last occurrence of a name is found first.
struct TIniList::THashTable {
    std::vector<TIniItem*> Heads;
    // The number of heads is a power of two, so this mask picks a bucket as a remainder would.
    size_t Mask() const { return Heads.size() - 1; }
};

int TIniList::HashBucketCount() const {
    const THashTable* table = FHash.load(std::memory_order_acquire);
    return table ? int(table->Heads.size()) : 0;
}

std::mutex& TIniList::LookupLock() const {
    const TIniList* root = this;
    while (root->FParent)
        root = root->FParent;
    // Lists inside a file share that file's lock, and lists without a file at the root share one
    // static lock. The mutex is not recursive, so code holding it must not call Item or HashTable.
    if (const auto* file = dynamic_cast<const TIniFile*>(root))
        return file->FLookupLock;
    static std::mutex looseLists;
    return looseLists;
}

const TIniList::THashTable* TIniList::HashTable() const {
    // The usual path takes no lock. When the table is missing, the second load under the lock lets
    // one thread build it and the others use the result.
    if (const THashTable* table = FHash.load(std::memory_order_acquire))
        return table;
    std::lock_guard lock(LookupLock());
    THashTable* table = FHash.load(std::memory_order_relaxed);
    if (!table) {
        table = BuildHash();
        FHash.store(table, std::memory_order_release);
    }
    return table;
}

TIniList::THashTable* TIniList::BuildHash() const {
    // At least one bucket for each named item: 20 names give 32 buckets.
    size_t buckets = 16;
    while (buckets < size_t(FNamedCount))
        buckets *= 2;
    auto* table = new THashTable{std::vector<TIniItem*>(buckets, nullptr)};
    for (TIniItem* item : FItems)
        if (item && !item->FName.IsEmpty()) {
            TIniItem*& head = table->Heads[item->FName.HashNoCase() & table->Mask()];
            // Items are visited by rising index and put at the front, which leaves each chain in
            // falling order. Any old link is overwritten, so DropHash need not clear them.
            item->FNextInChain = head;
            head = item;
        }
    return table;
}

void TIniList::DropHash() {
    delete FHash.exchange(nullptr, std::memory_order_acq_rel);
}

void TIniList::HashInsert(TIniItem* item) {
    if (THashTable* table = FHash.load(std::memory_order_acquire)) {
        // A full table is dropped rather than extended: with 16 heads and 16 names, the next name
        // discards it and a later lookup builds one of 32. FNamedCount is kept up even when there
        // is no table.
        if (size_t(FNamedCount) < table->Heads.size()) {
            TIniItem** link = &table->Heads[item->FName.HashNoCase() & table->Mask()];
            while (*link && (*link)->FIndex > item->FIndex)
                link = &(*link)->FNextInChain;
            item->FNextInChain = *link;
            *link = item;
        } else {
            DropHash(); // rebuilt, larger, at the next lookup
        }
    }
    ++FNamedCount;
}

void TIniList::HashRemove(TIniItem* item) {
    if (THashTable* table = FHash.load(std::memory_order_acquire)) {
        TIniItem** link = &table->Heads[item->FName.HashNoCase() & table->Mask()];
        // Sought by identity, since several items in the chain may have the same name.
        while (*link && *link != item)
            link = &(*link)->FNextInChain;
        ZV_ASSERT_MSG(*link == item, "TIniItem missing from its hash chain");
        *link = item->FNextInChain;
    }
    item->FNextInChain = nullptr;
    --FNamedCount;
}

template <class Match, class Accept> TIniItem* TIniList::FindNamed(uint32_t hash, Match sameName, Accept accept) const {
    // Returns before HashTable, so a list without names never builds a table or takes the lock for
    // a lookup.
    if (FNamedCount == 0)
        return nullptr;
    const THashTable* table = HashTable();
    // With duplicate names the last one that accept allows is returned. The hash passed in must
    // agree with HashNoCase of the stored name bytes, whatever form the caller's name has.
    for (TIniItem* item = table->Heads[hash & table->Mask()]; item; item = item->FNextInChain)
        if (accept(item) && sameName(item))
            return item;
    return nullptr;
}

TIniItem* TIniList::FindWide(std::u16string_view name, bool (*accept)(const TIniItem*)) const {
    // Items without a name are not in the table, so an empty name can match nothing.
    if (name.empty())
        return nullptr;
    return FindNamed(
        WideHashNoCase(name), [name](const TIniItem* item) { return item->FName.CompareWideNoCase(name) == 0; },
        accept);
}

TIniItem* TIniList::FindItem(std::u16string_view name) const {
    return FindWide(name, IsKey);
}

// Looks up a name given as a range of bytes in a larger text, without making a string of it. The
// range is clipped to the text, and an empty one finds nothing.
TIniItem* TIniList::FindItemBytes(const TByteString& bytes, int start, int count) const {
    start = std::max(start, 0);
    count = bytes.RangeCount(start, count);
    if (count == 0)
        return nullptr;
    return FindNamed(
        bytes.HashNoCase(start, count),
        [&](const TIniItem* item) { return item->FName.CompareNoCase(bytes.Bytes(), start, count) == 0; }, IsKey);
}

// Finds the key named prefix followed by n in decimal without building that name: the hash of the
// prefix is carried on over the digits.
TIniItem* TIniList::FindIndexedItem(std::u16string_view prefix, int32_t n) const {
    uint8_t digits[12];
    const int digitCount = IntToBytes(n, digits, int(sizeof(digits)) - 1, int(sizeof(digits)), 0);
    ZV_ASSERT(digitCount > 0);
    const uint32_t hash = HashBytes(WideHashNoCase(prefix), digits, digitCount - 1, 0, digitCount);
    const std::span<const uint8_t> digitSpan(digits, size_t(digitCount));
    auto sameName = [&](const TIniItem* item) {
        const TByteString& name = item->FName;
        const int prefixBytes = name.Length() - digitCount;
        // The digits are compared at the end of the name and the prefix with what stands before
        // them. For "Item" and 12, "item12" matches, while "Item012" leaves "Item0" and fails.
        if (prefixBytes < 0 || !std::equal(digitSpan.begin(), digitSpan.end(), name.Data() + prefixBytes))
            return false;
        return prefix.empty() ? prefixBytes == 0 : name.CompareRangeNoCase(0, prefixBytes, prefix) == 0;
    };
    return FindNamed(hash, sameName, IsKey);
}

TIniObject* TIniList::FindObject(std::u16string_view name) const {
    return FindByClass<TIniObject>(name);
}

TIniObject* TIniList::FindObjectOfType(std::u16string_view name, std::u16string_view type) const {
    if (name.empty())
        return nullptr;
    // The type is tested in accept, so an object of the right name but another type is passed over
    // and the search goes on to earlier ones.
    return static_cast<TIniObject*>(FindNamed(
        WideHashNoCase(name), [name](const TIniItem* item) { return item->FName.CompareWideNoCase(name) == 0; },
        [type](const TIniItem* item) { return IsObject(item) && item->FValue.CompareWideNoCase(type) == 0; }));
}

TIniObject* TIniList::FirstObject() const {
    return FObjects ? static_cast<TIniObject*>(FObjects->GetObject(0)) : nullptr;
}

TIniObject* TIniList::NextObject(const TIniObject* object) const {
    // The object must stand directly in this list; its stored position then gives the next one
    // without a search.
    ZV_ASSERT(object && FObjects && FObjects->GetObject(object->FListIndex) == object);
    return static_cast<TIniObject*>(FObjects->GetObject(object->FListIndex + 1));
}

TObjectList* TIniList::ObjectList() {
    if (!FObjects)
        FObjects = MakeRef<TObjectList>();
    return FObjects.get();
}

// ---- TIniList: keys and paths ----

TIniItem* TIniList::AddItem(std::u16string_view name) {
    // An empty name gives nullptr, which the setters ignore, so writing under an empty key does
    // nothing.
    if (name.empty())
        return nullptr;
    if (TIniItem* item = FindItem(name))
        return item;
    ZV_ASSERT(FInsertPoint <= Count());
    TIniItem* item = New<TIniItem>();
    // Named before Insert, so that the item enters the name table once, under its final name.
    item->FName = WideToByteString(name);
    Insert(FInsertPoint, item);
    return item;
}

// Walks a path such as "Main:Form:Left": in a file without a parent the first part names a
// section, later parts name objects, and the last names an item. Missing parts are created, so
// even a lookup may change the tree. A path that ends in ":" gives the list reached so far.
TIniItem* TIniList::ItemByPath(std::u16string_view path) {
    TIniList* list = this;
    size_t colon;
    while ((colon = path.find(u':')) != std::u16string_view::npos) {
        const std::u16string_view segment = path.substr(0, colon);
        path.remove_prefix(colon + 1);
        // An empty section name gives the file itself, so the next part is again taken as a
        // section.
        auto* file = dynamic_cast<TIniFile*>(list);
        if (file && !file->FParent) {
            list = file->AddSection(segment);
            continue;
        }
        // An empty part means the first object, whatever its name. A new object puts itself into
        // list through its Create.
        TIniObject* object = segment.empty() ? list->FirstObject() : list->FindObject(segment);
        list = object ? object : New<TIniObject>(list, segment, u"");
    }
    if (path.empty())
        return list;
    TIniItem* item = list->FindWide(path, IsAnyItem);
    return item ? item : list->AddItem(path);
}

WideString TIniList::ReadString(std::u16string_view name, const WideString& defaultValue) const {
    const TIniItem* item = FindItem(name);
    return item ? GetString(item) : defaultValue;
}

bool TIniList::ReadBool(std::u16string_view name, bool defaultValue) const {
    return GetBoolean(FindItem(name), defaultValue);
}

void TIniList::WriteString(std::u16string_view name, std::u16string_view text) {
    SetString(AddItem(name), text);
}

// ---- TIniList: loading ----

// Builds the lines of a text into a list, keeping the object blocks open above it.
class TIniLoader {
public:
    TIniLoader(TIniList* list, TIniParserParams& parser, TIniFile* file)
        : FBlocks{list}, FParser(parser), FFile(file) {}

    // Until the text ends, or without a file until an end line or a section header (left unread).
    void Run() {
        // Line returns false just when loading without a file, at a section header or an unmatched
        // end line.
        while (FParser.Position < FParser.End)
            if (!Line(FParser.NextLine()))
                break;
        FinishRun();
    }

private:
    bool Line(int kind) {
        switch (kind) {
        case kIniKeyLine:
            Append(Intern(FParser.NameStart, FParser.NameLength), FParser.Value());
            return true;
        case kIniSectionLine:
            return Section();
        case kIniObjectLine:
            Object();
            return true;
        case kIniEndLine:
            return End();
        default:
            // A blank line costs one null slot instead of an item.
            if (FParser.ValueLength == 0)
                FBlocks.back()->AppendBlank();
            else
                Append({}, FParser.Value());
            return true;
        }
    }

    void Append(TByteString name, TByteString value) {
        TIniItem* item = New<TIniItem>();
        // Name and value are set while the item has no parent, so no detaching or rehashing is
        // needed.
        item->SetNameBytes(name);
        item->SetValueBytes(value);
        FBlocks.back()->Add(item);
    }

    // A header inside an unclosed block closes the block.
    bool Section() {
        if (!FFile) {
            // Moves back to the start of the header, so that the caller's parser reads it again.
            FParser.Position = FParser.LineStart;
            return false;
        }
        const bool unnamed = FParser.NameLength == 0;
        // Unnamed sections can be found just by a scan, so the first one met is kept for later
        // "[]" lines.
        TIniSection* section = unnamed && FUnnamed ? FUnnamed : FFile->SectionForLoading(FParser);
        if (unnamed)
            FUnnamed = section;
        // Drops every open object block at once, and with them any count of flattened headers.
        FBlocks.assign(1, section);
        FFlattened = 0;
        return true;
    }

    void Object() {
        // FBlocks also holds the base list, so 200 blocks can be open at once and the 201st header
        // is flattened.
        if (FBlocks.size() > kMaxObjectDepth) {
            Flatten();
            ++FFlattened;
            return;
        }
        TIniObject* object = New<TIniObject>();
        object->SetNameBytes(FParser.Name());
        object->SetValueBytes(FParser.Value());
        FBlocks.back()->Add(object);
        FBlocks.push_back(object);
    }

    bool End() {
        // Flattened headers are the innermost, so end lines close them before any real block. An
        // end line that matches nothing stops a load without a file, and in a file is kept as a
        // plain line to be written back.
        if (FFlattened > 0) {
            Flatten();
            --FFlattened;
        } else if (FBlocks.size() > 1) {
            FBlocks.pop_back();
        } else if (!FFile) {
            return false;
        } else {
            Append({}, TByteString("end"));
        }
        return true;
    }

    // Adds the line to the run of flattened lines that ends the current block, else starts one.
    void Flatten() {
        TIniList* block = FBlocks.back();
        // The run goes on just while its item is the last one in the current block; a line of
        // another kind in between starts a new item, which keeps the order of the text.
        if (FRun && FRun->Parent() == block && FRun->Index() == block->Count() - 1) {
            FRunText.InsertBytes(TByteStringBuilder::kEnd, reinterpret_cast<const uint8_t*>("\r\n"), 2, 0, 1);
        } else {
            FinishRun();
            FRun = New<TIniItem>();
            block->Add(FRun);
        }
        FRunText.InsertByteString(TByteStringBuilder::kEnd, FParser.LineText());
    }

    void FinishRun() {
        // The gathered text is stored once, when the run ends, instead of copying a growing value
        // for each line.
        if (FRun)
            FRun->SetValueBytes(FRunText.ToByteString());
        FRun = nullptr;
    }

    // Key names repeat from block to block: equal long names share one array. Short names are
    // held inline anyway, and the table stops growing at kMaxInternedNames, so that a text of
    // distinct names does not pay for it.
    TByteString Intern(int start, int count) {
        const std::string_view name = FParser.Text.View().substr(size_t(start), size_t(count));
        if (count <= TByteString::kInlineBytes)
            return TByteString(name);
        auto found = FNames.find(name);
        if (found != FNames.end())
            return found->second;
        if (FNames.size() >= kMaxInternedNames)
            return TByteString(name);
        // The key views the text being loaded, which outlives the table.
        return FNames.emplace(name, TByteString(name)).first->second;
    }

    static constexpr size_t kMaxInternedNames = 4096;

    std::vector<TIniList*> FBlocks; // the list given, then the object blocks open in it
    TIniParserParams& FParser;
    TIniFile* FFile;
    int FFlattened = 0;       // headers beyond kMaxObjectDepth still waiting for their end line
    TIniItem* FRun = nullptr; // the item of the flattened lines being gathered in FRunText
    TByteStringBuilder FRunText;
    TIniSection* FUnnamed = nullptr; // the section "[]" once met (unnamed sections are not hashed)
    std::unordered_map<std::string_view, TByteString> FNames;
};

void TIniList::LoadItems(TIniList* list, TIniParserParams& parser, TIniFile* file) {
    TIniLoader(list, parser, file).Run();
}

// ---- TIniObject, TIniSection ----

void TIniObject::Create(TIniList* parent, std::u16string_view name, std::u16string_view type) {
    FName = WideToByteString(name);
    FValue = WideToByteString(type);
    if (!parent)
        return;
    // A new object goes right behind the parent's last object, or at the insert point when there
    // is none: with objects at 3 and 6 it gets index 7. Without a parent it stays loose.
    const TObjectList* objects = parent->FObjects.get();
    const int index =
        objects && objects->Count() > 0 ? objects->GetObject(objects->Count() - 1)->FIndex + 1 : parent->FInsertPoint;
    ZV_ASSERT(index <= parent->Count());
    parent->Insert(index, this);
}

// Writes the header line, the items two columns further in, and a closing "end", so "Form1" of
// type "TForm" begins with "object Form1:TForm".
void TIniObject::WriteIndented(TTextSaver* saver, int indent) {
    saver->WriteIndent(indent);
    if (Name().IsEmpty() && Value().IsEmpty()) {
        saver->WriteAscii("object");
    } else {
        saver->WriteAscii("object ");
        saver->WriteByteString(Name());
    }
    // A name holding ":" needs the separator even before an empty type to read back whole.
    if (!Value().IsEmpty() || Name().View().find(':') != std::string_view::npos) {
        saver->WriteAscii(":");
        saver->WriteByteString(Value());
    }
    saver->WriteLineEnd();
    WriteItems(saver, indent + 2);
    saver->WriteIndent(indent);
    saver->WriteAscii("end");
    saver->WriteLineEnd();
}

// The parent's object list is made when its first object arrives.
void TIniObject::Attached(bool entering) {
    if (entering)
        Parent()->ObjectList()->Insert(this);
    else
        Parent()->ObjectList()->Remove(this, "TIniObject.ObjectIndex mismatch");
}

TIniList* TIniObject::CreateEmpty() const {
    return New<TIniObject>();
}

void TIniSection::WriteIndented(TTextSaver* saver, int indent) {
    saver->WriteAscii("[");
    saver->WriteByteString(Name());
    saver->WriteAscii("]");
    saver->WriteLineEnd();
    WriteItems(saver, indent);
}

void TIniSection::Attached(bool entering) {
    // A section is registered just when it stands directly in a file; in any other list it is an
    // ordinary item.
    auto* file = dynamic_cast<TIniFile*>(Parent());
    if (!file)
        return;
    if (entering)
        file->FSections->Insert(this);
    else
        file->FSections->Remove(this, "TIniSection.SectionIndex mismatch");
}

TIniList* TIniSection::CreateEmpty() const {
    return New<TIniSection>();
}

// ---- TIniFile ----

void TIniFile::WriteIndented(TTextSaver* saver, int indent) {
    // A file is itself a section, so this override is needed to write its items without a "[]"
    // header in front.
    WriteItems(saver, indent);
}

TIniList* TIniFile::CreateEmpty() const {
    return New<TIniFile>();
}

void TIniFile::Clear() {
    TIniSection::Clear();
    // The base Clear cut the parent links, so the sections did not remove themselves from this
    // list and their pointers must be dropped here.
    FSections->FItems.clear();
}

void TIniFile::Assign(TIniItem* item) {
    // A list is copied like any other. Other text is loaded with this file given to the loader, so
    // section headers open sections instead of ending the load.
    if (dynamic_cast<TIniList*>(item)) {
        TIniSection::Assign(item);
        return;
    }
    TIniParserParams parser;
    if (item)
        parser.SetText(item);
    Clear();
    LoadItems(this, parser, this);
}

TIniSection* TIniFile::FindSection(std::u16string_view name) const {
    // The empty name stands for the file itself, whose own keys are those above the first header.
    if (name.empty())
        return const_cast<TIniFile*>(this);
    return FindByClass<TIniSection>(name);
}

TIniSection* TIniFile::AddSection(std::u16string_view name) {
    if (TIniSection* section = FindSection(name))
        return section;
    TIniSection* section = New<TIniSection>();
    section->FName = WideToByteString(name);
    // The empty item gives the new section a blank line of its own in the written text.
    section->Add(New<TIniItem>());
    Add(section);
    return section;
}

// The section a header line opens: the first of that name again, else a new one at the end.
TIniSection* TIniFile::SectionForLoading(const TIniParserParams& parser) {
    TIniSection* section = nullptr;
    if (parser.NameLength == 0) {
        // Unnamed sections are missing from the name table, so they are looked for in the section
        // list, last one first.
        for (int i = FSections->Count() - 1; i >= 0 && !section; --i)
            if (FSections->GetSection(i)->Name().IsEmpty())
                section = FSections->GetSection(i);
    } else {
        // A repeated header continues the earlier section: "[a]", "x=1", "[b]", "[a]", "y=2" gives
        // one section a with both keys. The last test skips keys and objects of the same name.
        section = static_cast<TIniSection*>(FindNamed(
            parser.Text.HashNoCase(parser.NameStart, parser.NameLength),
            [&](const TIniItem* item) {
                return item->Name().CompareNoCase(parser.Text.Bytes(), parser.NameStart, parser.NameLength) == 0;
            },
            [](const TIniItem* item) { return dynamic_cast<const TIniSection*>(item) != nullptr; }));
    }
    if (!section) {
        section = New<TIniSection>();
        section->FName = parser.Name();
        Add(section);
    }
    return section;
}

// The default is returned when either the section or the key is missing; reading creates neither.
WideString TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                const WideString& defaultValue) const {
    const TIniSection* list = FindSection(section);
    return list ? list->ReadString(key, defaultValue) : defaultValue;
}

int32_t TIniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int32_t defaultValue) const {
    const TIniSection* list = FindSection(section);
    return list ? GetInteger(list->FindItem(key), defaultValue) : defaultValue;
}

double TIniFile::ReadFloat(std::u16string_view section, std::u16string_view key, double defaultValue) const {
    const TIniSection* list = FindSection(section);
    return list ? GetFloat(list->FindItem(key), defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const {
    const TIniSection* list = FindSection(section);
    return list ? list->ReadBool(key, defaultValue) : defaultValue;
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view text) {
    // The section is made first, so an empty key writes no value but may still leave a new section
    // behind.
    SetString(AddSection(section)->AddItem(key), text);
}

void TIniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value) {
    SetInteger(AddSection(section)->AddItem(key), value);
}

void TIniFile::LoadFromText(const TByteString& text) {
    Clear();
    TIniParserParams parser;
    parser.SetText(text);
    LoadItems(this, parser, this);
}

bool TIniFile::LoadFromStream(TStream* stream) {
    // Cleared before reading, so a failed read leaves the file empty and returns false. An empty
    // stream is a success and gives an empty file.
    Clear();
    TDynByteArray bytes;
    if (stream->ReadTextAsUTF8(bytes, CP_ACP) == kTextFailed)
        return false;
    if (!bytes.empty())
        LoadFromText(TByteString(std::move(bytes)));
    return true;
}

bool TIniFile::LoadFromFile(const WideString& name) {
    TRef<TStream> stream(::ReadFile(name));
    // When no stream can be opened, the present contents are kept, because LoadFromStream is not
    // reached.
    return stream && LoadFromStream(stream.get());
}

bool TIniFile::SaveToStream(TStream* stream, bool withMark) {
    // Errors are logged and turned into false, those from Finish included; the stream may by then
    // hold part of the text.
    try {
        TRef<TStreamTextSaver> saver = MakeRef<TStreamTextSaver>(stream, false);
        if (withMark)
            saver->WriteBOM();
        WriteIndented(saver.get(), 0);
        saver->Finish();
        return true;
    } catch (const std::exception&) {
        LogCurrentException("Writing an ini text");
        return false;
    }
}

bool TIniFile::SaveToFile(const WideString& name, bool overwrite) {
    TRef<TStream> stream(::WriteFile(name, overwrite));
    if (!stream)
        return false;
    if (!SaveToStream(stream.get(), true))
        return false;
    try {
        // Cuts off what is left of a longer earlier text: 300 bytes written over 500 would
        // otherwise keep the last 200. This is done just after a complete save.
        stream->SetSize(stream->GetPosition());
        return true;
    } catch (const std::exception&) {
        LogCurrentException("Saving the ini text " + WideToUTF8(name));
        return false;
    }
}

bool TIniFile::SaveToValue(TByteString& bytes) {
    TRef<TValueTextSaver> saver = MakeRef<TValueTextSaver>();
    WriteIndented(saver.get(), 0);
    bytes = saver->ToByteString();
    return true;
}

bool TIniFile::LoadFromValue(const TByteString& bytes) {
    Clear();
    TByteString text;
    // The file is already cleared here, so a value that cannot be unescaped leaves it empty.
    if (!UnescapeValue(bytes, 0, INT32_MAX, text))
        return false;
    LoadFromText(text);
    return true;
}
