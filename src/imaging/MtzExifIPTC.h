// The IPTC reader: the IPTC-IIM records of a JPEG file's Photoshop APP13 resource 0x0404, with
// their datasets as wide texts.
#pragma once

#include "base/SysObj2.h"
#include "base/zpExceptions.h"
#include "base/zvStream.h"
#include "base/zvStrings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

ZV_DECLARE_EXCEPTION(EInvalidIPTCData, Exception);

class TIPTCData;

class TIPTCTag : public TRefObject {
public:
    TIPTCTag(uint8_t record, uint8_t dataset, std::string data, const TIPTCData* owner)
        : Record(record), Dataset(dataset), Data(std::move(data)), FOwner(owner) {}
    // A number for the numeric datasets (1:0, 1:20, 1:22, 1:120, 1:122, 2:0) of 1, 2 or 4 bytes;
    // otherwise text, in UTF-8 when the data says so, else in the ANSI code page.
    WideString AsString() const;

    const uint8_t Record;
    const uint8_t Dataset;
    const std::string Data;

private:
    const TIPTCData* FOwner;
};

// One record: its tags in file order.
struct TIPTCSection {
    std::vector<TRef<TIPTCTag>> Tags;
    bool Sorted = true; // the dataset numbers never decrease
    bool Changed = false;
};

class TIPTCData : public TRefObject {
public:
    bool AlwaysAssumeUTF8Encoding = false;
    bool UTF8Encoded = true;

    // Reads the first IPTC block of the file's APP13 segments; never raises, and anything malformed
    // leaves the data empty.
    void LoadFromJPEG(TStream* stream);
    // Reads raw IPTC data from the stream's position; raises EInvalidIPTCData on a bad record number,
    // size field, or a size beyond the bytes left.
    void LoadFromStream(TStream* stream);
    void Clear();

    // The first or every dataset of record 2 with that number.
    WideString GetAppString(uint8_t dataset) const;
    std::vector<WideString> GetAppStrings(uint8_t dataset) const;
    // The list, emptied first: the keywords (2:25); each by-line (2:80) with its title (2:85), and
    // each location code (2:26) with its name (2:27), joined by "=".
    void GetKeywords(IStrings* list) const;
    void GetBylineValues(IStrings* list) const;
    void GetContentLocationValues(IStrings* list) const;
    const TIPTCSection& Section(uint8_t record) const { return FSections[record - 1]; }

private:
    std::array<TIPTCSection, 9> FSections;
};
