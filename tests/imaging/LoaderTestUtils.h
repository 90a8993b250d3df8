// Helpers of the image loader tests: memory streams over bytes and a registry that holds only
// the loaders a test installs, restoring the start-up loaders afterwards.
#pragma once

#include "imaging/zvImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

inline TRef<TMemoryStream> StreamOf(const std::vector<uint8_t>& bytes) {
    TRef<TMemoryStream> stream = MakeRef<TMemoryStream>();
    if (!bytes.empty())
        stream->WriteData(bytes.data(), int32_t(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

inline std::vector<uint8_t> BytesOf(TMemoryStream* stream) {
    return {stream->Memory(), stream->Memory() + stream->GetSize()};
}

// The start-up loaders, in their registration order.
void RegisterStartupImageLoaders();

class LoaderRegistryTest : public testing::Test {
protected:
    LoaderRegistryTest() { DoneImageLoaders(); }
    ~LoaderRegistryTest() override {
        DoneImageLoaders();
        RegisterStartupImageLoaders();
    }
};
