// The assembler for the ps_2_0 subset the device translates: one instruction per line, the
// opcodes of the shared table, and "name <register>, <identifier>" lines that give the constant
// table its sampler and constant names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The token stream (version token first, a constant table comment, end token last); false with
// "line N: reason" on a fault.
bool AssemblePixelShader(std::string_view source, std::vector<uint32_t>& tokens, std::string& error);

// The embedded layout: 4-byte little-endian length of the stream, then the stream's bytes.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint32_t>& tokens);
