// The recording backend: no rasterisation. Clears, blits and readback work on CPU copies of the
// render targets (so logic tests can follow what reaches the screen), and every draw is logged
// with the states that decide its pixels.
#include "platform/private/winGpuBackend.h"
#include "platform/winD3D9Control.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace win::d3d {

namespace {

// Pixel storage of one render target: rows from the top down, packed with no padding between them.
struct TCpuTarget {
    TImageDesc Desc;
    std::vector<uint8_t> Pixels;
};

// Find decides what an operation does: only images created as targets have an entry in FTargets,
// and a clear, blit or readback on another id touches no memory.
class TRecordingBackend : public TGpuBackend {
public:
    explicit TRecordingBackend(std::shared_ptr<TD3DControl> control) : FControl(std::move(control)) {}

    void MakeCurrent() override {}
    void Done() override {}
    void Finish() override {}
    TGpuId CreateImage(const TImageDesc& desc) override {
        // Ids start at 1 and pixel shaders draw from the same counter, so an image and a shader
        // never share one, and 0 stays free to mean an empty stage in Draw.
        TGpuId id = ++FNext;
        // Other image types get an id but no storage. The vector starts zeroed, so a new target
        // reads back as zeros until something writes to it.
        if (desc.Type == TImageType::Target)
            FTargets[id] = {desc, std::vector<uint8_t>(size_t(desc.Width) * desc.Height * FormatBytes(desc.Format))};
        return id;
    }
    void DestroyImage(TGpuId image) override { FTargets.erase(image); }
    void Upload(TGpuId image, const TImageDesc&, uint32_t level, const uint8_t*, int32_t, int32_t) override {
        FControl->Note("Upload image=" + std::to_string(image) + " level=" + std::to_string(level));
    }
    void Clear(TGpuId target, const RECT& rect, uint32_t color) override {
        TCpuTarget* t = Find(target);
        if (!t)
            return;
        // Right and Bottom are exclusive. Nothing is clipped here, so the rectangle must lie
        // within the target.
        for (int32_t y = rect.Top; y < rect.Bottom; ++y)
            for (int32_t x = rect.Left; x < rect.Right; ++x)
                Store(*t, x, y, color);
    }
    void Draw(const TDrawCall& call) override {
        const uint32_t* rs = call.RenderStates;
        std::string line =
            "Draw type=" + std::to_string(call.Primitive) + " vertices=" + std::to_string(call.VertexCount) +
            " fvf=" + std::to_string(call.Fvf) + " blend=" + std::to_string(rs[D3DRS_ALPHABLENDENABLE]) +
            " src=" + std::to_string(rs[D3DRS_SRCBLEND]) + " dst=" + std::to_string(rs[D3DRS_DESTBLEND]) +
            " op=" + std::to_string(rs[D3DRS_BLENDOP]) +
            " separate=" + std::to_string(rs[D3DRS_SEPARATEALPHABLENDENABLE]) +
            " srcalpha=" + std::to_string(rs[D3DRS_SRCBLENDALPHA]) +
            " dstalpha=" + std::to_string(rs[D3DRS_DESTBLENDALPHA]) + " cull=" + std::to_string(rs[D3DRS_CULLMODE]) +
            " shader=" + std::to_string(call.PixelShader);
        // Stages without an image are left out of the line. Image 7 on stage 0 with colour op 4
        // and alpha op 2 is logged as stage0=7/4/2.
        for (uint32_t i = 0; i < kMaxStages; ++i)
            if (call.Stages[i].Image)
                line += " stage" + std::to_string(i) + "=" + std::to_string(call.Stages[i].Image) + "/" +
                        std::to_string(call.Stages[i].Tss[D3DTSS_COLOROP]) + "/" +
                        std::to_string(call.Stages[i].Tss[D3DTSS_ALPHAOP]);
        FControl->Note(line);
    }
    void ReadBack(TGpuId target, const TImageDesc& desc, const RECT& rect, uint8_t* out, int32_t pitch) override {
        TCpuTarget* t = Find(target);
        uint32_t bpp = FormatBytes(desc.Format);
        for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
            // Output rows count from the rectangle's top, not the target's, and lie pitch bytes
            // apart; bytes past the copied width keep their old value.
            uint8_t* row = out + size_t(y - rect.Top) * size_t(pitch);
            if (t)
                std::memcpy(row, Address(*t, rect.Left, y), size_t(rect.Right - rect.Left) * bpp);
        }
    }
    void Blit(TGpuId source, const RECT& s, TGpuId dest, const RECT& d) override {
        TCpuTarget* from = Find(source);
        TCpuTarget* to = Find(dest);
        if (!from || !to)
            return;
        // An empty destination skips both loops, so the divisions by dw and dh never see zero.
        int32_t dw = d.Right - d.Left, dh = d.Bottom - d.Top;
        for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) {
                // Nearest sampling at pixel centres. Shrinking 4 columns to 2 reads columns 1 and
                // 3; stretching 2 to 4 reads 0, 0, 1, 1.
                int32_t sx = s.Left + (2 * x + 1) * (s.Right - s.Left) / (2 * dw);
                int32_t sy = s.Top + (2 * y + 1) * (s.Bottom - s.Top) / (2 * dh);
                std::memcpy(Address(*to, d.Left + x, d.Top + y), Address(*from, sx, sy), 4);
            }
    }
    TGpuId CreatePixelShader(const TPSProgram&) override { return ++FNext; }
    void DestroyPixelShader(TGpuId) override {}

private:
    // Map nodes do not move, so the pointer survives the creation of other targets and ends only
    // when its own entry is erased.
    TCpuTarget* Find(TGpuId id) {
        auto it = FTargets.find(id);
        return it == FTargets.end() ? nullptr : &it->second;
    }
    // Pixel (3, 2) of a target 10 wide starts at byte (2 * 10 + 3) * 4 = 92.
    static uint8_t* Address(TCpuTarget& t, int32_t x, int32_t y) {
        return t.Pixels.data() + (size_t(y) * t.Desc.Width + size_t(x)) * 4;
    }
    static void Store(TCpuTarget& t, int32_t x, int32_t y, uint32_t color) { std::memcpy(Address(t, x, y), &color, 4); }

    std::shared_ptr<TD3DControl> FControl;
    std::map<TGpuId, TCpuTarget> FTargets;
    TGpuId FNext = 0;
};

} // namespace

std::unique_ptr<TGpuBackend> CreateRecordingBackend(std::shared_ptr<TD3DControl> control) {
    return std::make_unique<TRecordingBackend>(std::move(control));
}

} // namespace win::d3d
