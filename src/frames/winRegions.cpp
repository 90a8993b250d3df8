/*
 * Reads and builds the RGNDATA block of the Windows region calls, a header followed by packed
 * rectangles, to carry rectangle lists in and out of regions.
 */
#include "frames/winRegions.h"

#include <algorithm>
#include <cstring>
#include <vector>

bool RegionToRectList(win::HRGN region, TRect& bounds, TRectList& list) {
    // With a null buffer the call only reports the number of bytes needed; a failure gives 0,
    // which the header check catches.
    const win::DWORD size = win::GetRegionData(region, 0, nullptr);
    if (size < sizeof(win::RGNDATAHEADER))
        return false;
    std::vector<uint8_t> buffer(size);
    auto* data = reinterpret_cast<win::RGNDATA*>(buffer.data());
    data->rdh.dwSize = sizeof(win::RGNDATAHEADER);
    data->rdh.iType = win::RDH_RECTANGLES;
    if (win::GetRegionData(region, size, data) == 0)
        return false;
    bounds = data->rdh.rcBound;
    // The count never exceeds what the buffer holds: 64 bytes less the 32-byte header leave room
    // for two 16-byte rectangles.
    const size_t count = std::min<size_t>(data->rdh.nCount, (size - sizeof(win::RGNDATAHEADER)) / sizeof(TRect));
    for (size_t i = 0; i < count; ++i) {
        TRect rect;
        std::memcpy(&rect, data->Buffer + i * sizeof(TRect), sizeof(TRect));
        list.Add(rect);
    }
    return true;
}

// The caller owns the region returned and has to delete it.
win::HRGN RectListToRegion(const TRectList& list, const TRect& bounds) {
    if (list.Count <= 0)
        return nullptr;
    std::vector<uint8_t> buffer(sizeof(win::RGNDATAHEADER) + size_t(list.Count) * sizeof(TRect));
    auto* data = reinterpret_cast<win::RGNDATA*>(buffer.data());
    data->rdh = {sizeof(win::RGNDATAHEADER), win::RDH_RECTANGLES, win::DWORD(list.Count), 0, bounds};
    std::memcpy(data->Buffer, list.Items.data(), size_t(list.Count) * sizeof(TRect));
    return win::ExtCreateRegion(nullptr, win::DWORD(buffer.size()), data);
}
