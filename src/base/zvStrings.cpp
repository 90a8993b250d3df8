/*
 * Stores texts in a TList of item pointers, makes items on demand for empty slots, and frees them
 * itself when they leave the list. TSorter supplies sorting and searching by index, and this class
 * gives it the comparison and the exchange of slots. Bulk changes append or overwrite first and
 * sort once at the end, while a single add to a sorted list goes straight to its place. The order
 * depends on the sorted and case flags together, so switching either one on a sorted list has to
 * restore it.
 */
#include "base/zvStrings.h"

#include "base/zvCaseFolding.h"

#include <algorithm>

const TGUID IID_IStrings = {0xAE4B9CC2, 0x64FF, 0x4D3A, {0xA7, 0x62, 0x1A, 0x0A, 0xB6, 0xFD, 0xBD, 0x93}};

void TStringItem::SetText(std::u16string_view text) {
    FText = text;
}

void TStringItem::SetObject(TRefObject* object) {
    FObject = object;
}

// Goes through the virtual setters, so a subclass that overrides them sees both changes.
void TStringItem::Assign(const TStringItem& other) {
    SetText(other.FText);
    SetObject(other.FObject);
}

TStringList::TStringList() : FItems(New<TList>()) {}

void TStringList::Dispose() {
    // Clear works on FItems, so the items have to go before the list that holds them.
    Clear();
    FreeAndNil(FItems);
    TSorter::Dispose();
}

