// The compact character data from which the wide-character table is built at start.
#pragma once

#include <cstdint>
#include <span>

// Code units First..Last share one kind.
struct TKindRun {
    uint16_t First, Last;
    uint8_t Kind;
};

// Simple case mappings of one code unit (itself where it has none).
struct TCaseEntry {
    uint16_t Code, Upper, Lower;
};

// Marks First..Last share one canonical combining class.
struct TClassRun {
    uint16_t First, Last;
    uint8_t Class;
};

// A canonical decomposition into a base and a mark, as the database gives it.
struct TDecompositionEntry {
    uint16_t Code, Base, Mark;
};

struct TUnicodeData {
    std::span<const TKindRun> KindRuns;
    std::span<const TCaseEntry> CaseEntries;
    std::span<const TClassRun> ClassRuns;
    std::span<const TDecompositionEntry> Decompositions;
};

TUnicodeData UnicodeData();
