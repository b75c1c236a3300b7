// The align engine on real windows: aligned groups in their order, margins, constraints,
// nested panels and anchors on resize. Each windowed child's window must stand where its
// object says.
#include "ControlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace test_controls;

namespace {
// One row of a case; the loop in the first test turns each field into a setter call on a fresh
// child. Margins count only when WithMargins is set. The cases rely on a MaxHeight or MinWidth of
// 0 setting no limit, since children with 0 keep their full aligned size.
struct TAlignChild {
    TAlign Align;
    RECT Start; // bounds before aligning (width/height matter for edge-aligned controls)
    bool Graphic = false;
    bool Visible = true;
    bool WithMargins = false;
    RECT Margins{3, 3, 3, 3};
    int MaxHeight = 0;
    int MinWidth = 0;
};

// Where a window stands in its parent's client area.
RECT WindowBoundsInParent(TWinControl *control) {
    // GetWindowRect gives screen coordinates. MapWindowPoints converts both corners, with the RECT
    // read as two POINTs, into the parent's client coordinates, so they compare directly with
    // BoundsRect.
    RECT r;
    GetWindowRect(control->Handle(), &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control->Handle()), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Rectangles go through this text form because RECT has no operator==, and a failing EXPECT_EQ
// then prints readable corners.
std::wstring Text(const RECT &r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
           std::to_wstring(r.bottom);
}
} // namespace

// The host's client area is 400 x 300. In "all groups" the order is tops, bottoms, lefts, rights,
// then client. The 30 and 20 tall tops fill rows 0..50 and the 40 tall bottom fills 260..300.
// Between them the 50 wide left takes 0..50 and the 60 wide right takes 340..400. The client gets
// what remains, 50,50,340,260.
TEST(AlignEngine, PlacesEachGroupFromTheEdgeInwardInCreationOrder) {
    struct Case {
        const char *Name;
        std::vector<TAlignChild> Children;
        std::vector<RECT> Expected; // per child; hidden children keep their start bounds
    };
    // Start bounds for client-aligned children, whose start size never shows in the expected
    // result.
    const RECT kDefault{0, 0, 50, 30};
    // In "margins" the top child sits 5,6 in and is 30 tall, reaching 393,36, and it uses the band
    // down to 36 + 8 = 44. The graphic left child then starts at 1,46, is 40 wide, stops 4 above
    // the bottom and uses the column to 41 + 3 = 44, so the client starts at 44,44. In
    // "constraints" the 80 tall bottom is cut to 50 and the 10 wide left grows to 30.
    const std::vector<Case> cases = {
        {"all groups",
         {{TAlign::alTop, {0, 0, 10, 30}},
          {TAlign::alClient, kDefault},
          {TAlign::alTop, {0, 0, 10, 20}},
          {TAlign::alBottom, {0, 0, 10, 40}},
          {TAlign::alLeft, {0, 0, 50, 10}},
          {TAlign::alRight, {0, 0, 60, 10}, true}},
         {{0, 0, 400, 30},
          {50, 50, 340, 260},
          {0, 30, 400, 50},
          {0, 260, 400, 300},
          {0, 50, 50, 260},
          {340, 50, 400, 260}}},
        {"creation order, not position, decides",
         {{TAlign::alBottom, {0, 0, 10, 10}},
          {TAlign::alBottom, {0, 290, 10, 300}},
          {TAlign::alRight, {0, 0, 20, 10}},
          {TAlign::alRight, {380, 0, 400, 10}}},
         {{0, 290, 400, 300}, {0, 280, 400, 290}, {380, 0, 400, 280}, {360, 0, 380, 280}}},
        {"margins",
         {{TAlign::alTop, {0, 0, 10, 30}, false, true, true, {5, 6, 7, 8}},
          {TAlign::alLeft, {0, 0, 40, 10}, true, true, true, {1, 2, 3, 4}},
          {TAlign::alClient, kDefault}},
         {{5, 6, 393, 36}, {1, 46, 41, 296}, {44, 44, 400, 300}}},
        {"hidden controls take no room",
         {{TAlign::alTop, {0, 0, 10, 30}, false, false}, {TAlign::alTop, {0, 0, 10, 25}}, {TAlign::alClient, kDefault}},
         {{0, 0, 10, 30}, {0, 0, 400, 25}, {0, 25, 400, 300}}},
        {"constraints",
         {{TAlign::alBottom, {0, 0, 10, 80}, false, true, false, {3, 3, 3, 3}, 50},
          {TAlign::alLeft, {0, 0, 10, 10}, false, true, false, {3, 3, 3, 3}, 0, 30},
          {TAlign::alClient, kDefault}},
         {{0, 250, 400, 300}, {0, 0, 30, 250}, {30, 0, 400, 250}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh form per case, so no child from an earlier case takes room. WindowBoundsInParent
        // measures against the host, so window positions match the host-relative BoundsRect.
        auto form = MakeForm(500, 400);
        auto *host = MakeChild<TColorPanel>(form.get(), {10, 10, 410, 310});
        form->Show();
        std::vector<TControl *> children;
        for (const TAlignChild &wanted : c.Children) {
            // Children are owned by the form but parented to the host; graphic children have no
            // window of their own.
            TControl *child = wanted.Graphic ? static_cast<TControl *>(NewComponent<TProbeGraphic>(form.get()))
                                             : static_cast<TControl *>(NewComponent<TColorPanel>(form.get()));
            child->SetBoundsRect(wanted.Start);
            child->SetVisible(wanted.Visible);
            child->SetAlignWithMargins(wanted.WithMargins);
            child->Margins()->SetMargins(wanted.Margins.left, wanted.Margins.top, wanted.Margins.right,
                                         wanted.Margins.bottom);
            child->Constraints()->SetMaxHeight(wanted.MaxHeight);
            child->Constraints()->SetMinWidth(wanted.MinWidth);
            // The parent is set last, so each child joins the host already carrying its align,
            // margins and constraints, in the order of the case list.
            child->SetAlign(wanted.Align);
            child->SetParent(host);
            children.push_back(child);
        }
        for (size_t i = 0; i < children.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Text(children[i]->BoundsRect()), Text(c.Expected[i]));
            // Only visible windowed children have a window position to check; graphic children
            // fail the cast and hidden ones are skipped.
            if (auto *win = dynamic_cast<TWinControl *>(children[i]); win && win->Visible()) {
                EXPECT_EQ(Text(WindowBoundsInParent(win)), Text(c.Expected[i]));
            }
        }
    }
}

TEST(AlignEngine, NestedPanelsFollowTheirParentsResize) {
    auto form = MakeForm(500, 400);
    form->Show();
    auto *outer = MakeChild<TColorPanel>(form.get(), {0, 0, 300, 200});
    auto *header = MakeChild<TColorPanel>(outer, {0, 0, 10, 40});
    header->SetAlign(TAlign::alTop);
    auto *body = MakeChild<TColorPanel>(outer, {0, 0, 10, 10});
    body->SetAlign(TAlign::alClient);
    auto *side = MakeChild<TColorPanel>(body, {0, 0, 70, 10});
    side->SetAlign(TAlign::alRight);
    auto *content = MakeChild<TProbeGraphic>(body, {0, 0, 10, 10});
    content->SetAlign(TAlign::alClient);
    content->SetAlignWithMargins(true);

    // The header takes 40 rows of the 300 x 200 outer panel and the body gets the other 160. Side
    // is 70 wide at the body's right. Content gets the remaining 230 x 160, less the default 3
    // pixel margins: 3,3,227,157.
    EXPECT_EQ(Text(body->BoundsRect()), L"0,40,300,200");
    EXPECT_EQ(Text(side->BoundsRect()), L"230,0,300,160");
    EXPECT_EQ(Text(content->BoundsRect()), L"3,3,227,157");

    outer->SetBounds(0, 0, 420, 260); // the grandchildren follow through the nested realign
    EXPECT_EQ(Text(header->BoundsRect()), L"0,0,420,40");
    EXPECT_EQ(Text(body->BoundsRect()), L"0,40,420,260");
    EXPECT_EQ(Text(side->BoundsRect()), L"350,0,420,220");
    EXPECT_EQ(Text(WindowBoundsInParent(side)), L"350,0,420,220");
    // After the 420 x 260 resize the body is 420 x 220, so side starts at 420 - 70 = 350 and
    // content ends at 350 - 3 = 347 and 220 - 3 = 217.
    EXPECT_EQ(Text(content->BoundsRect()), L"3,3,347,217");

    header->SetHeight(60); // a taller header pushes the body down
    EXPECT_EQ(Text(body->BoundsRect()), L"0,60,420,260");
    EXPECT_EQ(Text(content->BoundsRect()), L"3,3,347,197");
}

TEST(AlignEngine, DisabledAlignmentRealignsOnceAtTheEnd) {
    auto form = MakeForm();
    auto *host = MakeChild<TColorPanel>(form.get(), {0, 0, 200, 100});
    int resizes = 0;
    auto *top = MakeChild<TColorPanel>(host, {0, 0, 10, 20});
    auto *client = MakeChild<TColorPanel>(host, {0, 0, 10, 10});
    client->SetOnResize([&](TObject *) { ++resizes; });
    // Between DisableAlign and EnableAlign the align changes place nothing. The single realign at
    // EnableAlign puts top at 0..20 and client below it, so client's OnResize fires once.
    host->DisableAlign();
    top->SetAlign(TAlign::alTop);
    client->SetAlign(TAlign::alClient);
    EXPECT_EQ(Text(client->BoundsRect()), L"0,0,10,10") << "nothing moves while alignment is disabled";
    host->EnableAlign();
    EXPECT_EQ(Text(client->BoundsRect()), L"0,20,200,100");
    EXPECT_EQ(resizes, 1);
    EXPECT_EQ(client->ExplicitWidth(), 10) << "the align engine leaves the explicit bounds alone";
}

TEST(AlignEngine, AnchorsFollowTheParentsResize) {
    using enum TAnchorKind;
    struct Case {
        TAnchors Anchors;
        RECT Expected; // after the parent grows from 400 x 300 to 500 x 350
    };
    // The parent grows by 100 x 50. Right and bottom anchors move the child by that amount, and
    // opposing anchors stretch it by it. With no anchors the centre 60,35 scales to 75 and about
    // 40.8, giving left 25 and top 16 for the 100 x 50 child.
    const Case cases[] = {
        {{akLeft, akTop}, {10, 10, 110, 60}},
        {{akRight, akBottom}, {110, 60, 210, 110}},
        {{akLeft, akTop, akRight, akBottom}, {10, 10, 210, 110}},
        {{akLeft, akRight, akTop}, {10, 10, 210, 60}},
        {{}, {25, 16, 125, 66}}, // the centre keeps its proportional place
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Text(c.Expected));
        auto form = MakeForm(600, 500);
        form->Show();
        auto *host = MakeChild<TColorPanel>(form.get(), {0, 0, 400, 300});
        auto *child = MakeChild<TColorPanel>(host, {10, 10, 110, 60});
        child->SetAnchors(c.Anchors);
        host->SetBounds(0, 0, 500, 350);
        EXPECT_EQ(Text(child->BoundsRect()), Text(c.Expected));
        EXPECT_EQ(Text(WindowBoundsInParent(child)), Text(c.Expected));
        // Shrinking back must restore the start bounds exactly, so the anchors keep their offsets
        // without drift.
        host->SetBounds(0, 0, 400, 300); // and back again
        EXPECT_EQ(Text(child->BoundsRect()), L"10,10,110,60");
    }
}

TEST(AlignEngine, AutoSizeFitsTheChildren) {
    auto form = MakeForm();
    auto *host = MakeChild<TColorPanel>(form.get(), {0, 0, 300, 300});
    MakeChild<TColorPanel>(host, {10, 10, 60, 40});
    MakeChild<TProbeGraphic>(host, {20, 50, 120, 90});
    // AutoSize sizes the host to the children's furthest right and bottom edges, 120 and 90,
    // counting the graphic child too. The 10,10 and 20,50 offsets from the origin stay inside that
    // size.
    host->SetAutoSize(true);
    EXPECT_EQ(host->Width(), 120);
    EXPECT_EQ(host->Height(), 90);
}
