/*
 * Tests TORBDib, a 32-bit top-down DIB section with its own DC, along with TORBBitmap, the
 * bitmap-bits helpers and the shared measuring canvas. Whenever a test reads pixels straight from
 * memory, it first flushes GDI through Fill, At or an explicit GdiFlush, so batched GDI drawing
 * has already landed. Fill and Near are the local helpers: Near allows a one-step rounding
 * difference between the platform's blend and TORBColors::AlphaBlend.
 */
#include "GraphicsTestSupport.h"
#include "ORB.Graphics.h"
#include "Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace test_graphics;

namespace {
void Fill(TORBDib &dib, TORBPixel32 p) {
    // Flushing first keeps a pending GDI write from landing on top of the fill afterwards.
    GdiFlush();
    std::fill(dib.Colors(), dib.Colors() + dib.ColorCount(), p);
}

bool Near(const TORBPixel32 &a, const TORBPixel32 &b, int tolerance = 1) {
    // The byte channels are promoted to int before subtracting, so a difference cannot wrap.
    return std::abs(a.B - b.B) <= tolerance && std::abs(a.G - b.G) <= tolerance && std::abs(a.R - b.R) <= tolerance &&
           std::abs(a.A - b.A) <= tolerance;
}
} // namespace

TEST(Dib, SizesHandlesAndEmptiness) {
    TORBDib empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Handle(), nullptr);
    EXPECT_EQ(empty.DC(), nullptr);

    TORBDib thin(0, 10); // a side below 1 makes nothing
    EXPECT_TRUE(thin.IsEmpty());
    EXPECT_EQ(thin.Width(), 0);

    // Only the rect's extent counts: 12 - 5 by 9 - 5 gives 7 x 4 = 28 pixels, and ClientRect
    // starts at 0.
    TORBDib dib(RECT{5, 5, 12, 9});
    ASSERT_FALSE(dib.IsEmpty());
    EXPECT_EQ(dib.Width(), 7);
    EXPECT_EQ(dib.Height(), 4);
    EXPECT_EQ(dib.ColorCount(), 28);
    EXPECT_NE(dib.Handle(), nullptr);
    EXPECT_EQ(GetCurrentObject(dib.DC(), OBJ_BITMAP), dib.Handle());
    EXPECT_EQ(dib.ClientRect().right, 7);
    DIBSECTION section{};
    ASSERT_EQ(GetObjectW(dib.Handle(), sizeof(section), &section), int(sizeof(section)));
    EXPECT_EQ(section.dsBmih.biBitCount, 32);
    EXPECT_EQ(static_cast<void *>(dib.Colors()), section.dsBm.bmBits);
    // Px takes B, G, R, A, so GetPixel reading red at 0,0 shows that memory starts with the top
    // row.
    dib.Colors()[0] = Px(0, 0, 255, 255); // the first pixel in memory is the top-left one
    EXPECT_EQ(GetPixel(dib.DC(), 0, 0), RGB(255, 0, 0));

    TORBDib sized(SIZE{3, 2});
    EXPECT_EQ(sized.ColorCount(), 6);
}

TEST(Dib, ResizeKeepsPixelsOnlyForTheSameSize) {
    TORBDib dib(4, 4);
    Fill(dib, Px(1, 2, 3, 4));
    const HBITMAP handle = dib.Handle();
    // Resizing to the same size keeps both the handle and the pixels, but a new size brings a
    // fresh, zeroed section.
    dib.Resize(4, 4);
    EXPECT_EQ(dib.Handle(), handle);
    EXPECT_EQ(At(dib, 3, 3), Px(1, 2, 3, 4));
    dib.ResizeFromRect(RECT{0, 0, 2, 3});
    EXPECT_EQ(dib.Width(), 2);
    EXPECT_EQ(dib.ColorCount(), 6);
    EXPECT_EQ(At(dib, 1, 2), Px(0, 0, 0, 0)); // a new DIB section starts zeroed
    dib.Resize(0, 5);
    EXPECT_TRUE(dib.IsEmpty());
    EXPECT_EQ(dib.Handle(), nullptr);
}

TEST(Dib, TooLargeRaisesWithTheSize) {
    try {
        // 1048576 squared pixels at 4 bytes each is 4 TB, and the message reports the requested
        // width and height.
        TORBDib dib(1 << 20, 1 << 20);
        FAIL() << "a 4 TB bitmap was made";
    } catch (const EInvalidGraphicOperation &e) {
        EXPECT_EQ(e.Message(), L"Unable to create bitmap layer (1048576x1048576)");
    }
}

