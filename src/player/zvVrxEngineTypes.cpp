#include "player/zvVrxEngineTypes.h"

#include "app/zvApplication.h"
#include "base/zpAssertions.h"
#include "base/zvLog.h"

TVrxThread::TVrxThread() : FInbox(New<TThreadEventList>()) {
    FInbox->SetHandler(TThreadEventHandler::Of<&TVrxThread::DispatchEvent>(this));
}

// Runs only once the body has ended: after a joined Dispose, or when a body left running ends.
TVrxThread::~TVrxThread() {
    Free(FInbox);
}

void TVrxThread::Terminate() {
    FInbox->Close();
    TThread::Terminate();
}

bool TVrxThread::Start() {
    FStarted = TThread::Start();
    return FStarted;
}

void TVrxThread::Stop() {
    Terminate();
    WaitInfinite();
}

void TVrxThread::Execute() {
    OnStart();
    while (!Terminated())
        Step();
    try {
        OnStop();
    } catch (...) {
        LogCurrentException(ClassName() + ".OnStop");
    }
}

void TVrxThread::HandleEvent(TRefObject*, int32_t, TRefObject*) {}

void TVrxThread::OnStop() {
    FStarted = false;
}

void TVrxThread::DispatchEvent(TRefObject* sender, int32_t eventId, bool& handled, TRefObject* data) {
    handled = true;
    HandleEvent(sender, eventId, data);
}

TVrxEventData::TVrxEventData(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj)
    : Kind(kind), Ints(ints.begin(), ints.end()), Obj(obj), OwnsObj(ownsObj) {}

void TVrxEventData::Dispose() {
    if (OwnsObj)
        Free(Obj);
    TRefObject::Dispose();
}

void TCustomVrxEngine::Create(TApplication* application) {
    ZV_ASSERT(application != nullptr);
    FApplication = application;
    FEventId = application->NewEventId();
    application->Subscribe(FEventId, TEventHandler::Of<&TCustomVrxEngine::HandleGuiEvent>(this));
}

void TCustomVrxEngine::Dispose() {
    if (FApplication)
        FApplication->Unsubscribe(FEventId, TEventHandler::Of<&TCustomVrxEngine::HandleGuiEvent>(this));
    TVrxThread::Dispose();
}

void TCustomVrxEngine::PostToGui(int32_t kind, std::span<const int32_t> ints, bool ownsObj, TRefObject* obj) {
    FApplication->Post(FEventId, New<TVrxEventData>(kind, ints, ownsObj, obj));
}

void TCustomVrxEngine::HandleGuiEvent(TRefObject*, int32_t eventId, TRefObject* data) {
    if (eventId != FEventId || !data)
        return;
    auto* event = static_cast<TVrxEventData*>(data);
    if (event->Kind == enFirstFrame && OnFirstFrame)
        OnFirstFrame(this);
    if (event->Kind == enPosition) {
        const std::vector<int32_t>& ints = event->Ints;
        if (ints.size() >= 4 && ints[0] == FRequestCounter && OnPosition)
            OnPosition(this, ints[1], ints[3] != 0, ints[2]);
        return;
    }
    if (OnEvent)
        OnEvent(this, event);
}
