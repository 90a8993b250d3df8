// A slide root with a fixed camera, times and output size, and a slide host over files on disk,
// for the tests of show objects.
#pragma once

#include "show/zvVrxObjects4.h"
#include "tests/show/ObjectTestUtils.h"
#include "tests/show/RecordingDrawer.h"

#include <gtest/gtest.h>

#include <string>

// Answers what a slide answers for the tree: host, times and the size its children fit into.
class TestSlide : public TVrxObject {
public:
    TVrxSlideHost* Host = nullptr;
    double Start = 10000;
    double OutEnd = 20000;
    TFloatPoint Output{1600, 900};

    TVrxSlideHost* GetHost() override { return Host; }
    double GetSlideTime(int type) override { return type == kSlideStart ? Start : OutEnd; }
    TFloatPoint GetParentSize() override { return Output; }
    // A slide itself is never hit.
    bool PointInside(const TFloatPoint&, TFloatPoint&) override { return false; }
};

class ObjectTreeTest : public testing::Test {
protected:
    static constexpr TObjectTiming kTiming{10000, 1000, 1000};

    ObjectTreeTest() {
        Host = MakeRef<TVrxSlideHost>(
            CreateDiskFileAccessor().get(), true, u"", [this] { return SlideSize; },
            [this](TViewRecord& view) { view.Camera = Camera; }, [](const WideString&) { return nullptr; },
            TVrxSlideHost::TEffectResourceProc{});
    }
    // The tree goes before the properties it reads.
    ~ObjectTreeTest() override {
        Root.Reset();
        VrxObjectFactoryHook = FSavedFactory;
    }

    // Loads the block of type "Root" as the slide (design size 800 x 450 unless given) and builds its tree.
    TestSlide* Build(const std::string& blocks, float designWidth = 800, float designHeight = 450) {
        Root.Reset(); // the old tree goes before its properties
        FProject.Reload(blocks);
        FProps = MakeRef<TVrxObjectProps>();
        FProps->Load(FProject.Root(), kTiming);
        Root.Reset(New<TestSlide>(nullptr, FProps.get()));
        Root->Host = Host.get();
        Root->SetSize(designWidth, designHeight);
        Root->Load(false);
        return Root.get();
    }
    void At(double t) { Root->SetTimeAndLayout(t, true); }

    TRef<TVrxSlideHost> Host;
    TSize SlideSize{1600, 900};
    TVector3 Camera{0, 0, -1000};
    TRef<TestSlide> Root;

private:
    TestProject FProject{""};
    TRef<TVrxObjectProps> FProps;
    TVrxObjectFactory FSavedFactory = VrxObjectFactoryHook;
};

inline std::string KeyPoint(const std::string& keys) {
    return "object :KeyPoint\n" + keys + "end\n";
}

// An object block; its GUID is its name.
inline std::string Block(const std::string& name, const std::string& type, const std::string& body) {
    return "object " + name + ":" + type + "\nGUID={" + name + "}\n" + body + "end\n";
}
