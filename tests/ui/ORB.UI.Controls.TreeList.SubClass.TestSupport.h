// ORB.UI.Controls.TreeList.SubClass.TestSupport.h — the tree list control with its real sub-class
// and view infos in a shown window, on the program's own skins, for the tests of sorting,
// editing and dragging.
#pragma once

#include "ORB.UI.Controls.TreeList.SubClass.h"
#include "ORB.UI.Controls.TreeList.h"
#include "ORB.UI.Controls.TreeList.ViewInfos.h"

#include "TestDefaultSkins.h"
#include "platform/ControlTestSupport.h"

#include "Forms.h"
#include "MessageLoop.h"

#include <string>
#include <vector>

struct TRealTreeList {
    test_skin::TDefaultRootSkins Skins; // the program's own skins, light and dark
    TOwned<TForm> Form;
    TORBTreeList *Control = nullptr;

    explicit TRealTreeList(int32_t width = 420, int32_t height = 320) {
        Form = test_controls::MakeForm(width + 40, height + 40);
        Control = NewComponent<TORBTreeList>(Form.get());
        Control->SetBounds(10, 10, width, height);
        Control->SetParent(Form.get());
        Form->Show();
        Sub()->OptionsView()->Nodes()->SetHeight(20);
        ProcessMessagesUntil([] { return false; }, 30);
    }

    TORBTreeListSubClass *Sub() const { return Control->TreeListSubClass(); }
    TORBTreeListNode *Root() const { return Sub()->GetRootNode(); }
    TORBTreeListContentViewInfo *Content() const {
        return static_cast<TORBTreeListViewInfo *>(Sub()->ViewInfo())->Content();
    }
    TORBTreeListColumn *AddColumn(const std::wstring &caption, int32_t width,
                                  TORBTreeListCompareMode mode = TORBTreeListCompareMode::tlcmSmart) {
        TORBTreeListColumn *column = Sub()->Columns()->Add();
        column->SetCaption(caption);
        column->SetWidth(width);
        column->SetCompareMode(mode);
        return column;
    }
    TORBTreeListNode *Add(std::initializer_list<std::wstring> values) { return Root()->AddChild(values); }
    // The values at valueIndex of the root's children (or of parent's), joined by ",".
    std::wstring Order(int32_t valueIndex = 0, TORBTreeListNode *parent = nullptr) const {
        TORBTreeListNodeList *children = (parent ? parent : Root())->ChildrenList();
        std::wstring text;
        for (int32_t i = 0; children && i < children->Count(); ++i)
            text += (i ? L"," : L"") + children->Items(i)->Values(valueIndex);
        return text;
    }
    void Refresh() {
        Sub()->Changed(cccnLayout | cccnStruct | cccnViewport | cccnRedraw);
        ProcessMessagesUntil([] { return false; }, 20);
    }
    // The row of object in control coordinates.
    RECT RowRect(TObject *object) const {
        TORBCompoundControlBaseContentCell *cell = nullptr;
        RECT r{};
        if (Sub()->ContentCells()->Find(object, cell)) cell->CalculateBounds(r);
        return r;
    }
};
