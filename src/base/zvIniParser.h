// The tokenizer of the ini text format: classifies one line of a UTF-8 text at a time and
// reports the byte ranges of its name and value.
#pragma once

#include "base/zvByteString.h"

class TTextWriter;

// Line kinds.
constexpr int kIniOtherLine = 0;   // empty or blank line, comment, anything unrecognised: value
constexpr int kIniKeyLine = 1;     // name=value: name, value
constexpr int kIniSectionLine = 2; // [name]: name
constexpr int kIniObjectLine = 3;  // object name:type: name, type in the value range
constexpr int kIniEndLine = 4;     // end

// Line-end kinds.
constexpr int kIniEndOfText = 0;
constexpr int kIniCRLF = 1;
constexpr int kIniLFCR = 2;
constexpr int kIniCR = 3;
constexpr int kIniLF = 4;

struct TIniParserParams {
    int NameStart = 0;
    int NameLength = 0;
    int ValueStart = 0;
    int ValueLength = 0;
    TByteString Text;
    int Position = 0;
    int End = 0;
    int LineStart = 0;
    int Indent = 0;  // blanks skipped at the line's start
    int LineEnd = 0; // the line-end kind
    int TextEnd = 0; // just behind the line's last non-blank byte

    void SetText(const TByteString& text);
    // The text the item writes of itself.
    void SetText(TTextWriter* item);
    // Reads the line at the position, fills the ranges, moves past the line end; returns the kind.
    int NextLine();

    TByteString Name() const { return Copy(NameStart, NameLength); }
    TByteString Value() const { return Copy(ValueStart, ValueLength); }
    // The line without its leading and trailing blanks.
    TByteString LineText() const { return Copy(LineStart + Indent, TextEnd - LineStart - Indent); }

private:
    TByteString Copy(int start, int count) const;
    int Classify(int lineEnd);
    bool AtKeyword(int p, int lineEnd, std::string_view keyword) const;
    void ConsumeLineEnd(int lineEnd);
};
