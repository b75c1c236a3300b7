// ORB.UI.ImageList.h — the image list of a per-monitor-DPI, dark-mode user interface: it knows
// the DPI its images were drawn for, paints every image through a 32-bit premultiplied layer
// and stores its images zlib-compressed in form files; the helpers controls use to draw, size
// and hold image lists; and the replacer that swaps a form's image lists for their siblings
// drawn for another DPI or for dark mode.
#pragma once

#include "ImageList.h"
#include "ORB.Classes.Collections.Hashed.h"
#include "ORB.Graphics.Ex.BitmapLayer.h"

#include <cstdint>
#include <string>
#include <windows.h>

class TCanvas;
class TStream;

class TORBImageList : public TImageList {
public:
    // SourceDPI 96, ColorDepth cd32Bit, not masked.
    explicit TORBImageList(TComponent *owner);

    // True when SourceDPI > 0. Setting a different value makes SourceDPI 96 (true) or 0
    // (false), then Change.
    bool Scalable() const { return FSourceDPI > 0; }
    void SetScalable(bool value);
    // The DPI the images were drawn for; 0 means not scalable. Other values are clamped to
    // [96, 480]; a changed value calls Change.
    int32_t SourceDPI() const { return FSourceDPI; }
    void SetSourceDPI(int32_t value);

    // A layer of the image size into which image index is drawn, enabled, at (0, 0).
    TOwned<TORBBitmapLayer> CreateLayer(int32_t index);

    // Reads the compressed form-file format ("LICZ") or the platform's own. Raises
    // EInvalidGraphic "LCL-imagelists are not supported." for "LIaL" data, the decompressor's
    // or the platform's errors for anything else that does not read.
    void ReadData(TStream *stream) override;
    // While the list is being written to a form file (csWriting), the compressed format;
    // otherwise the platform's own.
    void WriteData(TStream *stream) override;

protected:
    ~TORBImageList() override = default;

    // Draws through a layer of the image size blended at alpha 255, so every depth is
    // composed with per-pixel alpha: 32-bit images as they are, other depths with their
    // clFuchsia pixels transparent. Not enabled: the layer takes the disabled look.
    void DoDraw(int32_t index, TCanvas *canvas, int32_t x, int32_t y, uint32_t style, bool enabled) override;

private:
    int32_t FSourceDPI = 96;
};

// Draws image index of the list into r: nothing for a nil list, a negative index or r not
// visible on canvas. When both of r's sides differ from the image's, the image is scaled
// into r through a layer (Smooth: GDI+ scaling); otherwise it is drawn unscaled at r's
// top-left.
void obDrawImage(TCanvas *canvas, const RECT &r, TCustomImageList *imageList, int32_t imageIndex, bool enabled,
                 bool smooth);
// The image size of the list at targetDPI: (0, 0) for nil; scaled from SourceDPI (MulDiv,
// rounded) for a scalable TORBImageList; otherwise the list's own.
SIZE obGetImageListSize(TCustomImageList *imageList, int32_t targetDPI);
// Moves field to value: the old list loses notifier's free notification and the change link;
// the new one gets both, and the link's Change runs once. Nothing when value is field.
void obSetImageList(TCustomImageList *value, TCustomImageList *&field, TChangeLink *changeLink, TComponent *notifier);

// Replaces the image-list properties of a form's components by the siblings of those lists
// (components of the list's owner) named for the target DPI and, in dark mode, with "Dark":
// for Images at 144 dpi, ImagesDark150 (dark mode only), then Images150, then the same for
// each smaller scale step down to 100 %, where Images itself also qualifies. A list without
// such a sibling stays. Image-list properties are found in the published properties of each
// component described to TRTTI and, recursively, of the persistent (non-component) objects
// those hold; only properties described with a writer are replaced.
class TORBImageListReplacer : public TObject {
public:
    TORBImageListReplacer(int32_t targetDPI, bool darkMode);

    // Processes every component owned by root, in component order, for targetDPI and the
    // application's dark mode.
    static void Execute(int32_t targetDPI, TComponent *root);

    // Processes obj's published properties, then those of the objects it holds.
    void Process(TObject *obj);
    // The sibling of list for this replacer's DPI and mode, or list itself.
    TCustomImageList *FindReplacement(TCustomImageList *list);

    bool DarkMode() const { return FDarkMode; }
    int32_t TargetDPI() const { return FTargetDPI; }

private:
    void ProcessObject(TObject *obj, std::vector<TObject *> &path);
    TCustomImageList *Replacement(TCustomImageList *list);
    TCustomImageList *Try(TCustomImageList *list, const std::wstring &base, int32_t dpi);

    TOwned<TORBObjectDictionary> FCache; // list -> its replacement, not owned
    bool FDarkMode;
    int32_t FTargetDPI;
};
