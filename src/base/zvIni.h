// The in-memory form of the ini texts: a tree of items in which every line of a text has its
// item. Keys are found by name without regard to letter case (the last occurrence wins),
// sections and nested object blocks are lists of items, and new keys go where a person editing
// the file would put them. Names and values are UTF-8 byte strings.
//
// A list owns its items: freeing an item takes it out of its list first. A loaded blank line
// costs its list one empty slot until its item is asked for. The item accessors are
// static and accept a nil item (answering the caller's default, or doing nothing), so that a
// lookup and a read chain without checks.
//
// Any number of threads may look names up in one document at once (a list builds its name table
// at its first lookup, under the document's lookup lock); changing a document while another
// thread reads it is not supported.
#pragma once

#include "base/zvByteString.h"
#include "base/zvByteStringLists.h"
#include "base/zvIniInterfaces.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

class TIniList;
class TIniObject;
class TIniSection;
class TIniFile;
class TStream;
struct TIniParserParams;

class TIniItem : public TTextWriter {
public:
    void Dispose() override;
    void Write(TTextSaver* saver) override { WriteIndented(saver, 0); }
    virtual void WriteIndented(TTextSaver* saver, int indent);
    // True when list is this item or lies inside it.
    virtual bool Contains(const TIniList* list) const;
    // Told when the item enters (true) or leaves (false) a list.
    virtual void Attached(bool entering);
    // A free copy.
    [[nodiscard]] virtual TIniItem* Clone() const;
    // Keys answer true; lists never count as keys.
    virtual bool HasName() const { return !FName.IsEmpty(); }

    TIniList* Parent() const { return FParent; }
    int Index() const { return FIndex; }
    const TByteString& Name() const { return FName; }
    // The value of a key, the text of an other line, the type of an object.
    const TByteString& Value() const { return FValue; }
    void SetValueBytes(const TByteString& value) { FValue = value; }

    static WideString GetName(const TIniItem* item);
    // A change of letter case replaces the bytes in place; any other change re-files the item
    // at the same index.
    static void SetName(TIniItem* item, std::u16string_view name);
    static WideString GetString(const TIniItem* item);
    static void SetString(TIniItem* item, std::u16string_view text);
    static TByteString GetValueBytes(const TIniItem* item);
    static int32_t GetInteger(const TIniItem* item, int32_t defaultValue);
    static void SetInteger(TIniItem* item, int32_t value);
    static int64_t GetInt64(const TIniItem* item, int64_t defaultValue);
    static void SetInt64(TIniItem* item, int64_t value);
    static double GetFloat(const TIniItem* item, double defaultValue);
    // Up to 16 decimals, trailing zeros dropped.
    static void SetFloat(TIniItem* item, double value);
    // Exactly "1" is true and exactly "0" false.
    static bool GetBoolean(const TIniItem* item, bool defaultValue);
    static void SetBoolean(TIniItem* item, bool value);
    static void GetCommaList(const TIniItem* item, uint8_t separator, TCommaList& list);
    // The index of the first name equal to the value, else the default.
    static int GetEnumIndex(const TIniItem* item, std::span<const std::u16string_view> names, int defaultValue,
                            bool ignoreCase);

    // The name as bytes, re-filed as SetName does.
    void SetNameBytes(const TByteString& name);

private:
    friend class TIniList;
    friend class TIniObject;
    friend class TIniFile;

    TIniList* FParent = nullptr;
    int FIndex = -1;
    TIniItem* FNextInChain = nullptr; // the next item of the same hash chain of the parent
    TByteString FName;
    TByteString FValue;
};

// The lists of a list's child objects or of a document's sections, in item order.
class TObjectList : public TRefObject {
public:
    int Count() const { return int(FItems.size()); }
    // Nil outside the list.
    TIniList* GetObject(int i) const;

private:
    friend class TIniList;
    friend class TIniObject;
    friend class TIniSection;
    friend class TIniFile;

    void Insert(TIniList* list);
    void Remove(TIniList* list, const char* mismatch);
    void Renumber(int from);

    std::vector<TIniList*> FItems;
};

class TSectionList : public TObjectList {
public:
    TIniSection* GetSection(int i) const;
};

class TIniList : public TIniItem {
public:
    // Clears, then leaves the parent.
    void Dispose() override;
    void WriteIndented(TTextSaver* saver, int indent) override;
    bool Contains(const TIniList* list) const override;
    [[nodiscard]] TIniItem* Clone() const override;
    bool HasName() const override { return false; }
    // An empty list of the same class.
    [[nodiscard]] virtual TIniList* CreateEmpty() const;
    // Frees all items.
    virtual void Clear();
    // Copies the items of a list, or parses the text a plain item writes of itself.
    virtual void Assign(TIniItem* item);

    int Count() const { return int(FItems.size()); }
    // Nil outside the list.
    TIniItem* Item(int i) const;
    int KeyInsertionPoint() const { return FInsertPoint; }
    // Buckets of the name table; 0 while it is not built.
    int HashBucketCount() const;

    // The key of that name (its last occurrence); nil for an empty name or when none.
    TIniItem* FindItem(std::u16string_view name) const;
    TIniItem* FindItemBytes(const TByteString& bytes, int start = 0, int count = INT32_MAX) const;
    // The key named prefix followed by n in decimal.
    TIniItem* FindIndexedItem(std::u16string_view prefix, int32_t n) const;
    // The last item of class T (or a derived one) with that name.
    template <class T> T* FindByClass(std::u16string_view name) const;
    // The key of that name, else a new key at the key insertion point; nil for an empty name.
    TIniItem* AddItem(std::u16string_view name);
    // A ":"-separated path of sections or child objects and a last item, created when missing.
    TIniItem* ItemByPath(std::u16string_view path);
    WideString ReadString(std::u16string_view name, const WideString& defaultValue) const;
    bool ReadBool(std::u16string_view name, bool defaultValue) const;
    void WriteString(std::u16string_view name, std::u16string_view text);

