// A device drawer that records what show objects ask of it, for the object tests.
#pragma once

#include "show/zvDrawItem.h"

#include <string>
#include <vector>

struct TRecordedDraw {
    // "DrawImage3D", "DrawFilledQuad3D", "DrawBorder3D", "DrawFlushQuad", "PrepareImage", "ReleaseImage",
    // "DrawMasked", "FillRect"
    std::string Call;
    TImage* Image = nullptr;
    TVector3 Origin, AxisX, AxisY;
    TFloatPoint Offset;
    TFloatRect Source;
    TImageDrawParams Record;
    TQuadFill Fill;
    uint32_t Color = 0;
    float Opacity = 0;
    TDrawItem* Stencil = nullptr;
    TDrawItem* Content = nullptr;
    TRect Rect;
};

// A colour-grade texture that counts what it is given.
class RecordingGradeTexture : public TColorGradeTexture {
public:
    int32_t TextureKind = 0;
    int LutSets = 0;
    int FilterSets = 0;
    TObjectFilter* LastFilter = nullptr;

    int32_t Kind() override { return TextureKind; }
    void SetLutBitmap(TSysBitmap* /*table*/) override { ++LutSets; }
    void SetFilter(TObjectFilter* chain) override {
        ++FilterSets;
        LastFilter = chain;
    }
};

class RecordingDrawer : public TDeviceDrawer {
public:
    bool Ready = true;
    bool EffectPass = false;
    TRect OutputRect;
    std::vector<TRecordedDraw> Calls;
    std::vector<TDrawItem*> Items; // every item handed to DrawItem

    ~RecordingDrawer() override = default; // a test fake lives on the stack

    bool IsReady() override { return Ready; }
    bool IsEffectPass() override { return EffectPass; }
    // A top-level draw ends with the item's notification after the pass, as the drawer's does.
    bool DrawItem(TDrawItem* item) override {
        Items.push_back(item);
        const bool topLevel = FDrawing == 0;
        ++FDrawing;
        try {
            if (Ready)
                item->Draw(this);
        } catch (...) {
            --FDrawing;
            throw;
        }
        --FDrawing;
        if (topLevel)
            item->AfterDraw(this);
        return Ready;
    }
    // Frame and device operations that objects never call (the frame's outside fill is recorded).
    bool Present() override { return true; }
    TRect GetOutputRect() override { return OutputRect; }
    void InitDeviceObjects(TDrawDevice*) override {}
    void Close() override {}
    void SetFixedSize(const TSize&) override {}
    void Clear(uint32_t, int32_t) override {}
    void FillRect(uint32_t color, const TRect& rect) override {
        TRecordedDraw& c = Add("FillRect");
        c.Color = color;
        c.Rect = rect;
    }
    void DrawTransition(TDrawItem*, TDrawItem*, TFilterParams*) override {}
    void DrawLine3D(const TFloatPoint&, const TFloatPoint&, uint32_t) override {}
    bool ReadPixels(TBitmap*) override { return false; }
    void PrepareImage(TImage* image, const TImageDrawParams& record) override {
        TRecordedDraw& c = Add("PrepareImage");
        c.Image = image;
        c.Record = record;
    }
    void ReleaseImage(TImage* image) override { Add("ReleaseImage").Image = image; }
    void DrawFlushQuad() override { Add("DrawFlushQuad"); }
    void DrawImage3D(TImage* image, const TVector3& origin, const TFloatPoint& offset, const TVector3& axisX,
                     const TVector3& axisY, const TFloatRect& source, const TImageDrawParams& record) override {
        TRecordedDraw& c = Add("DrawImage3D");
        c.Image = image;
        c.Origin = origin;
        c.Offset = offset;
        c.AxisX = axisX;
        c.AxisY = axisY;
        c.Source = source;
        c.Record = record;
    }
    void DrawFilledQuad3D(const TVector3& corner, const TFloatPoint& shift, const TVector3& edge1,
                          const TVector3& edge2, const TQuadFill& fill) override {
        TRecordedDraw& c = Add("DrawFilledQuad3D");
        c.Origin = corner;
        c.Offset = shift;
        c.AxisX = edge1;
        c.AxisY = edge2;
        c.Fill = fill;
    }
    // The border offset and size are kept as the source rectangle's corners.
    void DrawBorder3D(const TVector3& origin, const TFloatPoint& offset, const TFloatPoint& borderOffset,
                      const TFloatPoint& size, uint32_t color, float opacity, bool /*antialias*/) override {
        TRecordedDraw& c = Add("DrawBorder3D");
        c.Origin = origin;
        c.Offset = offset;
        c.Source = {borderOffset.X, borderOffset.Y, size.X, size.Y};
        c.Color = color;
        c.Opacity = opacity;
    }
    // Records the call, then draws stencil and content as a device drawer would.
    void DrawMasked(TDrawItem* stencil, TDrawItem* content, int32_t /*pattern*/, double opacity) override {
        TRecordedDraw& c = Add("DrawMasked");
        c.Stencil = stencil;
        c.Content = content;
        c.Opacity = float(opacity);
        DrawItem(stencil);
        DrawItem(content);
    }
    std::vector<RecordingGradeTexture*> GradeTextures; // every texture made, held by its user
    TRef<TColorGradeTexture> MakeColorGradeTexture(int32_t kind) override {
        auto texture = MakeRef<RecordingGradeTexture>();
        texture->TextureKind = kind;
        GradeTextures.push_back(texture.get());
        return TRef<TColorGradeTexture>(std::move(texture));
    }
    // The calls of one kind.
    std::vector<TRecordedDraw> Of(const std::string& call) const {
        std::vector<TRecordedDraw> result;
        for (const TRecordedDraw& c : Calls)
            if (c.Call == call)
                result.push_back(c);
        return result;
    }

private:
    TRecordedDraw& Add(const char* call) {
        Calls.emplace_back();
        Calls.back().Call = call;
        return Calls.back();
    }

    int FDrawing = 0; // nesting of DrawItem
};
