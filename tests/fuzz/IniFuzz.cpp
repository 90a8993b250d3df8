// The ini loader and the document model over any bytes. Byte 0 gives a count of edits (modulo
// 16), three bytes each, and the rest is the document, which must load in any text encoding. The
// edits rename, move, add, clone and free items anywhere in the tree; after them every item knows
// its list and place, every key and section is found by its name, and the normalised text reads
// back to the same text through the plain, the one-line and the cloned forms.
#include "base/zvIni.h"
#include "tests/fuzz/FuzzSupport.h"

#include <string>
#include <vector>

namespace {

const std::u16string_view kNames[] = {u"a", u"A", u"b", u"Param1", u"Param12", u"key", u"x y", u"Slide1"};
const std::u16string_view kPaths[] = {u"a:b:c", u"S:x", u"::k", u"Slide1:a", u"A:"};

struct TEdit {
    uint8_t Kind, List, Item;
};

std::string Saved(TIniFile* file) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    FuzzCheck(file->SaveToStream(stream.get(), false), "save to a memory stream");
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

void CollectLists(TIniList* list, std::vector<TIniList*>& lists) {
    lists.push_back(list);
    for (int i = 0; i < list->Count(); ++i)
        if (auto* child = dynamic_cast<TIniList*>(list->Item(i)))
            CollectLists(child, lists);
}

template <class T> int CountOf(const TIniList* list) {
    int count = 0;
    for (int i = 0; i < list->Count(); ++i)
        count += dynamic_cast<T*>(list->Item(i)) != nullptr;
    return count;
}

void CheckList(const TIniList* list) {
    for (int i = 0; i < list->Count(); ++i) {
        TIniItem* item = list->Item(i);
        FuzzCheck(item->Parent() == list && item->Index() == i, "an item knows its list and place");
        if (auto* child = dynamic_cast<TIniList*>(item)) {
            CheckList(child);
        } else if (item->HasName()) {
            TIniItem* found = list->FindItemBytes(item->Name());
            FuzzCheck(found && found->Index() >= i, "a key is found by its name, at its last occurrence");
        }
    }
    const TObjectList* objects = list->Objects();
    FuzzCheck((objects ? objects->Count() : 0) == CountOf<TIniObject>(list), "the object list holds every object");
    for (int i = 0; objects && i < objects->Count(); ++i)
        FuzzCheck(objects->GetObject(i)->Parent() == list, "a listed object lies in its list");
}

void CheckSections(const TIniFile* file) {
    FuzzCheck(file->Sections().Count() == CountOf<TIniSection>(file), "the section list holds every section");
    for (int i = 0; i < file->Sections().Count(); ++i) {
        TIniSection* section = file->Sections().GetSection(i);
        FuzzCheck(section->Parent() == file, "a listed section lies in the document");
        WideString name = TIniItem::GetName(section);
        if (!name.empty())
            FuzzCheck(file->FindSection(name) == section, "a section is found by its name");
    }
}

// Sections are neither renamed (two of one name merge on the next load) nor moved out of the
// document, and lines without a name (comments, stray "end" lines) stay where they are, so that the
// saved text reads back to itself.
void Apply(TIniFile* file, const TEdit& edit) {
    std::vector<TIniList*> lists;
    CollectLists(file, lists);
    TIniList* list = lists[edit.List % lists.size()];
    TIniItem* item = list->Count() > 0 ? list->Item(edit.Item % list->Count()) : nullptr;
    const bool isSection = dynamic_cast<TIniSection*>(item) != nullptr;
    const bool movable = item && (item->HasName() || dynamic_cast<TIniList*>(item));
    const std::u16string_view name = kNames[edit.Item % std::size(kNames)];
    switch (edit.Kind % 6) {
    case 0:
        if (item && !isSection)
            TIniItem::SetName(item, name);
        break;
    case 1: {
        TIniList* target = isSection ? file : lists[edit.Item % lists.size()];
        if (movable)
            target->Insert(edit.Kind / 8 % (target->Count() + 1), item);
        break;
    }
    case 2:
        list->AddItem(name);
        break;
    case 3:
        Free(item);
        break;
    case 4:
        list->ItemByPath(kPaths[edit.Item % std::size(kPaths)]);
        break;
    case 5:
        if (movable && !isSection) {
            TIniItem* copy = item->Clone();
            if (lists[edit.Kind / 8 % lists.size()]->Add(copy) < 0)
                Free(copy);
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t edits = std::min<size_t>(data[0] % 16, (size - 1) / 3);
    const uint8_t* document = data + 1 + 3 * edits;
    TRef<TIniFile> file = MakeRef<TIniFile>();
    FuzzCheck(file->LoadFromStream(FuzzStream(document, size_t(data + size - document)).get()),
              "load from a memory stream");
    for (size_t i = 0; i < edits; ++i)
        Apply(file.get(), {data[1 + 3 * i], data[2 + 3 * i], data[3 + 3 * i]});
    CheckList(file.get());
    CheckSections(file.get());
    std::string text = Saved(file.get());

    TRef<TIniFile> reloaded = MakeRef<TIniFile>();
    reloaded->LoadFromText(TByteString(text));
    FuzzCheck(Saved(reloaded.get()) == text, "save, load and save give the same text");

    TByteString value;
    FuzzCheck(file->SaveToValue(value), "save the one-line form");
    TRef<TIniFile> fromValue = MakeRef<TIniFile>();
    FuzzCheck(fromValue->LoadFromValue(value), "load the one-line form");
    FuzzCheck(Saved(fromValue.get()) == text, "the one-line form reads back to the same text");

    TRef<TIniItem> copy(file->Clone());
    auto* copiedFile = dynamic_cast<TIniFile*>(copy.get());
    FuzzCheck(copiedFile && Saved(copiedFile) == text, "a clone saves the same text");
    return 0;
}
