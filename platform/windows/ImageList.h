// ImageList.h — the platform's image list: a component that owns a comctl32 image list of
// equally sized images, draws them, tells registered change links when it changes, and
// stores its images in the image list's own stream format.
#pragma once

#include "Component.h"
#include "Events.h"
#include "Graphics.h"
#include "Handles.h"

#include <commctrl.h>

#include <cstdint>
#include <vector>

class TBitmap;
class TCanvas;
class TStream;
class TCustomImageList;

// Colour depth of the images; decides the ILC_COLOR* flag of the list.
enum class TColorDepth : uint8_t { cdDeviceDependent, cd4Bit, cd8Bit, cd16Bit, cd24Bit, cd32Bit };
// How Draw paints an image: blended with the focus or selection colour, over its background
// colour, or through its mask.
enum class TDrawingStyle : uint8_t { dsFocus, dsSelected, dsNormal, dsTransparent };

// Told when the image list it is registered with changes.
class TChangeLink : public TObject {
public:
    // Unregisters itself from the list it is registered with.
    ~TChangeLink() override;

    TCustomImageList *Sender() const { return FSender; }
    void SetSender(TCustomImageList *value) { FSender = value; }
    TNotifyEvent OnChange;
    // Calls OnChange with the sender.
    virtual void Change();

private:
    TCustomImageList *FSender = nullptr;
};

class TCustomImageList : public TComponent {
public:
    // An empty list of 16 x 16 images, cdDeviceDependent and masked; the comctl32 list is made
    // on first use.
    explicit TCustomImageList(TComponent *owner);

    // The comctl32 list, made when there is none. Raises EInvalidOperation "Error creating
    // image list" when comctl32 refuses.
    HIMAGELIST Handle();
    bool HandleAllocated() const { return static_cast<bool>(FHandle); }
    // Adopts a comctl32 list (size and depth from it), then Change. The list it held before
    // is destroyed unless ShareImages.
    void SetHandle(HIMAGELIST value);
    // A shared list belongs to someone else (the system's icons): it is never destroyed here.
    bool ShareImages() const { return FShareImages; }
    void SetShareImages(bool value) { FShareImages = value; }
    TDrawingStyle DrawingStyle() const { return FDrawingStyle; }
    void SetDrawingStyle(TDrawingStyle value);

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // A new size, depth or mask flag drops all images (the list is made anew), then Change.
    void SetWidth(int32_t value) { SetSize(value, FHeight); }
    void SetHeight(int32_t value) { SetSize(FWidth, value); }
    void SetSize(int32_t width, int32_t height);
    TColorDepth ColorDepth() const { return FColorDepth; }
    void SetColorDepth(TColorDepth value);
    bool Masked() const { return FMasked; }
    void SetMasked(bool value);

    int32_t Count();
    // Adds the images of bitmap (one or more side by side), with mask when given; the index of
    // the first, or -1 when comctl32 refuses. Change.
    int32_t Add(TBitmap *image, TBitmap *mask);
    void Clear();

    // Draws image index at (x, y): nothing for an index outside the list.
    void Draw(TCanvas *canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);

    // Tells every registered change link, in registration order, then OnChange.
    virtual void Change();
    void RegisterChanges(TChangeLink *link);
    void UnRegisterChanges(TChangeLink *link);
    TNotifyEvent OnChange;

    // The list's own stream format (ImageList_Write / ImageList_Read). ReadData replaces the
    // images, size and depth; EReadError "Failed to read ImageList data from stream" when the
    // data is not an image list. WriteData raises EWriteError "Failed to write ImageList data
    // to stream" when comctl32 refuses.
    virtual void ReadData(TStream *stream);
    virtual void WriteData(TStream *stream);

protected:
    ~TCustomImageList() override;

    // Draws image index with the ILD_* style; the disabled look is comctl32's saturated one.
    virtual void DoDraw(int32_t index, TCanvas *canvas, int32_t x, int32_t y, uint32_t style, bool enabled);

private:
    void Recreate();
    // Drops the list, destroying it unless it is shared.
    void FreeHandle();
    TImageListHandle FHandle;
    bool FShareImages = false;
    TDrawingStyle FDrawingStyle = TDrawingStyle::dsNormal;
    int32_t FWidth = 16;
    int32_t FHeight = 16;
    TColorDepth FColorDepth = TColorDepth::cdDeviceDependent;
    bool FMasked = true;
    std::vector<TChangeLink *> FLinks;
};

class TImageList : public TCustomImageList {
public:
    using TCustomImageList::TCustomImageList;

protected:
    ~TImageList() override = default;
};
