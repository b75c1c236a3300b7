/*
 * Wraps a comctl32 image list that is made lazily from the width, height, colour depth and mask
 * flag. Changing any of these frees the handle, so the next Handle() call builds a new, empty
 * list. Every change ends in Change, which tells the registered links and then OnChange. The list
 * and its links point at each other: registering sets the link's sender, and unregistering or the
 * list's destruction clears it. Streaming passes the platform stream to ImageList_Read and
 * ImageList_Write through an IStream adapter.
 */
#include "ImageList.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "Graphics.h"
#include "StreamAdapter.h"

#include <wrl/client.h>

#include <algorithm>

namespace {
const wchar_t kCreateError[] = L"Error creating image list";
const wchar_t kReadError[] = L"Failed to read ImageList data from stream";
const wchar_t kWriteError[] = L"Failed to write ImageList data to stream";

UINT ColorFlags(TColorDepth depth) {
    switch (depth) {
    case TColorDepth::cd4Bit:
        return ILC_COLOR4;
    case TColorDepth::cd8Bit:
        return ILC_COLOR8;
    case TColorDepth::cd16Bit:
        return ILC_COLOR16;
    case TColorDepth::cd24Bit:
        return ILC_COLOR24;
    case TColorDepth::cd32Bit:
        return ILC_COLOR32;
    case TColorDepth::cdDeviceDependent:
        break;
    }
    // cdDeviceDependent, and any value the switch does not name, gives a device-dependent bitmap.
    return ILC_COLORDDB;
}

// The depth a list read from a stream carries, from its ILC_COLOR* bits.
TColorDepth DepthOf(HIMAGELIST list) {
    IMAGEINFO info{};
    // An empty list, or one whose first image cannot be queried, reports cd32Bit.
    if (ImageList_GetImageCount(list) == 0 || !ImageList_GetImageInfo(list, 0, &info)) return TColorDepth::cd32Bit;
    BITMAP bitmap{};
    GetObjectW(info.hbmImage, sizeof(bitmap), &bitmap);
    // The depth is read from the bits per pixel of the bitmap behind image 0: 24 gives cd24Bit,
    // and a count such as 1 gives cdDeviceDependent.
    switch (bitmap.bmBitsPixel) {
    case 4:
        return TColorDepth::cd4Bit;
    case 8:
        return TColorDepth::cd8Bit;
    case 16:
        return TColorDepth::cd16Bit;
    case 24:
        return TColorDepth::cd24Bit;
    case 32:
        return TColorDepth::cd32Bit;
    default:
        return TColorDepth::cdDeviceDependent;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// TChangeLink

TChangeLink::~TChangeLink() {
    // Takes the link out of the list's vector, so the list never calls a destroyed link.
    if (FSender) FSender->UnRegisterChanges(this);
}

void TChangeLink::Change() {
    if (OnChange) OnChange(FSender);
}

// ---------------------------------------------------------------------------------------
// TCustomImageList

TCustomImageList::TCustomImageList(TComponent *owner) : TComponent(owner) {}

TCustomImageList::~TCustomImageList() {
    // Links may outlive the list; clearing their sender stops their destructors from calling
    // UnRegisterChanges on a freed list.
    for (TChangeLink *link : FLinks) link->SetSender(nullptr);
    FreeHandle();
}

void TCustomImageList::FreeHandle() {
    // Release gives up ownership without destroying the handle, which belongs to its sharer.
    if (FShareImages)
        (void)FHandle.Release();
    else
        FHandle.Reset();
}

void TCustomImageList::SetHandle(HIMAGELIST value) {
    FreeHandle();
    if (value) {
        int width = 0, height = 0;
        ImageList_GetIconSize(value, &width, &height);
        // Sizes are kept at 1 or more, so a later ImageList_Create never gets a zero size.
        FWidth = std::max(width, 1);
        FHeight = std::max(height, 1);
        FColorDepth = DepthOf(value);
        FHandle.Reset(value);
    }
    Change();
}

void TCustomImageList::SetDrawingStyle(TDrawingStyle value) {
    if (value == FDrawingStyle) return;
    FDrawingStyle = value;
    Change();
}

HIMAGELIST TCustomImageList::Handle() {
    if (!FHandle) {
        // For example, cd24Bit with Masked gives ILC_COLOR24 | ILC_MASK; the list starts with 0
        // images and grows by 4.
        const UINT flags = ColorFlags(FColorDepth) | (FMasked ? ILC_MASK : 0);
        FHandle.Reset(ImageList_Create(FWidth, FHeight, flags, 0, 4));
        if (!FHandle) throw EInvalidOperation(kCreateError);
    }
    return FHandle.Get();
}

void TCustomImageList::Recreate() {
    FreeHandle();
    Change();
}

void TCustomImageList::SetSize(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // The size is clamped before the comparison: SetSize(0, 16) on a 16 x 16 list becomes 1 x 16,
    // differs, and recreates the list.
    if (width == FWidth && height == FHeight) return;
    FWidth = width;
    FHeight = height;
    Recreate();
}

void TCustomImageList::SetColorDepth(TColorDepth value) {
    if (value == FColorDepth) return;
    FColorDepth = value;
    Recreate();
}

void TCustomImageList::SetMasked(bool value) {
    if (value == FMasked) return;
    FMasked = value;
    Recreate();
}

// Does not create the list: it is 0 before first use.
int32_t TCustomImageList::Count() { return HandleAllocated() ? ImageList_GetImageCount(FHandle.Get()) : 0; }

int32_t TCustomImageList::Add(TBitmap *image, TBitmap *mask) {
    // Handle() may create the list, and may throw, before anything is added.
    const int32_t index = ImageList_Add(Handle(), image ? image->Handle() : nullptr, mask ? mask->Handle() : nullptr);
    Change();
    return index;
}

void TCustomImageList::Clear() {
    // Index -1 removes every image.
    if (HandleAllocated()) ImageList_Remove(FHandle.Get(), -1);
    Change();
}

void TCustomImageList::Draw(TCanvas *canvas, int32_t x, int32_t y, int32_t index, bool enabled) {
    // Bounds come from Count, so a list without a handle draws nothing and creates no handle.
    if (index < 0 || index >= Count()) return;
    // The order follows TDrawingStyle, which indexes this table: dsFocus gives ILD_FOCUS, and so
    // on up to dsTransparent.
    static constexpr uint32_t kStyles[] = {ILD_FOCUS, ILD_SELECTED, ILD_NORMAL, ILD_TRANSPARENT};
    DoDraw(index, canvas, x, y, kStyles[static_cast<size_t>(FDrawingStyle)], enabled);
}

void TCustomImageList::DoDraw(int32_t index, TCanvas *canvas, int32_t x, int32_t y, uint32_t style, bool enabled) {
    IMAGELISTDRAWPARAMS params{};
    params.cbSize = sizeof(params);
    params.himl = Handle();
    params.i = index;
    params.hdcDst = canvas->Handle();
    params.x = x;
    params.y = y;
    // No background colour is painted; CLR_DEFAULT blends focus and selected styles with the
    // system highlight colour.
    params.rgbBk = CLR_NONE;
    params.rgbFg = CLR_DEFAULT;
    params.fStyle = style;
    params.fState = enabled ? ILS_NORMAL : ILS_SATURATE;
    ImageList_DrawIndirect(&params);
}

void TCustomImageList::Change() {
    const std::vector<TChangeLink *> links = FLinks; // a link may unregister itself
    for (TChangeLink *link : links) link->Change();
    if (OnChange) OnChange(this);
}

void TCustomImageList::RegisterChanges(TChangeLink *link) {
    // A null or already registered link is ignored, so each link is told once per change.
    if (!link || std::find(FLinks.begin(), FLinks.end(), link) != FLinks.end()) return;
    link->SetSender(this);
    FLinks.push_back(link);
}

void TCustomImageList::UnRegisterChanges(TChangeLink *link) {
    auto found = std::find(FLinks.begin(), FLinks.end(), link);
    if (found == FLinks.end()) return;
    FLinks.erase(found);
    link->SetSender(nullptr);
}

void TCustomImageList::ReadData(TStream *stream) {
    Microsoft::WRL::ComPtr<IStream> adapter(new TStreamAdapter(stream));
    // The read list sits in its own handle until it is adopted, and is destroyed if it is never
    // adopted.
    TImageListHandle list(ImageList_Read(adapter.Get()));
    if (!list) throw EReadError(kReadError);
    int width = 0, height = 0;
    ImageList_GetIconSize(list.Get(), &width, &height);
    FWidth = width;
    FHeight = height;
    FColorDepth = DepthOf(list.Get());
    // The old list is dropped only after a read succeeds, so a failed read leaves the images as
    // they were.
    FreeHandle();
    FHandle = std::move(list);
    Change();
}

void TCustomImageList::WriteData(TStream *stream) {
    Microsoft::WRL::ComPtr<IStream> adapter(new TStreamAdapter(stream));
    // Handle() creates an empty list first when there is none yet, so an unused list is written
    // too.
    if (!ImageList_Write(Handle(), adapter.Get())) throw EWriteError(kWriteError);
}
