/*
 * Turns ps_2_0 assembly text into a token stream, one line at a time. AssembleLine handles the
 * version and name lines and passes the rest to AssembleInstruction; both add to one TState. Names
 * and declared sampler types are only collected there, and ConstantTable joins them after the last
 * line, so a name may come before or after its declaration. AssemblePixelShader then puts the
 * stream together and has ParsePixelShader read it back.
 */
#include "tools/PSAssembler.h"

#include "platform/winPS20.h"

#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

using namespace win::d3d;

namespace {

struct TNamed {
    // A copy, since the operand views point into the line buffer that the next getline overwrites.
    std::string Name;
    TPSRegister Reg;
    uint32_t SamplerType = 0;
};

struct TState {
    std::vector<uint32_t> Code;
    std::vector<TNamed> Names;
    std::map<uint32_t, uint32_t> SamplerTypes;
    bool Version = false;
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The carriage return is cut only at the end, where getline leaves it in CRLF text.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// "r0, c1," gives two operands, as nothing remains after the last comma; "r0,,c1" gives three, the
// empty one being left for the operand parsers to refuse.
std::vector<std::string_view> SplitOperands(std::string_view s) {
    std::vector<std::string_view> parts;
    while (!s.empty()) {
        size_t comma = s.find(',');
        parts.push_back(Trim(s.substr(0, comma)));
        if (comma == std::string_view::npos)
            break;
        s.remove_prefix(comma + 1);
    }
    return parts;
}

// A type prefix and a decimal index that fills the rest: "c12" gives kRegConst and 12, while "c"
// and "c1x" fail. Index may already be changed on failure, so reg must not be used then.
bool ParseRegister(std::string_view text, TPSRegister& reg) {
    static const std::pair<std::string_view, uint32_t> kTypes[] = {{"oC", kRegColorOut}, {"r", kRegTemp},
                                                                   {"v", kRegInput},     {"c", kRegConst},
                                                                   {"t", kRegTexture},   {"s", kRegSampler}};
    for (const auto& [prefix, type] : kTypes)
        if (text.starts_with(prefix) && text.size() > prefix.size()) {
            std::string_view digits = text.substr(prefix.size());
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), reg.Index);
            if (ec != std::errc() || end != digits.data() + digits.size())
                return false;
            reg.Type = type;
            return true;
        }
    return false;
}

// Both spellings share the indexes 0 to 3, so y and g are both 1; anything else is -1.
int ComponentIndex(char c) {
    constexpr std::string_view kXyzw = "xyzw", kRgba = "rgba";
    size_t i = kXyzw.find(c);
    if (i == std::string_view::npos)
        i = kRgba.find(c);
    return i == std::string_view::npos ? -1 : int(i);
}

// "r0.xz" gives register r0 and mask 1 | 4 = 5. Without a dot the mask keeps the value TPSDest
// starts with.
bool ParseDest(std::string_view text, TPSDest& dest, uint32_t modifier) {
    size_t dot = text.find('.');
    if (!ParseRegister(text.substr(0, dot), dest.Reg))
        return false;
    dest.Modifier = modifier;
    if (dot == std::string_view::npos)
        return true;
    dest.Mask = 0;
    int last = -1;
    for (char c : text.substr(dot + 1)) {
        int i = ComponentIndex(c);
        // An unknown letter has index -1 and fails here too, before it can reach the shift.
        if (i <= last)
            return false; // components in order, each once
        dest.Mask |= 1u << i;
        last = i;
    }
    return dest.Mask != 0;
}

bool ParseSource(std::string_view text, TPSSource& src) {
    if (text.starts_with('-')) {
        src.Modifier = kSrcNegate;
        text.remove_prefix(1);
    }
    size_t dot = text.find('.');
    if (!ParseRegister(text.substr(0, dot), src.Reg))
        return false;
    if (dot == std::string_view::npos)
        return true;
    std::string_view swizzle = text.substr(dot + 1);
    if (swizzle.empty() || swizzle.size() > 4)
        return false;
    for (size_t i = 0; i < 4; ++i) {
        // A short swizzle repeats its last letter: "x" becomes 0, 0, 0, 0 and "xy" becomes 0, 1,
        // 1, 1.
        int c = ComponentIndex(swizzle[std::min(i, swizzle.size() - 1)]);
        if (c < 0)
            return false;
        src.Swizzle[i] = uint8_t(c);
    }
    return true;
}