    // The last child object with that name (and type, both without regard to case).
    TIniObject* FindObject(std::u16string_view name) const;
    TIniObject* FindObjectOfType(std::u16string_view name, std::u16string_view type) const;
    TIniObject* FirstObject() const;
    TIniObject* NextObject(const TIniObject* object) const;
    const TObjectList* Objects() const { return FObjects.get(); }

    // Inserts at the end; the index, or -1 when refused.
    int Add(TIniItem* item);
    // False for a nil item, an index outside 0..Count(), or this list or one holding it. An item
    // that has a parent is moved.
    bool Insert(int index, TIniItem* item);
    // Takes the item out and hands its reference to the caller; nil outside the list.
    [[nodiscard]] TIniItem* Extract(int index);
    void WriteItems(TTextSaver* saver, int indent);

    // Builds items into list until the text ends; with no file (inside an object block) also
    // until an end line or a section header, which is left unread.
    static void LoadItems(TIniList* list, TIniParserParams& parser, TIniFile* file);

protected:
    void CopyItemsFrom(const TIniList* source);

private:
    friend class TIniItem;
    friend class TIniObject;
    friend class TIniSection;
    friend class TIniFile;
    friend class TObjectList;
    friend class TIniLoader;

    struct THashTable;

    template <class Match, class Accept> TIniItem* FindNamed(uint32_t hash, Match sameName, Accept accept) const;
    TIniItem* FindWide(std::u16string_view name, bool (*accept)(const TIniItem*)) const;
    // The published name table, built first when there is none.
    const THashTable* HashTable() const;
    THashTable* BuildHash() const;
    // Forgets the table; the next lookup builds a new one.
    void DropHash();
    // The lock under which the lists of this list's document build their tables.
    std::mutex& LookupLock() const;
    void HashInsert(TIniItem* item);
    void HashRemove(TIniItem* item);
    void Detach(TIniItem* item);
    void Renumber(int from);
    TObjectList* ObjectList();

    void AppendBlank();

    // A blank line that nobody asked for yet is an empty slot: its item is made on first use,
    // under the lookup lock, and its slot published atomically (readers may share the list).
    mutable std::vector<TIniItem*> FItems;
    // Written only while the lookup lock is held or by a thread that changes the list.
    mutable std::atomic<THashTable*> FHash{nullptr};
    int FNamedCount = 0;
    int FInsertPoint = 0;
    TRef<TObjectList> FObjects;
    int FListIndex = -1; // position in the parent's object or section list
};

// An object block: its name in the name, its type text in the value.
class TIniObject : public TIniList {
public:
    // Inserted into parent just behind its last child object, else at its key insertion point.
    void Create(TIniList* parent, std::u16string_view name, std::u16string_view type);
    void WriteIndented(TTextSaver* saver, int indent) override;
    void Attached(bool entering) override;
    [[nodiscard]] TIniList* CreateEmpty() const override;
};

class TIniSection : public TIniList {
public:
    void WriteIndented(TTextSaver* saver, int indent) override;
    void Attached(bool entering) override;
    [[nodiscard]] TIniList* CreateEmpty() const override;
};

// The whole document: itself the unnamed root section (keys before the first section header),
// holding the sections as items after its root keys.
class TIniFile : public TIniSection {
public:
    void WriteIndented(TTextSaver* saver, int indent) override;
    [[nodiscard]] TIniList* CreateEmpty() const override;
    void Clear() override;
    // From a plain item, parses its text as a whole document.
    void Assign(TIniItem* item) override;

    const TSectionList& Sections() const { return *FSections; }
    // An empty name gives the document itself; nil when missing.
    TIniSection* FindSection(std::u16string_view name) const;
    // A new section holds one empty item and is appended at the end of the document.
    TIniSection* AddSection(std::u16string_view name);

    WideString ReadString(std::u16string_view section, std::u16string_view key, const WideString& defaultValue) const;
    int32_t ReadInteger(std::u16string_view section, std::u16string_view key, int32_t defaultValue) const;
    double ReadFloat(std::u16string_view section, std::u16string_view key, double defaultValue) const;
    bool ReadBool(std::u16string_view section, std::u16string_view key, bool defaultValue) const;
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view text);
    void WriteInteger(std::u16string_view section, std::u16string_view key, int32_t value);

    // False when the stream cannot be read (the document stays empty).
    bool LoadFromStream(TStream* stream);
    // False when the file cannot be opened (the document is left as it was).
    bool LoadFromFile(const WideString& name);
    // False when writing raises.
    bool SaveToStream(TStream* stream, bool withMark);
    // Creates (overwrite) or opens the file, saves with the mark and cuts it there.
    bool SaveToFile(const WideString& name, bool overwrite);
    // The escaped one-line form, without mark.
    bool SaveToValue(TByteString& bytes);
    // False when an escape is invalid (the document stays empty).
    bool LoadFromValue(const TByteString& bytes);
    // Empties the document and loads a UTF-8 text.
    void LoadFromText(const TByteString& text);

private:
    friend class TIniSection;
    friend class TIniList;
    friend class TIniLoader;

    TIniSection* SectionForLoading(const TIniParserParams& parser);

    TRef<TSectionList> FSections = MakeRef<TSectionList>();
    mutable std::mutex FLookupLock;
};

template <class T> T* TIniList::FindByClass(std::u16string_view name) const {
    return static_cast<T*>(
        FindWide(name, [](const TIniItem* item) { return dynamic_cast<const T*>(item) != nullptr; }));
}
