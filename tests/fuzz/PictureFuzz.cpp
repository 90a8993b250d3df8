// The picture loaders through the loader registry over any bytes: byte 0 chooses the file name
// (and so the loaders tried), byte 1 the mip level asked for, the rest is the file. A refused
// file leaves the stream where it was; an accepted one gives its level or raises the loader's
// own error, never an assertion. Sizes run up to the shared cap: the decode budgets keep what a
// small input can claim small.
#include "base/zpExceptions.h"
#include "imaging/ImagingUnits.h"
#include "imaging/zvImage.h"
#include "platform/PlatformUnits.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr size_t kHeader = 2;
const WideString kNames[] = {u"pic.bmp", u"pic.jpg", u"pic.zvgfx"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartFuzzUnits({BaseUnits(), PlatformUnits(), ImagingUnits()});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader)
        return 0;
    const WideString& name = kNames[data[0] % std::size(kNames)];
    const int32_t level = data[1] % 5;
    TRef<TMemoryStream> stream = FuzzStream(data + kHeader, size - kHeader);
    TRef<TBitmapStore> store(LoadBitmapStore(stream.get(), name, false, nullptr, nullptr));
    if (!store) {
        FuzzCheck(stream->GetPosition() == 0, "a refused file leaves the stream where it was");
        return 0;
    }
    try {
        FuzzCheck(store->GetLevelBitmap(level) != nullptr, "an accepted file gives its level");
    } catch (const EAbort&) {
        FuzzCheck(false, "no assertion on a damaged file");
    } catch (const Exception&) {
    }
    return 0;
}
