/*
 * Loads INI texts into the tree of sections, objects and items, then checks lookups, edits and the
 * text written back. Most tests start from Load or Saved, and the pair kFixture and kNormalised
 * shows what a round trip changes: spacing, line ends and the place of repeated sections. Names
 * are found without regard to case through a hash table that a list builds at its first lookup, so
 * edits are followed by lookups to show that table and tree agree. The file tests replace the
 * global open hooks and put them back afterwards.
 */
#include "base/zvIni.h"
#include <algorithm>

#include "base/zvIniParser.h"
#include "base/zvStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every line kind, every line end (CR LF, LF CR, CR, LF, CR CR), a repeated section, nested
// objects, a header left unclosed and text after "]" and "end".
const char kFixture[] = "; header comment\r\n"
                        "root = 1 \n\r"
                        "\r"
                        "[Main]\r\n"
                        "  title = Caf\xC3\xA9 \n"
                        "#a=1\r"
                        "objects\r\n"
                        "[S\r\n"
                        "   \t \r\n"
                        "object Slide1:TVrxSlide\r\n"
                        "  x=1\r\n"
                        "  Object a:b:TImage  \n"
                        "    k = v = w\r\n"
                        "  END trailing\r\n"
                        "  endx=1\r\n"
                        "end\r\n"
                        "end\r\n"
                        "[ Other ] ignored\r\n"
                        "y=\r\n"
                        "[main]\r\n"
                        "extra=2\r"
                        "object=5\n"
                        "= lead\r\n"
                        "[]\r\n"
                        "empty=section";

// Nesting alone decides the indent, two spaces a level. The second [main] is merged into the
// first, ahead of [Other], and the surplus "end", which closes nothing, stays as a plain line.
const char kNormalised[] = "; header comment\r\n"
                           "root=1\r\n"
                           "\r\n"
                           "[Main]\r\n"
                           "title=Caf\xC3\xA9\r\n"
                           "#a=1\r\n"
                           "objects\r\n"
                           "[S\r\n"
                           "\r\n"
                           "object Slide1:TVrxSlide\r\n"
                           "  x=1\r\n"
                           "  object a:b:TImage\r\n"
                           "    k=v = w\r\n"
                           "  end\r\n"
                           "  endx=1\r\n"
                           "end\r\n"
                           "end\r\n"
                           "extra=2\r\n"
                           "object=5\r\n"
                           "= lead\r\n"
                           "[Other]\r\n"
                           "y=\r\n"
                           "[]\r\n"
                           "empty=section\r\n";

TRef<TIniFile> Load(std::string_view text) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    file->LoadFromText(TByteString(text));
    return file;
}

std::string Saved(TIniFile* file, bool withMark = false) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    // Runs as an expectation inside the helper, so a failed save is reported even if the text
    // happens to match.
    EXPECT_TRUE(file->SaveToStream(stream.get(), withMark));
    return std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize()));
}

std::string NameOf(const TIniItem* item) {
    return std::string(item->Name().View());
}

std::string ValueOf(const TIniItem* item) {
    return std::string(item->Value().View());
}

} // namespace

