// TStringList: the system's list of wide texts, each with an optional attached object (not
// owned), optionally kept sorted and optionally compared without regard to case. IStrings is
// the interface through which lists are copied between components.
#pragma once

#include "base/zvLists.h"
#include "base/zvSort.h"

#include <cstdint>
#include <string_view>

extern const TGUID IID_IStrings;

class IStrings {
public:
    virtual int32_t QueryInterface(const TGUID& iid, void** out) = 0;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    virtual int32_t Count() = 0;
    virtual void SetCount(int32_t n) = 0;
    virtual void Clear() = 0;
    virtual int32_t Add(std::u16string_view text) = 0;
    virtual bool Insert(int32_t i, std::u16string_view text) = 0;
    virtual void Delete(int32_t i) = 0;
    virtual void AssignStrings(IStrings* strings) = 0;
    virtual WideString Get(int32_t i) = 0;
    virtual void Put(int32_t i, std::u16string_view text) = 0;

protected:
    ~IStrings() = default;
};

class TStringItem : public TRefObject {
public:
    virtual void SetText(std::u16string_view text);
    virtual void SetObject(TRefObject* object);
    // Copies text and object of another item.
    virtual void Assign(const TStringItem& other);

    const WideString& Text() const { return FText; }
    TRefObject* Object() const { return FObject; }

private:
    WideString FText;
    TRefObject* FObject = nullptr;
};

// Items live in a TList and are owned; a slot may be empty (nullptr) until an item is needed
// there, and reads as an empty text without object. Reads outside the list answer an empty
// text, nullptr or -1; nothing raises.
class TStringList : public TSorter, public IStrings {
public:
    TStringList();
    void Dispose() override;

    int32_t QueryInterface(const TGUID& iid, void** out) override;
    int32_t AddRef() override { return TRefObject::AddRef(); }
    int32_t Release() override { return TRefObject::Release(); }

    int32_t GetCount() override { return Count(); }
    // Slot order: by CompareText of the texts; an empty slot sorts before any item.
    int32_t Compare(int32_t i, int32_t j) override;
    // key is a std::u16string_view*. An empty key equals an empty slot and sorts before every
    // item, so a sorted search never finds an item by an empty text.
    int32_t CompareKey(const void* key, int32_t i) override;
    void Exchange(int32_t i, int32_t j) override;
    // The range is clamped to the list.
    void SortRange(int32_t lo, int32_t hi) override;

    virtual TStringItem* NewItem();
    // Equality and order: folded with the case-insensitive flag, else ordinal (order as -1, 0, 1).
    virtual bool SameText(std::u16string_view a, std::u16string_view b);
    virtual int32_t CompareText(std::u16string_view a, std::u16string_view b);

    int32_t Count() override { return FItems->Count(); }
    // Shrinking frees the items beyond n (last first); growing adds empty slots.
    void SetCount(int32_t n) override;
    // The item of slot i, made when the slot is empty; nullptr outside the list.
    virtual TStringItem* GetItem(int32_t i);
    WideString Get(int32_t i) override;
    TRefObject* GetObject(int32_t i) const;
    // Outside the list nothing happens; a sorted list is re-sorted.
    void Put(int32_t i, std::u16string_view text) override;
    // Frees all items; their objects are untouched.
    void Clear() override;
    // With release, first takes every object off its item and drops one reference to it.
    virtual void ClearObjects(bool release);
    // Copies count, texts and objects of another list (replaced objects are not released).
    virtual void Assign(TStringList* list);
    // Copies count and texts; the objects of the items kept stay attached.
    void AssignStrings(IStrings* strings) override;
    virtual void AddList(TStringList* list);
    virtual void AddStrings(IStrings* strings);
    int32_t Add(std::u16string_view text) override;
    // Sorted: inserts where Find points (equal texts are kept); else appends. Returns the index.
    virtual int32_t AddObject(std::u16string_view text, TRefObject* object);
    // False for i outside 0..Count(); a sorted list is re-sorted.
    bool Insert(int32_t i, std::u16string_view text) override;
    void Delete(int32_t i) override;
    // Removes slot i, frees its item and returns its object.
    virtual TRefObject* ExtractObject(int32_t i);
    virtual int32_t IndexOf(std::u16string_view text);
    virtual bool Find(std::u16string_view text, int32_t& index);
    virtual bool FindRange(std::u16string_view text, int32_t lo, int32_t hi, int32_t& index);

    bool Sorted() const { return FSorted; }
    // Switching on sorts at once; switching off keeps the order.
    void SetSorted(bool on);
    bool CaseInsensitive() const { return FCaseInsensitive; }
    // A sorted list is re-sorted on a change.
    void SetCaseInsensitive(bool on);

private:
    TStringItem* ItemAt(int32_t i) const { return static_cast<TStringItem*>(FItems->Get(i)); }
    std::u16string_view TextAt(int32_t i) const;
    int32_t AppendItem(std::u16string_view text, TRefObject* object);
    void SortIfSorted();

    TList* FItems;
    bool FCaseInsensitive = false;
    bool FSorted = false;
};

// An object that publishes a string list as its first field.
struct TStringsHolder {
    TStringList* Strings = nullptr;
};

// Setters for such objects: Clear and Add on the held list (nothing without one).
void ClearHeldStrings(TStringsHolder* holder);
void AddHeldString(TStringsHolder* holder, std::u16string_view text);
