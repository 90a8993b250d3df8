/*
 * Checks TStringList, a list of texts with an optional object beside each, both directly and
 * through its IStrings interface. A sorted list places new texts by itself and searches by order,
 * while an unsorted one keeps the positions it is given. The list holds objects without taking a
 * reference, so the tests watch reference counts and disposals to see who lets go of what. Helper
 * classes record when items and objects are disposed, and TextsOf gives the content as a plain
 * vector for comparing.
 */
#include "base/zvStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<WideString> TextsOf(TStringList& list) {
    std::vector<WideString> texts;
    for (int32_t i = 0; i < list.Count(); ++i)
        texts.push_back(list.Get(i));
    return texts;
}

TRef<TStringList> ListOf(std::initializer_list<std::u16string_view> texts, bool sorted = false) {
    auto list = MakeRef<TStringList>();
    // Set before the texts are added, so a sorted list is built by placing one text after another.
    list->SetSorted(sorted);
    for (auto text : texts)
        list->Add(text);
    return list;
}

// Holds the IStrings interface of a list and releases it when it goes.
class TStringsRef {
public:
    explicit TStringsRef(TStringList* list) {
        void* out = nullptr;
        // A successful query adds a reference, which the destructor gives back.
        EXPECT_EQ(list->QueryInterface(IID_IStrings, &out), S_OK);
        FStrings = static_cast<IStrings*>(out);
    }
    ~TStringsRef() { FStrings->Release(); }
    // A copy would release the same reference a second time.
    TStringsRef(const TStringsRef&) = delete;
    TStringsRef& operator=(const TStringsRef&) = delete;
    IStrings* get() const { return FStrings; }
    IStrings* operator->() const { return FStrings; }

private:
    IStrings* FStrings;
};

// An object that counts how often it was disposed.
class TCounted : public TRefObject {
public:
    explicit TCounted(int* disposed) : FDisposed(disposed) {}
    void Dispose() override {
        // Counts first, while the object still exists; the base call may end it.
        ++*FDisposed;
        TRefObject::Dispose();
    }

private:
    int* FDisposed;
};

// A list whose items record the order in which they go.
class TRecordingItem : public TStringItem {
public:
    explicit TRecordingItem(std::vector<WideString>* gone) : FGone(gone) {}
    void Dispose() override {
        // The text has to be taken before the base class disposes of the item.
        FGone->push_back(Text());
        TStringItem::Dispose();
    }

private:
    std::vector<WideString>* FGone;
};

class TRecordingList : public TStringList {
public:
    // The list gets its items from this method, so the override makes them recording ones.
    TStringItem* NewItem() override { return New<TRecordingItem>(&Gone); }
    std::vector<WideString> Gone;
};

// Lists that carry one counted object.
class StringListObjects : public testing::Test {
protected:
    // Declared before the object because members are destroyed in reverse order: the object may
    // still count its disposal here when its reference goes.
    int disposed = 0;
    TRef<TCounted> object = MakeRef<TCounted>(&disposed);
};

TEST(StringList, SortedKeepsDuplicates) {
    auto list = ListOf({u"b", u"a", u"b"}, true);
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"a", u"b", u"b"}));
    // The result is the place the text was sorted into, between "a" and "b", not the end of the
    // list.
    EXPECT_EQ(list->Add(u"ab"), 1);
    EXPECT_EQ(list->IndexOf(u"c"), -1);
}

TEST(StringList, CaseInsensitiveSortedFindsByFoldedText) {
    auto list = ListOf({u"b", u"ABC", u"a", u"\u03A3\u0391\u03A3"}, true);
    // Changing the rule on a sorted list sorts it again at once. By code, capital A comes before
    // small a and "ABC" leads; with case ignored "a" does, being the shorter.
    list->SetCaseInsensitive(true);
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"a", u"ABC", u"b", u"\u03A3\u0391\u03A3"}));
    EXPECT_EQ(list->IndexOf(u"abc"), 1);
    // The capital, small and final forms of sigma count as the same letter.
    EXPECT_EQ(list->IndexOf(u"\u03C3\u03B1\u03C2"), 3);
    list->SetCaseInsensitive(false);
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"ABC", u"a", u"b", u"\u03A3\u0391\u03A3"}));
    EXPECT_EQ(list->IndexOf(u"abc"), -1);
}

TEST(StringList, OrdinalOrderIsReducedToASign) {
    auto list = MakeRef<TStringList>();
    // The codes differ by 25, but callers get just -1, 0 or 1.
    EXPECT_EQ(list->CompareText(u"a", u"z"), -1);
    EXPECT_EQ(list->CompareText(u"z", u"a"), 1);
    EXPECT_EQ(list->CompareText(u"ab", u"ab"), 0);
    list->SetCaseInsensitive(true);
    EXPECT_EQ(list->CompareText(u"abc", u"ABCD"), -1);
    EXPECT_TRUE(list->SameText(u"Stra\u00DFe", u"stra\u00DFE"));
    // Characters are compared one for one, so a sharp s never equals two letters.
    EXPECT_FALSE(list->SameText(u"Stra\u00DFe", u"STRASSE"));
}