TEST(IniFile, GoldenFixtureModel) {
    TRef<TIniFile> file = Load(kFixture);
    ASSERT_EQ(file->Count(), 6); // three root items and the sections Main, Other and ""
    EXPECT_EQ(ValueOf(file->Item(0)), "; header comment");
    EXPECT_EQ(TIniItem::GetInteger(file->FindItem(u"ROOT"), 0), 1);
    EXPECT_TRUE(file->Item(2)->Name().IsEmpty() && file->Item(2)->Value().IsEmpty());

    ASSERT_EQ(file->Sections().Count(), 3);
    TIniSection* main = file->FindSection(u"MAIN");
    ASSERT_EQ(main, file->Sections().GetSection(0));
    EXPECT_EQ(TIniItem::GetString(main->FindItem(u"title")), u"Caf\u00E9");
    EXPECT_EQ(main->ReadString(u"#A", u""), u"1");
    EXPECT_EQ(TIniItem::GetInteger(main->FindItem(u"extra"), 0), 2); // the repeated section continues Main
    EXPECT_EQ(TIniItem::GetInteger(main->FindItem(u"object"), 0), 5);
    EXPECT_EQ(main->FindItem(u"objects"), nullptr); // an other line, not a key
    // New keys go directly behind the last key, here "object=5", and so ahead of "= lead".
    EXPECT_EQ(main->KeyInsertionPoint(), main->FindItem(u"object")->Index() + 1);

    TIniObject* slide = main->FindObjectOfType(u"slide1", u"tvrxslide");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(main->FirstObject(), slide);
    EXPECT_EQ(main->NextObject(slide), nullptr);
    EXPECT_EQ(TIniItem::GetInteger(slide->FindItem(u"x"), 0), 1);
    EXPECT_EQ(TIniItem::GetInteger(slide->FindItem(u"endx"), 0), 1);
    TIniObject* image = slide->FindObject(u"A:B");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ValueOf(image), "TImage");
    EXPECT_EQ(TIniItem::GetString(image->FindItem(u"k")), u"v = w");

    // The key y exists with an empty value, which is an answer of its own; the default is for
    // missing keys.
    EXPECT_EQ(file->ReadString(u"other", u"y", u"default"), u"");
    EXPECT_EQ(NameOf(file->Sections().GetSection(2)), "");
    EXPECT_EQ(file->Sections().GetSection(2)->ReadString(u"empty", u""), u"section");
}

TEST(IniFile, GoldenFixtureWritesNormalisedText) {
    TRef<TIniFile> file = Load(kFixture);
    EXPECT_EQ(Saved(file.get()), kNormalised);
    // Normalised text is a fixed point: loading and saving it changes nothing.
    EXPECT_EQ(Saved(Load(kNormalised).get()), kNormalised);
    EXPECT_EQ(Saved(file.get(), true), "\xEF\xBB\xBF" + std::string(kNormalised));
}

TEST(IniFile, ObjectNameWithColonAndNoTypeReadsBackWhole) {
    TRef<TIniFile> file = Load("object a:b:\r\nend\r\n");
    ASSERT_NE(file->FindObject(u"a:b"), nullptr);
    // The closing colon must be written although the type is empty: "object a:b" would read back
    // as the name "a" with the type "b".
    EXPECT_EQ(Saved(file.get()), "object a:b:\r\nend\r\n");
}

TEST(IniFile, EmptyDocumentWritesOnlyTheMark) {
    TRef<TIniFile> file = Load("");
    EXPECT_EQ(file->Count(), 0);
    EXPECT_EQ(Saved(file.get(), true), "\xEF\xBB\xBF");
}

// Neither O nor P has an "end". The header closes both, so m belongs to B and not to the innermost
// open object.
TEST(IniFile, SectionHeaderInsideAnUnclosedBlockOpensTheSection) {
    TRef<TIniFile> file = Load("[A]\r\nobject O:T\r\nk=1\r\n  object P\r\n[B]\r\nm=2\r\n");
    TIniSection* a = file->FindSection(u"A");
    TIniSection* b = file->FindSection(u"B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(TIniItem::GetInteger(a->FindObject(u"O")->FindItem(u"k"), 0), 1);
    EXPECT_NE(a->FindObject(u"O")->FindObject(u"P"), nullptr);
    EXPECT_EQ(TIniItem::GetInteger(b->FindItem(u"m"), 0), 2);
    EXPECT_EQ(a->FindObject(u"O")->FindItem(u"m"), nullptr);
}

// Of 5000 nested objects, 200 become real ones and the other 4800 headers are kept as text. Their
// end lines have to be counted too, or the first of them would close a real object and after=2
// would not be found at the root.
TEST(IniFile, DeepNestingIsFlattenedBeyondTheDepthLimit) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "object O:T\n";
    text += "k=1\n";
    for (int i = 0; i < 5000; ++i)
        text += "end\n";
    text += "after=2\n";
    TRef<TIniFile> file = Load(text);
    EXPECT_EQ(TIniItem::GetInteger(file->FindItem(u"after"), 0), 2);
    int depth = 0;
    TIniList* deepest = file.get();
    // The assignment in the condition leaves list null at the end, while deepest is set only after
    // a successful step and so keeps the last object.
    for (TIniList* list = file.get(); (list = list->FirstObject()) != nullptr; deepest = list)
        ++depth;
    EXPECT_EQ(depth, 200);
    // Each run of flattened lines is one item: the headers, the key, the end lines.
    ASSERT_EQ(deepest->Count(), 3);
    EXPECT_EQ(TIniItem::GetInteger(deepest->Item(1), 0), 1);
    for (int i : {0, 2}) {
        const std::string_view run = deepest->Item(i)->Value().View();
        // 4800 lines have 4799 breaks between them; the last line's own end is not part of the
        // value.
        EXPECT_EQ(size_t(std::count(run.begin(), run.end(), '\n')), 4800u - 1);
        EXPECT_TRUE(run.starts_with(i == 0 ? "object O:T\r\nobject O:T" : "end\r\nend"));
    }
    // Written and read again, the text keeps its shape.
    const std::string saved = Saved(file.get());
    EXPECT_EQ(Saved(Load(saved).get()), saved);
}

