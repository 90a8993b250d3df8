#include "player/VrxNavigationPanel3.h"

#include "base/zvLog.h"

#include <utility>

namespace {

TNavBarFactory gNavBarFactory = nullptr;

} // namespace

TNavBarFactory SetNavBarFactory(TNavBarFactory factory) {
    return std::exchange(gNavBarFactory, factory);
}

TRef<TCustomNavBar> CreateNavBar(const WideString& name) {
    if (!gNavBarFactory) {
        WriteLogLine("CreateNavBar: no navigation bar is installed");
        return {};
    }
    return gNavBarFactory(name);
}
