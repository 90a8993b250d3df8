// The byte strings of one unit's embedded shaders, read and checked once, looked up by name.
#pragma once

#include "render/UnsharpShaders.h"

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

class TEmbeddedShaderTable {
public:
    TEmbeddedShaderTable(std::initializer_list<std::pair<std::string_view, std::span<const uint8_t>>> shaders) {
        for (const auto& [name, bytes] : shaders)
            FCodes.emplace(std::string(name), ReadEmbeddedShader(name, bytes));
    }
    const TByteString* Find(std::string_view name) const {
        auto it = FCodes.find(name);
        return it == FCodes.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, TByteString, std::less<>> FCodes;
};