TEST(IniList, LastOccurrenceWins) {
    TRef<TIniFile> file = Load("A=1\r\nB=2\r\na=3\r\n");
    EXPECT_EQ(file->FindItem(u"A"), file->Item(2));
    // Looks up a range of a larger text, here one byte from offset 1, which is "b".
    EXPECT_EQ(file->FindItemBytes(TByteString("xbx"), 1, 1), file->Item(1));
    EXPECT_EQ(file->FindItem(u""), nullptr);
}

TEST(IniList, HashTableIsRebuiltAtTheSeventeenthKey) {
    TRef<TIniFile> file = Load("k0=0\r\n");
    // Loading does not build the table; the first lookup does.
    EXPECT_EQ(file->HashBucketCount(), 0);
    ASSERT_NE(file->FindItem(u"k0"), nullptr);
    EXPECT_EQ(file->HashBucketCount(), 16);
    for (int i = 1; i <= 15; ++i)
        TIniItem::SetInteger(file->AddItem(u"k" + IntToStr(i)), i);
    EXPECT_EQ(file->HashBucketCount(), 16);
    // Sixteen keys fit the 16 buckets. The seventeenth drops the table, which shows as 0 buckets,
    // and the next lookup builds it with 32.
    TIniItem::SetInteger(file->AddItem(u"k16"), 16);
    EXPECT_EQ(file->HashBucketCount(), 0);
    ASSERT_NE(file->FindItem(u"k16"), nullptr);
    EXPECT_EQ(file->HashBucketCount(), 32);
    // The old keys must be found as well, since the rebuilding files them all again.
    for (int i = 0; i <= 16; ++i)
        EXPECT_EQ(TIniItem::GetInteger(file->FindItem(u"K" + IntToStr(i)), -1), i);
}