TEST(Dib, AssignCopiesAndEqualsComparesBytes) {
    TORBDib a(3, 2), b;
    Fill(a, Px(10, 20, 30, 40));
    a.Colors()[5] = Px(9, 9, 9, 9);
    // Assign copies both the size and the pixels, and Equals compares bytes. A single changed
    // alpha breaks equality, and so does a 2 x 3 shape against 3 x 2, even though both hold 6
    // pixels.
    b.Assign(&a);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 2);
    EXPECT_TRUE(b.Equals(&a));
    EXPECT_TRUE(a.Equals(&a));
    b.Colors()[0].A = 41;
    EXPECT_FALSE(b.Equals(&a));
    TORBDib other(2, 3);
    EXPECT_FALSE(other.Equals(&a));
    TOwned<TFont> notADib = New<TFont>();
    EXPECT_FALSE(a.Equals(notADib.get()));

    // Both a null source and an empty DIB leave the target empty, and AssignBits rebuilds it from
    // a raw pixel pointer.
    b.Assign(nullptr);
    EXPECT_TRUE(b.IsEmpty());
    b.AssignBits(a.Colors(), 3, 2);
    EXPECT_TRUE(b.Equals(&a));
    TORBDib empty;
    b.Assign(&empty);
    EXPECT_TRUE(b.IsEmpty());
}

TEST(Dib, ResetMakeOpaqueTransparentAndDisabled) {
    TORBDib dib(2, 2);
    dib.GetCanvas()->Handle();
    SetWindowOrgEx(dib.DC(), 1, 1, nullptr); // a painter's origin does not narrow the reset
    Fill(dib, Px(5, 6, 7, 8));
    // Reset must clear all four pixels even with the window origin moved to 1,1, and it leaves
    // that origin in place.
    dib.Reset();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dib.Colors()[i], Px(0, 0, 0, 0));
    POINT origin{};
    GetWindowOrgEx(dib.DC(), &origin);
    EXPECT_EQ(origin.x, 1);

    dib.Colors()[0] = Px(255, 0, 255, 0);
    dib.Colors()[1] = Px(1, 2, 3, 0);
    // Pixels matching the key colour become fully zero, and every other pixel becomes opaque, even
    // one whose alpha was 0.
    dib.MakeTransparent(clFuchsia);
    EXPECT_EQ(dib.Colors()[0], Px(0, 0, 0, 0));
    EXPECT_EQ(dib.Colors()[1], Px(1, 2, 3, 255));
    dib.MakeOpaque();
    EXPECT_EQ(dib.Colors()[0].A, 255);
    Fill(dib, Px(255, 255, 255, 255));
    dib.MakeDisabled();
    // Disabled opaque white ends as grey 255 premultiplied by the halved alpha 128, giving 128 in
    // each byte.
    EXPECT_EQ(dib.Colors()[3], Px(128, 128, 128, 128));
}

TEST(Dib, GdiDrawingWritesAlphaZero) {
    // What the library relies on (and Wine does): GDI leaves alpha 0 in a 32-bit DIB.
    TORBDib dib(4, 4);
    // Alpha 200 is filled first so that the alpha 0 written by GDI can be seen.
    Fill(dib, Px(1, 1, 1, 200));
    TCanvas *canvas = dib.GetCanvas();
    canvas->Brush()->SetColor(MakeColor(0x102030));
    canvas->FillRect(RECT{0, 0, 2, 4});
    GdiFlush();
    // MakeColor(0x102030) is 0x00BBGGRR, so B is 0x10, G is 0x20 and R is 0x30.
    EXPECT_EQ(At(dib, 0, 0), Px(0x10, 0x20, 0x30, 0));
    EXPECT_EQ(At(dib, 3, 0), Px(1, 1, 1, 200)); // outside the fill: untouched
}