TEST(StringList, EmptySlots) {
    auto list = MakeRef<TStringList>();
    // Raising the count adds slots without items. They read as an empty text and a null object.
    list->SetCount(3);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Get(1), u"");
    EXPECT_EQ(list->GetObject(1), nullptr);
    EXPECT_EQ(list->IndexOf(u""), 0);
    TStringItem* item = list->GetItem(1);
    ASSERT_NE(item, nullptr);
    // Asking for the item of an empty slot yields one, and asking again yields the same one rather
    // than a new one. Indexes outside the list give null.
    EXPECT_EQ(list->GetItem(1), item);
    EXPECT_EQ(list->GetItem(3), nullptr);
    EXPECT_EQ(list->GetItem(-1), nullptr);
    list->ClearObjects(true);
    EXPECT_EQ(list->Count(), 0);
}

TEST(StringList, EmptySlotsSortFirst) {
    auto list = MakeRef<TStringList>();
    list->SetCount(3);
    list->Put(0, u"b");
    list->Put(2, u"");
    list->SetSorted(true);
    // The empty slot, then the item with an empty text, then "b": an empty key finds the slot.
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"", u"", u"b"}));
    int32_t index = -1;
    EXPECT_TRUE(list->Find(u"", index));
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(list->Find(u"b", index));
    EXPECT_EQ(index, 2);
}

TEST(StringList, EmptyTextIsFoundOnlyWhenUnsorted) {
    auto unsorted = ListOf({u"x", u"", u"y"});
    EXPECT_EQ(unsorted->IndexOf(u""), 1);
    auto sorted = ListOf({u"x", u"", u"y"}, true);
    // In a sorted list an empty key comes before an item with an empty text and matches nothing
    // but an empty slot. The unsorted search compares texts, so it finds the item.
    EXPECT_EQ(sorted->IndexOf(u""), -1);
    EXPECT_EQ(sorted->IndexOf(u"y"), 2);
}

TEST_F(StringListObjects, ExtractObjectFreesOnlyTheItem) {
    auto list = MakeRef<TRecordingList>();
    list->AddObject(u"a", object.get());
    list->Add(u"b");
    EXPECT_EQ(list->ExtractObject(0), object.get());
    EXPECT_EQ(list->Gone, (std::vector<WideString>{u"a"}));
    // The fixture's own reference is the one left: extracting neither released the object nor
    // added a reference.
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"b"}));
    EXPECT_EQ(list->ExtractObject(5), nullptr);
    list->Delete(0);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(disposed, 0);
}

TEST(StringList, ClearObjectsReleasesOnlyWithTheFlag) {
    int disposed = 0;
    auto* first = New<TCounted>(&disposed);
    TRef<TCounted> kept = MakeRef<TCounted>(&disposed);
    // This extra reference is for the list: ClearObjects(true) releases each object once although
    // AddObject took no reference. Without it the object would go while the test still holds it.
    kept->AddRef();
    auto list = MakeRef<TStringList>();
    list->AddObject(u"a", first);
    list->AddObject(u"b", kept.get());
    list->SetCount(3);
    list->ClearObjects(true);
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(kept->RefCount(), 1);

    list->AddObject(u"c", kept.get());
    // Plain Clear drops the entry and leaves the object's reference count alone.
    list->Clear();
    EXPECT_EQ(kept->RefCount(), 1);
}

TEST(StringList, ShrinkingFreesTheLastItemsFirst) {
    auto list = MakeRef<TRecordingList>();
    for (auto text : {u"a", u"b", u"c", u"d"})
        list->Add(text);
    list->SetCount(1);
    EXPECT_EQ(list->Gone, (std::vector<WideString>{u"d", u"c", u"b"}));
    // A negative count is ignored, not treated as 0.
    list->SetCount(-1);
    EXPECT_EQ(list->Count(), 1);
}