// The first lookups of a document race when several threads make them at once.
TEST(IniLookupTest, ThreadsLookingUpAFreshDocumentAllFindTheirKeys) {
    std::string text;
    for (int s = 0; s < 30; ++s) {
        text += "[Slide" + std::to_string(s) + "]\r\nobject Container:Root\r\n";
        for (int k = 0; k < 40; ++k)
            text += "  key" + std::to_string(k) + "=" + std::to_string(s * 100 + k) + "\r\n";
        text += "end\r\n";
    }
    TRef<TIniFile> file = Load(text);
    // One slot for each thread, so that the counting itself shares no data between them.
    std::vector<int> misses(4, 0);
    std::vector<std::thread> threads;
    // The index is captured by value, because the loop changes it while the threads run.
    for (size_t t = 0; t < misses.size(); ++t)
        threads.emplace_back([&, t] {
            for (int s = 0; s < 30; ++s) {
                // These lookups come first in each thread and thus compete to build the tables of
                // the file and of the section.
                const TIniObject* root = file->FindSection(u"SLIDE" + IntToStr(s))->FindObject(u"container");
                // Asks in the reverse order of the text and in another case. Key 7 of section 3
                // must give 307, and -1 for a missing key can never equal an expected value.
                for (int k = 39; k >= 0; --k)
                    misses[t] += TIniItem::GetInteger(root->FindItem(u"Key" + IntToStr(k)), -1) != s * 100 + k;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Read only after the joins, when no thread writes to misses any more.
    EXPECT_EQ(misses, std::vector<int>(misses.size(), 0));
}

TEST(IniList, AddItemGoesBehindTheLastKey) {
    TRef<TIniFile> file = Load("[S]\r\nA=1\r\nB=2\r\n; note\r\nobject O\r\nend\r\n");
    TIniSection* s = file->FindSection(u"S");
    TIniItem* c = s->AddItem(u"C");
    // The note and the object behind the keys move back by one to make room.
    EXPECT_EQ(c->Index(), 2);
    EXPECT_EQ(ValueOf(s->Item(3)), "; note");
    // A name that is already there, in whatever case, gives the existing item, and an empty name
    // gives none.
    EXPECT_EQ(s->AddItem(u"c"), c);
    EXPECT_EQ(s->AddItem(u""), nullptr);
}

// The renamed key stands at index 0, but C at index 2 is still the last key. D must therefore land
// at 3 and not directly behind the renamed one.
TEST(IniList, RenameThenAddKeepsTheInsertionPoint) {
    TRef<TIniFile> file = Load("[S]\r\nA=1\r\nB=2\r\nC=3\r\n; note\r\n");
    TIniSection* s = file->FindSection(u"S");
    TIniItem* a = s->FindItem(u"A");
    TIniItem::SetName(a, u"X");
    EXPECT_EQ(a->Index(), 0);
    s->AddItem(u"D");
    EXPECT_EQ(NameOf(s->Item(3)), "D");
    EXPECT_EQ(ValueOf(s->Item(4)), "; note");
}

TEST(IniList, RenameRefilesTheName) {
    TRef<TIniFile> file = Load("q=0\r\nabc=1\r\nz=2\r\n");
    TIniItem* item = file->FindItem(u"abc");
    // A change of case alone leaves the lookup name as it is, yet the spelling must be stored.
    TIniItem::SetName(item, u"ABC");
    EXPECT_EQ(item->Index(), 1);
    EXPECT_EQ(NameOf(item), "ABC");
    TIniItem::SetName(item, u"xyz");
    EXPECT_EQ(item->Index(), 1);
    // The item has to leave its old place in the table and enter the new one, or one of the two
    // lookups would go wrong.
    EXPECT_EQ(file->FindItem(u"XYZ"), item);
    EXPECT_EQ(file->FindItem(u"abc"), nullptr);
}

// The whole name has to be the prefix followed by the number. Index 2 must not match the end of
// "param12", nor index 12 the end of "Param112"; a minus sign belongs to the number.
TEST(IniList, FindIndexedItemMatchesExactlyPrefixAndDigits) {
    TRef<TIniFile> file = Load("xParam12=1\r\nParam112=2\r\nparam12=3\r\n12=4\r\nP-5=5\r\n");
    EXPECT_EQ(TIniItem::GetInteger(file->FindIndexedItem(u"Param", 12), 0), 3);
    EXPECT_EQ(file->FindIndexedItem(u"Param", 2), nullptr);
    EXPECT_EQ(TIniItem::GetInteger(file->FindIndexedItem(u"", 12), 0), 4);
    EXPECT_EQ(TIniItem::GetInteger(file->FindIndexedItem(u"p", -5), 0), 5);
}

TEST(IniList, ItemByPathCreatesWhatIsMissing) {
    TRef<TIniFile> file = MakeRef<TIniFile>();
    // The first segment names a section, the middle one an object and the last one an item; here
    // all three are created on the way.
    TIniItem* k = file->ItemByPath(u"S:O:k");
    TIniSection* s = file->FindSection(u"S");
    ASSERT_NE(s, nullptr);
    TIniObject* o = s->FindObject(u"O");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(k->Parent(), o);
    // The same path in another case must find the item again and not add a second one.
    EXPECT_EQ(file->ItemByPath(u"s:o:K"), k);
    // A closing colon leaves the last segment empty, and the path then means the object itself.
    EXPECT_EQ(file->ItemByPath(u"S:O:"), o);
    EXPECT_EQ(file->ItemByPath(u"S::k"), k); // an empty segment takes the first child object
    EXPECT_EQ(file->ItemByPath(u"S:O"), o);  // the last item of any kind with that name
    TIniItem* option = file->ItemByPath(u"Main:opt_x");
    EXPECT_EQ(option->Parent(), file->FindSection(u"Main"));
}

TEST(IniList, NewObjectGoesBehindTheLastObjectOrAtTheInsertionPoint) {
    TRef<TIniFile> file = Load("[S]\r\na=1\r\n; note\r\n");
    TIniSection* s = file->FindSection(u"S");
    TIniObject* first = New<TIniObject>(s, u"First", u"T");
    // With no object in the section yet, the insertion point behind a=1 is used, so the object
    // stands ahead of the note.
    EXPECT_EQ(first->Index(), 1);
    TIniObject* second = New<TIniObject>(s, u"Second", u"T");
    // From now on the last object sets the place: the second goes to index 2, right behind the
    // first.
    EXPECT_EQ(second->Index(), 2);
    EXPECT_EQ(s->NextObject(first), second);
    EXPECT_EQ(s->Objects()->Count(), 2);
}

TEST(IniList, RefusedInsertions) {
    TRef<TIniFile> file = Load("[S]\r\nobject O\r\n  object P\r\n  end\r\nend\r\n");
    TIniSection* s = file->FindSection(u"S");
    TIniObject* o = s->FindObject(u"O");
    TIniObject* p = o->FindObject(u"P");
    EXPECT_FALSE(s->Insert(0, nullptr));
    TRef<TIniItem> loose = MakeRef<TIniItem>();
    // An index equal to Count would append; one beyond it is refused.
    EXPECT_FALSE(s->Insert(s->Count() + 1, loose.get()));
    EXPECT_FALSE(s->Insert(-1, loose.get()));
    EXPECT_FALSE(o->Insert(0, o));
    // P lies inside O, so putting O into P would close the tree into a ring. The section s is an
    // ancestor of P as well.
    EXPECT_FALSE(p->Insert(0, o));
    EXPECT_FALSE(p->Insert(0, s));
    // The refused calls must not have taken P out of its place.
    EXPECT_EQ(p->Parent(), o);
}

TEST(IniList, InsertMovesAndExtractHandsOver) {
    TRef<TIniFile> file = Load("[A]\r\nx=1\r\nobject O\r\nend\r\n[B]\r\ny=2\r\n");
    TIniSection* a = file->FindSection(u"A");
    TIniSection* b = file->FindSection(u"B");
    TIniObject* o = a->FindObject(u"O");
    // An item that already has a parent is moved, not copied: A loses the object, and y in B goes
    // from index 0 to 1.
    ASSERT_TRUE(b->Insert(0, o));
    EXPECT_EQ(o->Parent(), b);
    EXPECT_EQ(a->FirstObject(), nullptr);
    EXPECT_EQ(b->FirstObject(), o);
    EXPECT_EQ(b->FindItem(u"y")->Index(), 1);

    // Moving within a list: a target behind the old place counts one less.
    TIniItem* y = b->FindItem(u"y");
    ASSERT_TRUE(b->Insert(0, y));
    EXPECT_EQ(y->Index(), 0);
    // Taking y out of index 0 first shifts the rest down, so the target 2 turns into 1, the end of
    // the two-item list.
    ASSERT_TRUE(b->Insert(2, y));
    EXPECT_EQ(y->Index(), 1);

    // The extracted item has no parent any more and lives on through this TRef.
    TRef<TIniItem> x(a->Extract(a->FindItem(u"x")->Index()));
    EXPECT_EQ(x->Parent(), nullptr);
    EXPECT_EQ(a->FindItem(u"x"), nullptr);
    EXPECT_EQ(a->Extract(7), nullptr);

    // Freeing an item takes it out of its list.
    Free(b->FindItem(u"y"));
    EXPECT_EQ(b->FindItem(u"y"), nullptr);
    // The moved object O is what remains.
    EXPECT_EQ(b->Count(), 1);
}

TEST(IniList, CloneAndAssign) {
    TRef<TIniFile> file = Load(kFixture);
    TRef<TIniItem> copy(file->Clone());
    // Clone is declared in terms of TIniItem, but the copy has to be of the class of its source,
    // with its sections registered as well.
    auto* copiedFile = dynamic_cast<TIniFile*>(copy.get());
    ASSERT_NE(copiedFile, nullptr);
    EXPECT_EQ(Saved(copiedFile), kNormalised);
    EXPECT_EQ(copiedFile->Sections().Count(), 3);

    TRef<TIniObject> target = MakeRef<TIniObject>();
    TIniObject* slide = file->FindSection(u"Main")->FindObject(u"Slide1");
    target->Assign(slide);
    EXPECT_EQ(TIniItem::GetInteger(target->FindItem(u"x"), 0), 1);
    EXPECT_NE(target->FindObject(u"a:b"), nullptr);

    // From a plain item, the text it writes of itself.
    TRef<TIniItem> key = MakeRef<TIniItem>();
    TIniItem::SetName(key.get(), u"k");
    TIniItem::SetString(key.get(), u"v");
    target->Assign(key.get());
    // Assign replaces: the children taken from Slide1 are gone, and the text "k=v" has been read
    // as one key.
    ASSERT_EQ(target->Count(), 1);
    EXPECT_EQ(TIniItem::GetString(target->FindItem(u"k")), u"v");
}

TEST(IniFile, WriteStringAppendsASectionFollowedByAnEmptyLine) {
    TRef<TIniFile> file = Load("a=1\r\n");
    file->WriteString(u"New", u"k", u"v");
    file->WriteInteger(u"New", u"n", -7);
    // The second write finds the section in place and puts n behind k, so the closing empty line
    // stays last instead of ending up between the keys.
    EXPECT_EQ(Saved(file.get()), "a=1\r\n[New]\r\nk=v\r\nn=-7\r\n\r\n");
    EXPECT_EQ(file->ReadInteger(u"new", u"N", 0), -7);
}

struct ReadCase {
    const char* name;
    const char* text;
};

TEST(IniFile, ReadsGiveTheDefaultOnMissingOrBadValues) {
    TRef<TIniFile> file = Load("[S]\r\nbad=12a\r\nf=1.5\r\nb=1\r\nb0=0\r\nbx=true\r\nbig=9999999999\r\n");
    EXPECT_EQ(file->ReadInteger(u"Missing", u"bad", 7), 7);
    EXPECT_EQ(file->ReadInteger(u"S", u"missing", 7), 7);
    // A number must fill the whole value: "12a" is bad and does not read as 12.
    EXPECT_EQ(file->ReadInteger(u"S", u"bad", 7), 7);
    EXPECT_EQ(file->ReadFloat(u"S", u"f", 0), 1.5);
    EXPECT_EQ(file->ReadFloat(u"S", u"bad", 2.5), 2.5);
    EXPECT_TRUE(file->ReadBool(u"S", u"b", false));
    EXPECT_FALSE(file->ReadBool(u"S", u"b0", true));
    EXPECT_TRUE(file->ReadBool(u"S", u"bx", true));
    // Too large for 32 bits, so this checks that the 64-bit reader does not go through the
    // narrower one.
    EXPECT_EQ(TIniItem::GetInt64(file->FindSection(u"S")->FindItem(u"big"), 0), 9999999999);
    // The static accessors take null as a missing item, which lets a lookup be passed straight in
    // without a check.
    EXPECT_EQ(TIniItem::GetInteger(nullptr, 3), 3);
    EXPECT_EQ(TIniItem::GetString(nullptr), u"");
    TIniItem::SetString(nullptr, u"ignored");
}

TEST(IniItem, ValueAccessors) {
    TRef<TIniItem> item = MakeRef<TIniItem>();
    TIniItem::SetFloat(item.get(), 1.5);
    EXPECT_EQ(ValueOf(item.get()), "1.5");
    TIniItem::SetFloat(item.get(), 2.0);
    // A whole number is written without a decimal point.
    EXPECT_EQ(ValueOf(item.get()), "2");
    TIniItem::SetBoolean(item.get(), true);
    EXPECT_EQ(ValueOf(item.get()), "1");
    TIniItem::SetInt64(item.get(), -9999999999);
    EXPECT_EQ(ValueOf(item.get()), "-9999999999");

    TIniItem::SetString(item.get(), u"Fit");
    const std::u16string_view modes[] = {u"None", u"fit"};
    // The last argument decides whether case is ignored: "Fit" matches "fit" at index 1 with it
    // and nothing without it.
    EXPECT_EQ(TIniItem::GetEnumIndex(item.get(), modes, -1, true), 1);
    EXPECT_EQ(TIniItem::GetEnumIndex(item.get(), modes, -1, false), -1);
    EXPECT_EQ(TIniItem::GetEnumIndex(nullptr, modes, -1, true), -1);

    TIniItem::SetString(item.get(), u"1,,3");
    TCommaList list;
    TIniItem::GetCommaList(item.get(), ',', list);
    // The empty field between the commas counts, which makes three.
    EXPECT_EQ(list.Count(), 3);
    TIniItem::GetCommaList(nullptr, ',', list);
    // A null item must also clear the list, or the three entries from before would remain.
    EXPECT_EQ(list.Count(), 0);

    // Bytes that are not UTF-8 read as an empty text.
    item->SetValueBytes(TByteString("\xFF"));
    EXPECT_EQ(TIniItem::GetString(item.get()), u"");
}

TEST(IniFile, OneLineFormRoundTrip) {
    TRef<TIniFile> file = Load("[S]\r\npath=C:\\dir\\\\file\r\nobject O\r\nx=1\r\nend\r\n");
    TByteString value;
    ASSERT_TRUE(file->SaveToValue(value));
    // Every backslash of the path is doubled, so the single one becomes two and the pair four. The
    // line ends turn into backslash and n, which keeps them apart from the "\\dir" of a path.
    EXPECT_EQ(value.View(), "[S]\\npath=C:\\\\dir\\\\\\\\file\\nobject O\\n  x=1\\nend\\n");
    TRef<TIniFile> back = MakeRef<TIniFile>();
    ASSERT_TRUE(back->LoadFromValue(value));
    EXPECT_EQ(Saved(back.get()), Saved(file.get()));
    EXPECT_EQ(back->ReadString(u"S", u"path", u""), u"C:\\dir\\\\file");
}

TEST(IniFile, InvalidOneLineFormLeavesTheDocumentEmpty) {
    // A lone backslash at the end, an unknown escape after a valid line, and a backslash with
    // nothing else.
    for (const char* bad : {"a=1\\", "a=1\\nb=\\t", "\\"}) {
        TRef<TIniFile> file = Load("x=1\r\n");
        EXPECT_FALSE(file->LoadFromValue(TByteString(bad))) << bad;
        // The old x=1 is gone too: a failed load does not keep the former content.
        EXPECT_EQ(file->Count(), 0) << bad;
    }
}

namespace {

TRef<TMemoryStream> StreamOf(std::string_view bytes) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    stream->WriteData(bytes.data(), int32_t(bytes.size()));
    // Writing leaves the position at the end, where a reader would find nothing.
    stream->SetPosition(0);
    return stream;
}

std::string Utf16LE(std::string_view utf8) {
    // The mark FF FE announces the low byte first, so U+00E9 follows as E9 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : OSTextToWide(utf8)) {
        bytes += char(unit & 0xFF);
        bytes += char(unit >> 8);
    }
    return bytes;
}

std::string Windows1252(std::string text) {
    // Ends by itself, since the single byte E9 put in does not contain the pair that is searched
    // for.
    for (size_t at; (at = text.find("\xC3\xA9")) != std::string::npos;)
        text.replace(at, 2, "\xE9");
    return text;
}

// The open hooks hand out this stream while a test runs.
TMemoryStream* gHookStream = nullptr;

TStream* OpenHookStream(const WideString&) {
    // Counts one more reference for each opening, so the test keeps its own hold on the stream.
    // With no stream set the hook returns null, which the file methods take as a failure to open.
    if (gHookStream)
        gHookStream->AddRef();
    return gHookStream;
}

TStream* OpenHookStreamForWriting(const WideString& name, bool) {
    return OpenHookStream(name);
}

class IniFileHooks : public testing::Test {
protected:
    void SetUp() override {
        // The hooks are global, so the old ones are kept here for TearDown to restore.
        FOldRead = SetReadFileHook(OpenHookStream);
        FOldWrite = SetWriteFileHook(OpenHookStreamForWriting);
    }
    void TearDown() override {
        SetReadFileHook(FOldRead);
        SetWriteFileHook(FOldWrite);
        // Clears the pointer so that the next test starts without a stream; the one it named
        // belongs to the test that set it.
        gHookStream = nullptr;
    }

private:
    TReadFileHook FOldRead = nullptr;
    TWriteFileHook FOldWrite = nullptr;
};

} // namespace

// UTF-8 with and without a mark (what editors on Linux write), UTF-16 and a single-byte text.
TEST(IniFile, EveryEncodingLoadsTheSameDocument) {
    // In the single-byte form E9 is followed by a space, which is not valid UTF-8, so the loader
    // can tell that text from the unmarked UTF-8 one.
    const std::string forms[] = {"\xEF\xBB\xBF" + std::string(kFixture), kFixture, Windows1252(kFixture),
                                 Utf16LE(kFixture)};
    for (const std::string& form : forms) {
        TRef<TIniFile> file = MakeRef<TIniFile>();
        ASSERT_TRUE(file->LoadFromStream(StreamOf(form).get()));
        EXPECT_EQ(Saved(file.get()), kNormalised);
    }
}

TEST(IniFile, UnreadableStreamLeavesTheDocumentEmpty) {
    // A stream that cannot tell its size cannot be read as text.
    class TSizelessStream : public TMemoryStream {
    public:
        int64_t GetSize() override { return -1; }
    };
    TRef<TIniFile> file = Load("a=1\r\n");
    TRef<TSizelessStream> stream = MakeRef<TSizelessStream>();
    EXPECT_FALSE(file->LoadFromStream(stream.get()));
    // Once a stream is open, a failed read empties the document, unlike a file that cannot be
    // opened.
    EXPECT_EQ(file->Count(), 0);
}

TEST_F(IniFileHooks, LoadAndSaveThroughTheOpenHooks) {
    TRef<TIniFile> file = Load("a=1\r\n");
    EXPECT_FALSE(file->LoadFromFile(u"missing.ini"));
    EXPECT_EQ(file->Count(), 1); // left as it was
    EXPECT_FALSE(file->SaveToFile(u"nowhere.ini", true));

    // The saved text has 8 bytes, 3 for the mark and 5 for the line. Without cutting the stream,
    // 92 old letters would follow it.
    TRef<TMemoryStream> stream = StreamOf(std::string(100, 'z'));
    gHookStream = stream.get();
    ASSERT_TRUE(file->SaveToFile(u"Project.vrx", false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Memory()), size_t(stream->GetSize())),
              "\xEF\xBB\xBF"
              "a=1\r\n"); // the older, longer content is cut

    // The save has left the position at the end, and the hook hands out this same stream again for
    // the load.
    stream->SetPosition(0);
    TRef<TIniFile> back = MakeRef<TIniFile>();
    ASSERT_TRUE(back->LoadFromFile(u"Project.vrx"));
    EXPECT_EQ(TIniItem::GetInteger(back->FindItem(u"a"), 0), 1);
}