TEST(Dib, DrawBlendIsPremultipliedSourceOverWithinOne) {
    TORBDib target(4, 1), source(4, 1);
    Fill(target, Px(200, 100, 50, 255));
    source.Colors()[0] = Px(0, 0, 0, 0);         // transparent: target stays
    source.Colors()[1] = Px(0, 0, 255, 255);     // opaque red
    source.Colors()[2] = Px(0, 64, 0, 128);      // half-transparent green (premultiplied)
    source.Colors()[3] = Px(255, 255, 255, 255); // white
    source.DrawBlendAt(target.GetCanvas(), POINT{0, 0}, 128);
    GdiFlush();
    for (int x = 0; x < 4; ++x) {
        TORBPixel32 expected = Px(200, 100, 50, 255);
        // The expected value for each pixel is computed by the library's own blend at constant
        // alpha 128, so only rounding may differ.
        TORBColors::AlphaBlend(expected, source.Colors()[x], 128, true);
        EXPECT_TRUE(Near(target.Colors()[x], expected))
            << x << ": " << int(target.Colors()[x].B) << "," << int(target.Colors()[x].G) << ","
            << int(target.Colors()[x].R) << "," << int(target.Colors()[x].A);
    }
    // A PNG is written only when an assertion has failed, to show the result.
    if (HasFailure()) SavePng(target, L"Dib.DrawBlend");
}

TEST(Dib, DrawBlendPartStretchesTheSourceRect) {
    TORBDib target(4, 4), source(2, 1);
    source.Colors()[0] = Px(0, 0, 255, 255);
    source.Colors()[1] = Px(255, 0, 0, 255);
    // The source rect covers only the second, blue pixel. Stretched over 4 x 4, all 16 target
    // pixels must be blue, with no red from the first pixel.
    source.DrawBlendPart(target.GetCanvas(), RECT{0, 0, 4, 4}, RECT{1, 0, 2, 1});
    GdiFlush();
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(Near(target.Colors()[i], Px(255, 0, 0, 255))) << i;
    if (HasFailure()) SavePng(target, L"Dib.DrawBlendPart");
}

TEST(Dib, AssignGraphicByTransparencyKind) {
    // An opaque 24-bit bitmap: drawn, then made opaque.
    TOwned<TBitmap> opaque = New<TBitmap>();
    opaque->SetPixelFormat(pf24bit);
    opaque->SetSize(3, 2);
    opaque->Canvas()->Brush()->SetColor(MakeColor(0x0000C0));
    opaque->Canvas()->FillRect(RECT{0, 0, 3, 2});
    TORBDib dib;
    // The 24-bit fill MakeColor(0x0000C0) arrives as R 0xC0 with alpha raised to 255.
    dib.AssignGraphic(opaque.get());
    ASSERT_EQ(dib.Width(), 3);
    EXPECT_EQ(At(dib, 2, 1), Px(0, 0, 0xC0, 255));

    // A transparent one: its transparent colour (bottom-left pixel) becomes fully transparent.
    opaque->Canvas()->Brush()->SetColor(clLime);
    opaque->Canvas()->FillRect(RECT{0, 1, 1, 2});
    // With the lime pixel at 0,1 as the transparent colour, only that pixel clears, and the red
    // ones stay opaque.
    opaque->SetTransparent(true);
    dib.AssignGraphic(opaque.get());
    EXPECT_EQ(At(dib, 0, 1), Px(0, 0, 0, 0));
    EXPECT_EQ(At(dib, 2, 1), Px(0, 0, 0xC0, 255));

    // A premultiplied 32-bit one keeps its partial transparency.
    TOwned<TBitmap> alpha = New<TBitmap>();
    alpha->SetPixelFormat(pf32bit);
    alpha->SetSize(1, 1);
    *static_cast<TORBPixel32 *>(alpha->ScanLine(0)) = Px(0, 40, 0, 80);
    alpha->SetAlphaFormat(afPremultiplied); // the straight pixel is premultiplied
    TORBDib blended;
    blended.AssignGraphic(alpha.get());
    // Marking the bitmap premultiplied scales the stored G: 40 * 80 / 255 = 12.
    EXPECT_TRUE(Near(At(blended, 0, 0), Px(0, 40 * 80 / 255, 0, 80)));

    dib.AssignGraphic(nullptr);
    EXPECT_TRUE(dib.IsEmpty());
}

