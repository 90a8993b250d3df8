// The shadow blur: an alpha silhouette padded, shrunk with the B-Spline filter by the blur factor
// and enlarged back, through the contour curve on the way out.
#pragma once

#include "imaging/CurvesUnit.h"
#include "imaging/SysBitmap.h"

#include <functional>

class TDropShadow : public TRefObject {
public:
    TCurvesData Contour;
    // Asked after every row and resampling step; true stops, leaving the result as far as it got.
    std::function<bool()> OnStop;

    void SetBlur(double blur) { FFactor = blur + 1; }
    double Factor() const { return FFactor; }
    // Blurs the alpha of a bitmap of 1 or 4 bytes per pixel (an assertion otherwise) into Result;
    // a padded size beyond the picture cap raises EPictureSizeError.
    void Render(TSysBitmap* source);
    TSysBitmap* Result() const { return FResult.get(); }

private:
    void ResampleProgress(TRefObject* sender, bool& stop);
    bool Stopped() const { return OnStop && OnStop(); }

    double FFactor = 1;
    TRef<TSysBitmap> FReduced;
    TRef<TSysBitmap> FResult;
};
