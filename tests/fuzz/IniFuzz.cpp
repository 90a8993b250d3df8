// The ini loader over any bytes: a load in any text encoding must not fail, its normalised text
// must read back to the same text through the plain, the one-line and the cloned forms, and
// every key and section must be found again by its name.
#include "FuzzSupport.h"
#include "zvIni.h"

#include <string>

namespace {

std::string Saved(TIniFile* file) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    FuzzCheck(file->SaveToStream(stream.get(), false), "save to a memory stream");
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

void CheckLookups(const TIniList* list) {
    for (int i = 0; i < list->Count(); ++i) {
        TIniItem* item = list->Item(i);
        if (auto* child = dynamic_cast<TIniList*>(item))
            CheckLookups(child);
        else if (item->HasName())
            FuzzCheck(list->FindItemBytes(item->Name()) != nullptr, "a key is found by its name");
    }
}

void CheckSections(const TIniFile* file) {
    for (int i = 0; i < file->Sections().Count(); ++i) {
        TIniSection* section = file->Sections().GetSection(i);
        WideString name = TIniItem::GetName(section);
        if (!name.empty())
            FuzzCheck(file->FindSection(name) == section, "a section is found by its name");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    FuzzCheck(file->LoadFromStream(FuzzStream(data, size).get()), "load from a memory stream");
    CheckLookups(file.get());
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