bool ParseFloat(std::string_view text, float& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// One instruction with its operands; false with the reason in error.
bool AssembleInstruction(std::string_view mnemonic, const std::vector<std::string_view>& ops, TState& state,
                         std::string& error) {
    uint32_t modifier = 0;
    uint32_t samplerType = 0;
    if (mnemonic.starts_with("dcl_")) {
        std::string_view kind = mnemonic.substr(4);
        samplerType = kind == "2d" ? kSampler2D : kind == "volume" ? kSamplerVolume : 0;
        if (!samplerType)
            return error = "unknown declaration " + std::string(mnemonic), false;
        mnemonic = "dcl";
    }
    // _sat is tested first, so "mul_pp_sat" loses both suffixes and collects both modifiers.
    for (std::string_view suffix : {"_sat", "_pp"})
        if (mnemonic.ends_with(suffix)) {
            modifier |= suffix == "_sat" ? kDstSaturate : 2u;
            mnemonic.remove_suffix(suffix.size());
        }
    const TPSOpcode* op = FindPSOpcode(mnemonic);
    if (!op)
        return error = "unknown instruction " + std::string(mnemonic), false;
    TPSDest dest;
    if (ops.empty() || !ParseDest(ops[0], dest, modifier))
        return error = "bad destination", false;
    std::vector<uint32_t> body;
    if (op->Code == kOpDcl) {
        // A typed declaration must name a sampler and an untyped one must not: "dcl_2d s0" and
        // "dcl t0" pass, "dcl s0" fails.
        if (ops.size() != 1 || (samplerType != 0) != (dest.Reg.Type == kRegSampler))
            return error = "bad declaration", false;
        body.push_back(0x80000000u | (samplerType << 27));
        body.push_back(PSDestToken(dest));
        if (samplerType)
            state.SamplerTypes[dest.Reg.Index] = samplerType;
    } else if (op->Code == kOpDef) {
        if (ops.size() != 5 || dest.Reg.Type != kRegConst)
            return error = "def takes a constant and four numbers", false;
        body.push_back(PSDestToken(dest));
        for (size_t i = 1; i < 5; ++i) {
            float v;
            if (!ParseFloat(ops[i], v))
                return error = "bad number " + std::string(ops[i]), false;
            uint32_t bits;
            // The token is the float's bit pattern: 1.0 becomes 0x3F800000.
            std::memcpy(&bits, &v, 4);
            body.push_back(bits);
        }
    } else {
        if (ops.size() != size_t(op->Sources) + 1)
            return error = std::string(op->Name) + " takes " + std::to_string(op->Sources) + " sources", false;
        body.push_back(PSDestToken(dest));
        for (size_t i = 1; i < ops.size(); ++i) {
            TPSSource src;
            if (!ParseSource(ops[i], src))
                return error = "bad source " + std::string(ops[i]), false;
            body.push_back(PSSourceToken(src));
        }
    }
    // The instruction token goes first but needs the operand count, so the body is built apart; a
    // fault on the way also leaves Code untouched. For def the count is 5, one destination and
    // four numbers.
    state.Code.push_back(PSInstructionToken(op->Code, uint32_t(body.size())));
    state.Code.insert(state.Code.end(), body.begin(), body.end());
    return true;
}

bool AssembleLine(std::string_view line, TState& state, std::string& error) {
    // Cut before the emptiness test, so lines holding only a comment are skipped, even ahead of
    // ps_2_0.
    for (std::string_view mark : {";", "//"})
        if (size_t at = line.find(mark); at != std::string_view::npos)
            line = line.substr(0, at);
    line = Trim(line);
    if (line.empty())
        return true;
    if (!state.Version) {
        state.Version = line == "ps_2_0";
        return state.Version || (error = "the first line must be ps_2_0", false);
    }
    size_t space = line.find_first_of(" \t");
    std::string_view mnemonic = line.substr(0, space);
    std::vector<std::string_view> ops =
        space == std::string_view::npos ? std::vector<std::string_view>{} : SplitOperands(line.substr(space));
    // Yields no code, only an entry for the constant table, so it is taken out before the opcode
    // lookup.
    if (mnemonic == "name") {
        TNamed named;
        if (ops.size() != 2 || !ParseRegister(ops[0], named.Reg) ||
            (named.Reg.Type != kRegConst && named.Reg.Type != kRegSampler) || ops[1].empty())
            return error = "name takes a constant or sampler register and an identifier", false;
        named.Name = std::string(ops[1]);
        state.Names.push_back(named);
        return true;
    }
    return AssembleInstruction(mnemonic, ops, state, error);
}

// The constant table comment: "CTAB", the table header, one entry and type per name, strings.
std::vector<uint32_t> ConstantTable(const TState& state) {
    std::vector<uint8_t> table(28);
    auto put16 = [&](size_t at, uint32_t v) {
        table[at] = uint8_t(v);
        table[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    // Returns the string's offset. Appending can move the buffer, which is why the writers take
    // offsets and not pointers.
    auto addString = [&](const std::string& s) {
        uint32_t at = uint32_t(table.size());
        table.insert(table.end(), s.begin(), s.end());
        table.push_back(0);
        return at;
    };
    size_t count = state.Names.size();
    size_t infos = table.size();
    // Entries and types get their room before any string is added, so the strings lie behind them.
    // With two names the entries start at 28, the types at 68 and the strings at 100. Fields not
    // written below stay zero.
    table.resize(infos + count * 20 + count * 16);
    size_t types = infos + count * 20;
    put32(0, 28);
    put32(4, addString("vrxpsasm"));
    put32(8, kPSVersion20);
    put32(12, uint32_t(count));
    put32(16, uint32_t(infos));
    put32(20, 0);
    put32(24, addString("ps_2_0"));
    for (size_t i = 0; i < count; ++i) {
        const TNamed& n = state.Names[i];
        bool sampler = n.Reg.Type == kRegSampler;
        auto it = state.SamplerTypes.find(n.Reg.Index);
        // The map is keyed by index alone, so without the sampler test c0 would pick up the type
        // of s0. A sampler never declared counts as 2D.
        bool volume = sampler && it != state.SamplerTypes.end() && it->second == kSamplerVolume;
        size_t e = infos + i * 20, t = types + i * 16;
        put32(e, addString(n.Name));
        put16(e + 4, sampler ? 3 : 2); // sampler or float4 register set
        put16(e + 6, n.Reg.Index);
        put16(e + 8, 1);
        put32(e + 12, uint32_t(t));
        put16(t, sampler ? 4 : 1);                      // object or vector class
        put16(t + 2, sampler ? (volume ? 13 : 12) : 3); // sampler3D, sampler2D or float
        put16(t + 4, 1);
        put16(t + 6, sampler ? 1 : 4);
        put16(t + 8, 1);
    }
    // Rounds up to whole tokens: 118 bytes become 120. The comment length is then 30 + 1 = 31, the
    // extra one being the tag.
    table.resize((table.size() + 3) & ~size_t(3));
    std::vector<uint32_t> comment{PSCommentToken(uint32_t(table.size() / 4 + 1)), 0x42415443u}; // "CTAB"
    for (size_t i = 0; i < table.size(); i += 4)
        comment.push_back(uint32_t(table[i]) | uint32_t(table[i + 1]) << 8 | uint32_t(table[i + 2]) << 16 |
                          uint32_t(table[i + 3]) << 24);
    return comment;
}

} // namespace

// A fault in the text leaves tokens as they were; when the read-back fails, they already hold the
// refused stream.
bool AssemblePixelShader(std::string_view source, std::vector<uint32_t>& tokens, std::string& error) {
    TState state;
    int number = 0;
    std::istringstream lines{std::string(source)};
    for (std::string line; std::getline(lines, line);) {
        // Counts blank and comment lines too, so messages match the source.
        ++number;
        if (!AssembleLine(line, state, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    if (!state.Version) {
        error = "no ps_2_0 line";
        return false;
    }
    tokens = {kPSVersion20};
    std::vector<uint32_t> table = ConstantTable(state);
    tokens.insert(tokens.end(), table.begin(), table.end());
    tokens.insert(tokens.end(), state.Code.begin(), state.Code.end());
    tokens.push_back(kPSEndToken);
    TPSProgram program;
    if (!ParsePixelShader(tokens, program, error)) {
        error = "the stream does not read back: " + error;
        return false;
    }
    return true;
}

// The length leaves itself out: three tokens give 0C 00 00 00 and 12 more bytes, 16 in all. The
// shifts keep the low byte first on any host.
std::vector<uint8_t> LengthPrefixed(const std::vector<uint32_t>& tokens) {
    uint32_t length = uint32_t(tokens.size() * 4);
    std::vector<uint8_t> bytes;
    bytes.reserve(length + 4);
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    };
    put(length);
    for (uint32_t t : tokens)
        put(t);
    return bytes;
}