int32_t TStringList::QueryInterface(const TGUID& iid, void** out) {
    if (iid == IID_IStrings) {
        *out = static_cast<IStrings*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    return TSorter::QueryInterface(iid, out);
}

int32_t TStringList::Compare(int32_t i, int32_t j) {
    if (i == j)
        return 0;
    TStringItem* a = ItemAt(i);
    TStringItem* b = ItemAt(j);
    if (a && b)
        return CompareText(a->Text(), b->Text());
    return a ? 1 : b ? -1 : 0;
}

// The sign is that of the key against the slot: key "b" against an item "a" gives 1.
int32_t TStringList::CompareKey(const void* key, int32_t i) {
    std::u16string_view text = *static_cast<const std::u16string_view*>(key);
    TStringItem* item = ItemAt(i);
    if (!text.empty())
        return item ? CompareText(text, item->Text()) : 1;
    return item ? -1 : 0;
}

void TStringList::Exchange(int32_t i, int32_t j) {
    FItems->Exchange(i, j);
}

void TStringList::SortRange(int32_t lo, int32_t hi) {
    // For an empty list this passes 0 and -1, an empty range.
    TSorter::SortRange(std::max(lo, 0), std::min(hi, Count() - 1));
}

TStringItem* TStringList::NewItem() {
    return New<TStringItem>();
}

bool TStringList::SameText(std::u16string_view a, std::u16string_view b) {
    return FCaseInsensitive ? SameTextFolded(a, b) : a == b;
}

int32_t TStringList::CompareText(std::u16string_view a, std::u16string_view b) {
    if (FCaseInsensitive)
        return CompareTextFolded(a, b);
    int r = a.compare(b);
    // compare may return any negative or positive number, so the result is reduced to its sign.
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void TStringList::SetCount(int32_t n) {
    if (n < 0 || n > TList::MaxListCount)
        return;
    // Runs before the count is cut, because the pointers are out of reach afterwards. Going from 5
    // to 3 frees slots 4 and 3; when growing, the loop does not run.
    for (int32_t i = Count() - 1; i >= n; --i)
        Free(ItemAt(i));
    FItems->SetCount(n);
}

TStringItem* TStringList::GetItem(int32_t i) {
    if (i < 0 || i >= Count())
        return nullptr;
    TStringItem* item = ItemAt(i);
    if (!item) {
        item = NewItem();
        FItems->Put(i, item);
    }
    return item;
}

// The view points into the item's own text, so it is good only until that text changes or the item
// is freed. Get makes a copy for callers outside.
std::u16string_view TStringList::TextAt(int32_t i) const {
    TStringItem* item = ItemAt(i);
    return item ? std::u16string_view(item->Text()) : std::u16string_view();
}

WideString TStringList::Get(int32_t i) {
    return WideString(TextAt(i));
}

TRefObject* TStringList::GetObject(int32_t i) const {
    TStringItem* item = ItemAt(i);
    return item ? item->Object() : nullptr;
}

void TStringList::Put(int32_t i, std::u16string_view text) {
    TStringItem* item = GetItem(i);
    if (!item)
        return;
    item->SetText(text);
    // The sort may move the item, so slot i need not hold this text afterwards.
    SortIfSorted();
}

void TStringList::Clear() {
    FItems->ClearAndFree();
}

void TStringList::ClearObjects(bool release) {
    if (release)
        for (int32_t i = 0; i < Count(); ++i)
            if (TStringItem* item = ItemAt(i)) {
                TRefObject* object = item->Object();
                // Detached before the release, so the item does not point to an object that may be
                // gone.
                item->SetObject(nullptr);
                Free(object);
            }
    Clear();
}

void TStringList::Assign(TStringList* list) {
    SetCount(list->Count());
    // Bounded by this list's own count after SetCount, so GetItem has a slot for every i.
    for (int32_t i = 0; i < Count(); ++i) {
        TStringItem* item = GetItem(i);
        if (TStringItem* source = list->ItemAt(i)) {
            item->Assign(*source);
        } else {
            // An item kept from before may still hold old data, so an empty source slot must blank
            // it. The slot then holds an item with an empty text.
            item->SetText({});
            item->SetObject(nullptr);
        }
    }
    SortIfSorted();
}

void TStringList::AssignStrings(IStrings* strings) {
    SetCount(strings->Count());
    for (int32_t i = 0; i < Count(); ++i)
        GetItem(i)->SetText(strings->Get(i));
    SortIfSorted();
}

void TStringList::AddList(TStringList* list) {
    // The count is taken once, so adding a list to itself stops after the original items.
    for (int32_t i = 0, n = list->Count(); i < n; ++i)
        AppendItem(list->TextAt(i), list->GetObject(i));
    SortIfSorted();
}

void TStringList::AddStrings(IStrings* strings) {
    for (int32_t i = 0, n = strings->Count(); i < n; ++i)
        AppendItem(strings->Get(i), nullptr);
    SortIfSorted();
}

int32_t TStringList::Add(std::u16string_view text) {
    return AddObject(text, nullptr);
}

int32_t TStringList::AddObject(std::u16string_view text, TRefObject* object) {
    if (!FSorted)
        return AppendItem(text, object);
    int32_t index;
    // The result is ignored: the index serves as the place to insert whether or not the text is
    // already there.
    Find(text, index);
    TStringItem* item = NewItem();
    item->SetText(text);
    item->SetObject(object);
    if (FItems->Insert(index, item))
        return index;
    // The list did not take the item, so it is still ours to free.
    Free(item);
    return -1;
}

// Ignores the sort order, so a caller working on a sorted list must sort afterwards.
int32_t TStringList::AppendItem(std::u16string_view text, TRefObject* object) {
    TStringItem* item = NewItem();
    item->SetText(text);
    item->SetObject(object);
    int32_t index = FItems->Add(item);
    if (index < 0)
        Free(item);
    return index;
}

bool TStringList::Insert(int32_t i, std::u16string_view text) {
    if (i < 0 || i > Count())
        return false;
    TStringItem* item = NewItem();
    item->SetText(text);
    if (!FItems->Insert(i, item)) {
        Free(item);
        return false;
    }
    SortIfSorted();
    return true;
}

void TStringList::Delete(int32_t i) {
    // The returned object is dropped without a release; a caller that has to release it uses
    // ExtractObject.
    ExtractObject(i);
}

TRefObject* TStringList::ExtractObject(int32_t i) {
    if (i < 0 || i >= Count())
        return nullptr;
    auto* item = static_cast<TStringItem*>(FItems->Extract(i));
    // The object is read before the item is freed, since the item holds the only pointer to it
    // here.
    TRefObject* object = item ? item->Object() : nullptr;
    Free(item);
    return object;
}

int32_t TStringList::IndexOf(std::u16string_view text) {
    int32_t index;
    if (FSorted)
        return Find(text, index) ? index : -1;
    // The scan returns the first match. An empty text matches an empty slot or an item with an
    // empty text here, but only an empty slot in the sorted search above.
    for (int32_t i = 0; i < Count(); ++i)
        if (SameText(TextAt(i), text))
            return i;
    return -1;
}

bool TStringList::Find(std::u16string_view text, int32_t& index) {
    // Passes the address of the view itself, which is the type CompareKey casts back to.
    return TSorter::Find(&text, index);
}

bool TStringList::FindRange(std::u16string_view text, int32_t lo, int32_t hi, int32_t& index) {
    return TSorter::FindRange(&text, std::max(lo, 0), std::min(hi, Count() - 1), index);
}

void TStringList::SetSorted(bool on) {
    if (on == FSorted)
        return;
    FSorted = on;
    SortIfSorted();
}

void TStringList::SetCaseInsensitive(bool on) {
    if (on == FCaseInsensitive)
        return;
    FCaseInsensitive = on;
    // The flag changes the order: ordinal puts "B" (0x42) before "a" (0x61), folded puts "a"
    // first. A search in the old order could miss texts.
    SortIfSorted();
}

void TStringList::SortIfSorted() {
    if (FSorted)
        Sort();
}

void ClearHeldStrings(TStringsHolder* holder) {
    if (holder && holder->Strings)
        holder->Strings->Clear();
}

void AddHeldString(TStringsHolder* holder, std::u16string_view text) {
    if (holder && holder->Strings)
        holder->Strings->Add(text);
}