TEST(StringList, InsertAndPut) {
    auto list = ListOf({u"a", u"c"});
    // An index may run from 0 to the count, where the text is appended; 3 is one too far for two
    // items.
    EXPECT_FALSE(list->Insert(3, u"x"));
    EXPECT_FALSE(list->Insert(-1, u"x"));
    EXPECT_TRUE(list->Insert(2, u"b"));
    EXPECT_TRUE(list->Insert(0, u"z"));
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"z", u"a", u"c", u"b"}));
    list->Put(9, u"ignored");
    list->Put(0, u"y");
    EXPECT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Get(0), u"y");

    list->SetSorted(true);
    // The list is now "a", "b", "c", "y", so this replaces "a". The insert at 0 that follows still
    // lands at index 3, since a sorted list places the text by order and ignores the index.
    list->Put(0, u"0");
    EXPECT_TRUE(list->Insert(0, u"x"));
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"0", u"b", u"c", u"x", u"y"}));
    list->SetSorted(false);
    list->Put(0, u"z");
    EXPECT_EQ(list->Get(0), u"z");
}

TEST(StringList, AddStringsToASortedList) {
    auto list = ListOf({u"d", u"b"}, true);
    auto source = ListOf({u"e", u"a", u"c"});
    list->AddStrings(TStringsRef(source.get()).get());
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"a", u"b", u"c", u"d", u"e"}));
}

TEST_F(StringListObjects, AddListCopiesObjects) {
    auto source = MakeRef<TStringList>();
    source->AddObject(u"b", object.get());
    source->Add(u"a");
    auto list = ListOf({u"c"}, true);
    list->AddList(source.get());
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"a", u"b", u"c"}));
    EXPECT_EQ(list->GetObject(1), object.get());
    // Adding a list to itself doubles it once and ends, although the list grows while it is its
    // own source.
    list->AddList(list.get());
    EXPECT_EQ(list->Count(), 6);
}

TEST_F(StringListObjects, AssignCopiesTextsAndObjects) {
    auto source = MakeRef<TStringList>();
    source->AddObject(u"x", object.get());
    source->SetCount(2);
    auto list = ListOf({u"1", u"2", u"3"});
    list->Assign(source.get());
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"x", u""}));
    EXPECT_EQ(list->GetObject(0), object.get());
    // Two lists now hold the object and the count is still 1, so neither may be relied on to keep
    // it alive.
    EXPECT_EQ(object->RefCount(), 1);
}

TEST_F(StringListObjects, AssignStringsKeepsObjects) {
    auto list = MakeRef<TStringList>();
    list->AddObject(u"old", object.get());
    list->Add(u"gone");
    auto source = ListOf({u"z", u"new", u"more"});
    // Sorting gives "gone", "old" and so moves the object to index 1, where the source has "new".
    // The object stays with that entry while its text is replaced and the list is sorted again.
    list->SetSorted(true);
    list->AssignStrings(TStringsRef(source.get()).get());
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"more", u"new", u"z"}));
    EXPECT_EQ(list->GetObject(1), object.get());
}

TEST(StringList, FindRangeIsClamped) {
    auto list = ListOf({u"a", u"b", u"c", u"d"}, true);
    int32_t index = -1;
    // The bounds are cut to 0 and 3, the ends of the list.
    EXPECT_TRUE(list->FindRange(u"d", -5, 99, index));
    EXPECT_EQ(index, 3);
    EXPECT_FALSE(list->FindRange(u"a", 2, 3, index));
    // "a" comes before the whole searched part, so the answer is that part's first index, not 0.
    EXPECT_EQ(index, 2);
    list->SetSorted(false);
    // Switching sorting off keeps the order, so the exchange gives "d", "b", "c", "a". The range
    // is then cut to 0 to 1 and just the first two are sorted.
    list->Exchange(0, 3);
    list->SortRange(-3, 1);
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"b", u"d", u"c", u"a"}));
}

TEST(StringList, ThroughTheInterface) {
    auto list = MakeRef<TStringList>();
    {
        TStringsRef strings(list.get());
        EXPECT_EQ(list->RefCount(), 2);
        EXPECT_EQ(strings->Add(u"a"), 0);
        EXPECT_TRUE(strings->Insert(0, u"b"));
        strings->Put(1, u"c");
        EXPECT_EQ(strings->Count(), 2);
        EXPECT_EQ(strings->Get(0), u"b");
        strings->Delete(0);
        strings->SetCount(3);
        EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"c", u"", u""}));
        strings->Clear();
    }
    EXPECT_EQ(list->RefCount(), 1);
    // Starts as a non-null pointer, so the test sees that a failed query clears it.
    void* out = &out;
    EXPECT_EQ(list->QueryInterface(TGUID{1, 2, 3, {}}, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST(StringList, HeldStrings) {
    TStringsHolder holder;
    // Without a list in the holder both calls do nothing, so code may report texts whether or not
    // anyone collects them.
    ClearHeldStrings(&holder);
    AddHeldString(&holder, u"nothing");
    auto list = ListOf({u"old"});
    holder.Strings = list.get();
    ClearHeldStrings(&holder);
    AddHeldString(&holder, u"new");
    EXPECT_EQ(TextsOf(*list), (std::vector<WideString>{u"new"}));
}

} // namespace