TEST(OrbBitmap, CreateExResetOpaqueAndColorTableDrop) {
    // The new 3 x 2 32-bit bitmap starts zeroed. MakeOpaque changes only alpha, so the 9,9,9
    // colour bytes survive, and Reset zeroes everything.
    TOwned<TORBBitmap> bitmap = TORBBitmap::CreateExFromRect(RECT{0, 0, 3, 2});
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap->GetClientRect().right, 3);
    auto *row = static_cast<TORBPixel32 *>(bitmap->ScanLine(1));
    EXPECT_EQ(row[2], Px(0, 0, 0, 0));
    row[1] = Px(9, 9, 9, 9);
    bitmap->MakeOpaque();
    EXPECT_EQ(static_cast<TORBPixel32 *>(bitmap->ScanLine(1))[1], Px(9, 9, 9, 255));
    EXPECT_EQ(static_cast<TORBPixel32 *>(bitmap->ScanLine(0))[0], Px(0, 0, 0, 255));
    bitmap->Reset();
    EXPECT_EQ(static_cast<TORBPixel32 *>(bitmap->ScanLine(1))[1], Px(0, 0, 0, 0));

    // A 24-bit file carrying an (optional) colour table: the library's bitmap drops it.
    TOwned<TBitmap> plain = New<TBitmap>();
    plain->SetPixelFormat(pf24bit);
    plain->SetSize(2, 2);
    TOwned<TMemoryStream> file = New<TMemoryStream>();
    plain->SaveToStream(file.get());
    std::vector<uint8_t> bytes(static_cast<uint8_t *>(file->Memory()),
                               static_cast<uint8_t *>(file->Memory()) + file->Size());
    // Insert a 2-entry table: biClrUsed = 2, offset + 8.
    bytes[14 + 32] = 2;
    bytes[10] = uint8_t(bytes[10] + 8);
    bytes.insert(bytes.begin() + 54, 8, 0x7F);
    TOwned<TMemoryStream> withTable = New<TMemoryStream>();
    withTable->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    withTable->SetPosition(0);
    TOwned<TBitmap> platformLoad = New<TBitmap>();
    platformLoad->LoadFromStream(withTable.get());
    EXPECT_EQ(platformLoad->InfoHeader().biClrUsed, 2u);
    withTable->SetPosition(0);
    TOwned<TORBBitmap> orbLoad = New<TORBBitmap>();
    orbLoad->LoadFromStream(withTable.get());
    // Loaded by the platform's bitmap the table count stays 2, while TORBBitmap reports 0 and
    // still reads the 2 x 2 image.
    EXPECT_EQ(orbLoad->InfoHeader().biClrUsed, 0u);
    EXPECT_EQ(orbLoad->Width(), 2);
}

TEST(OrbBitmap, BitsRoundTripAndColorSchema) {
    TOwned<TORBBitmap> bitmap = TORBBitmap::CreateEx(2, 2);
    TORBPixel32DynArray pixels;
    obGetBitmapBits(bitmap.get(), pixels);
    ASSERT_EQ(pixels.size(), 4u);
    pixels[1] = Px(0, 0, 255, 255); // top row, second pixel: red
    pixels[2] = Px(255, 0, 255, 255);
    int changes = 0;
    bitmap->SetOnChange([&](TObject *) { ++changes; });
    // Writing every pixel back fires OnChange only once.
    obSetBitmapBits(bitmap.get(), pixels);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(static_cast<TORBPixel32 *>(bitmap->ScanLine(0))[1], Px(0, 0, 255, 255));
    // Hue 85 at intensity 100 turns red into HSLtoRGB(85, 255, 127) = 0,254,0, and the fuchsia key
    // pixel is skipped.
    bitmap->ApplyColorSchema(TORBColorSchema{85, 100});
    obGetBitmapBits(bitmap.get(), pixels);
    EXPECT_EQ(pixels[1], Px(0, 254, 0, 255));
    EXPECT_EQ(pixels[2], Px(255, 0, 255, 255)); // key colour untouched

    BITMAPINFOHEADER header;
    // For 5 x 3, biSize is sizeof(BITMAPINFOHEADER) = 40. The negative height marks a top-down
    // layout, and 5 * 3 * 4 bytes gives the 60-byte image size.
    obInitBitmapInfoHeader(header, 5, 3);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biHeight, -3);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biSizeImage, 60u);
}

TEST(MeasureCanvas, SharedAndMeasures) {
    TORBMeasureCanvas *canvas = obMeasureCanvas();
    // Every call returns the same shared canvas, which is locked before it measures text.
    EXPECT_EQ(canvas, obMeasureCanvas());
    TCanvasLock locked(canvas);
    EXPECT_GT(canvas->TextWidth(L"Hello"), canvas->TextWidth(L"H"));
    EXPECT_GT(canvas->TextHeight(L"Qq"), 0);
}
