// The drawer's effect executor with a record of what the drawer asked of it: how often it rendered
// a slide through a filter, and whether such a render is running.
#pragma once

#include "render/Dev3DEffects2.h"

#include <string>
#include <vector>

namespace recordingeffecter {

class RecordingEffecter : public TCustomD3DEffecter {
public:
    using TCustomD3DEffecter::TCustomD3DEffecter;

    std::vector<std::string>* Log = nullptr;
    bool Rendering = false; // inside RenderThrough's callback

    TEffController* RenderThrough(bool extendEdges, const TEffecterRenderCallback& callback,
                                  TDeviceDrawer* drawer) override {
        if (Log)
            Log->push_back("through");
        return TCustomD3DEffecter::RenderThrough(
            extendEdges,
            [&](TDeviceDrawer* d, const TRect& visible) {
                Rendering = true;
                struct TDone {
                    bool& Flag;
                    ~TDone() { Flag = false; }
                } done{Rendering};
                callback(d, visible);
            },
            drawer);
    }
};

inline RecordingEffecter* gLastEffecter = nullptr;

inline TRef<TDrawerEffecter> MakeRecordingEffecter(T3DScreen* screen, TRenderTargetManager* pool) {
    auto effecter = MakeRef<RecordingEffecter>(screen, pool);
    gLastEffecter = effecter.get();
    return effecter;
}

} // namespace recordingeffecter
