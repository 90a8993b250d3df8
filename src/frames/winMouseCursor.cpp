/*
 * Hands out ids for mouse cursors and turns ids back into Windows cursor handles. Loaded and
 * image-made cursors go into one growing table, where an id is the entry's index plus
 * kFirstTableCursor. A second map leads from names to ids, so a name is loaded once.
 * InitMouseCursor reaches the rest of the program through two hooks, and DoneMouseCursor takes
 * them back after emptying the table.
 */
#include "frames/winMouseCursor.h"

#include "frames/zvDrawFrames.h"
#include "imaging/winDib.h"
#include "imaging/zvImage.h"
#include "imaging/zvPixelFormat.h"
#include "platform/winUser.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct TCursorEntry {
    win::HCURSOR Handle = nullptr;
    bool Destroy = false; // made here, destroyed by ClearCursors
};

std::vector<TCursorEntry> gCursors;
// Holds successful loads only, so a name that failed is tried again on the next call.
std::unordered_map<WideString, int32_t> gNames;

// The size is read after the push: the first entry gets 1000 + 1 - 1 = 1000. Entries are not
// removed singly, so an id stays valid until ClearCursors.
int32_t AddCursor(win::HCURSOR handle, bool destroy) {
    gCursors.push_back({handle, destroy});
    return kFirstTableCursor + int32_t(gCursors.size()) - 1;
}

uintptr_t SystemCursorOf(int32_t id) {
    switch (id) {
    case crSizeWE:
        return win::IDC_SIZEWE;
    case crSizeNS:
        return win::IDC_SIZENS;
    case crIBeam:
        return win::IDC_IBEAM;
    case crHand:
        return win::IDC_HAND;
    case crCross:
        return win::IDC_CROSS;
    case crSizeNESW:
        return win::IDC_SIZENESW;
    case crSizeNWSE:
        return win::IDC_SIZENWSE;
    case crSizeAll:
        return win::IDC_SIZEALL;
    default:
        return win::IDC_ARROW;
    }
}

} // namespace

int32_t LoadCursorByName(const WideString& name) {
    if (auto found = gNames.find(name); found != gNames.end())
        return found->second;
    // A lone "@" is too short to name a resource and is tried as a file.
    win::HCURSOR handle = name.size() > 1 && name[0] == u'@'
                              ? win::LoadCursorW(win::ProgramInstance(), name.substr(1).c_str())
                              : win::LoadCursorFromFileW(name.c_str());
    if (!handle)
        return 0;
    const int32_t id = AddCursor(handle, false);
    gNames[name] = id;
    return id;
}

int32_t CursorFromImage(TImage* image, TPoint hotSpot) {
    if (!image || !image->Store)
        return 0;
    auto* bitmap =
        dynamic_cast<TDibBitmap*>(image->Store->GetLevelBitmap(0, PixelFormatA8R8G8B8, &TDibBitmap::ClassInfo));
    if (!bitmap || !bitmap->DIB || !bitmap->DIB->Bitmap)
        return 0;
    win::ICONINFO info;
    info.xHotspot = win::DWORD(hotSpot.X);
    info.yHotspot = win::DWORD(hotSpot.Y);
    info.hbmMask = info.hbmColor = bitmap->DIB->Bitmap;
    win::HICON icon = win::CreateIconIndirect(&info);
    return icon ? AddCursor(reinterpret_cast<win::HCURSOR>(icon), true) : 0;
}

win::HCURSOR GetCursorHandle(int32_t id) {
    if (id >= kFirstTableCursor && id - kFirstTableCursor < int32_t(gCursors.size()))
        return gCursors[size_t(id - kFirstTableCursor)].Handle;
    // The null handle makes SetCursorById return false and leave the current cursor as it is.
    if (id == crNone)
        return nullptr;
    return win::LoadCursorW(nullptr, SystemCursorOf(id));
}

bool SetCursorById(int32_t id) {
    win::HCURSOR handle = GetCursorHandle(id);
    if (!handle)
        return false;
    if (win::GetCursor() == handle)
        return true;
    return win::SetCursor(handle) != nullptr;
}

// Ids given out earlier become invalid here, and the next cursor added gets 1000 again.
void ClearCursors() {
    for (const TCursorEntry& entry : gCursors)
        if (entry.Destroy)
            win::DestroyCursor(entry.Handle);
    gCursors.clear();
    gNames.clear();
}

void InitMouseCursor() {
    LoadCursorHook = LoadCursorByName;
    ImageCursorHook = CursorFromImage;
}

void DoneMouseCursor() {
    ClearCursors();
    LoadCursorHook = nullptr;
    ImageCursorHook = nullptr;
}
