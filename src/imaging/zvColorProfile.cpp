/*
 * Finds a colour profile for a picture by asking the registered loaders in turn until one returns
 * a profile. Loaders must be registered before a search, and clearing the list makes later
 * searches return nullptr. An Exception from a loader is logged and counts as no profile, so the
 * search goes on.
 */
#include "imaging/zvColorProfile.h"

#include "base/zpExceptions.h"
#include "base/zpStringUtils.h"
#include "base/zvFileAPI.h"
#include "base/zvFileStream.h"
#include "base/zvFileUtils.h"
#include "base/zvLog.h"
#include "base/zvUTF8.h"
#include "imaging/zvImage.h"

#include <atomic>
#include <vector>

namespace {

struct TLoaderItem {
    TColorProfileLoad Load;
    std::vector<WideString> Extensions;
};

// The registered loaders in registration order.
struct TProfileLoadersList {
    std::vector<TLoaderItem> Items;

    int Count() const { return int(Items.size()); }
};

TProfileLoadersList gLoaders;
std::atomic<bool> gNoIcc{false};

// A loader without extensions takes every name, and a name without an extension is offered to
// every loader.
bool Accepts(const TLoaderItem& item, const WideString& extension) {
    if (item.Extensions.empty() || extension.empty())
        return true;
    for (const WideString& e : item.Extensions)
        if (CompareText(e, extension, true) == 0)
            return true;
    return false;
}

TColorProfile* AskLoaders(TStream* stream, const WideString& name) {
    const WideString extension = ImageNameExtension(name);
    // Each loader must start at the same byte, so the position is restored after a refusal or a
    // caught exception. After a success the stream stays where the loader left it.
    const int64_t start = stream->GetPosition();
    for (const TLoaderItem& item : gLoaders.Items) {
        if (!Accepts(item, extension))
            continue;
        TColorProfile* profile = nullptr;
        try {
            profile = item.Load(stream, name);
        } catch (const Exception&) {
            LogCurrentException("Colour profile of " + WideToUTF8(name) + " not read");
        }
        if (profile)
            return profile;
        stream->SetPosition(start);
    }
    return nullptr;
}

} // namespace

void RegisterColorProfileLoader(TColorProfileLoad load, std::span<const WideString> extensions) {
    // The extensions are copied, so the caller's array need not outlive the call.
    gLoaders.Items.push_back({load, {extensions.begin(), extensions.end()}});
}

TColorProfile* LoadColorProfile(TStream* stream, const WideString& name) {
    if (gNoIcc || gLoaders.Count() == 0)
        return nullptr;
    if (stream)
        return AskLoaders(stream, name);
    // Holds the opened file for the length of the search. A missing file leaves it empty, which
    // ends in nullptr without a log entry.
    TRef<TStream> file;
    try {
        if (FileExists(name))
            file.Reset(New<TFileStream>(name, win::GENERIC_READ,
                                        win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                        win::OPEN_EXISTING));
    } catch (const Exception&) {
        LogCurrentException("Colour profile: " + WideToUTF8(name) + " not opened");
        return nullptr;
    }
    return file ? AskLoaders(file.get(), name) : nullptr;
}

void SetNoIccSwitch(bool on) {
    gNoIcc = on;
}

bool NoIccSwitch() {
    return gNoIcc;
}

void DoneColorProfileLoaders() {
    gLoaders.Items.clear();
}
