/*
 * Tests the XML object model through its public calls: attribute lists, nodes held in a tree owned
 * by their parents, and the document that loads from and saves to a memory stream. Helpers turn
 * byte strings into streams and back (LoadText, SaveText) and build a fixed sample tree
 * (BuildSample), so tests can compare whole trees with Equals instead of walking them. Loading
 * replaces a document's children but keeps its own attributes, and saving goes through
 * TORBXMLDocumentSettings with the text format. Most tests are case tables run in a loop, and each
 * prints its input on failure so the failing row can be found.
 */
#include "ORB.FileFormats.XML.h"

#include "ORB.FileFormats.XML.Types.h"
#include "TestSupport.h"
#include "ORB.Utils.Strings.Encodings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Loads text into a new document. multipleRoots must be set before LoadFromStream because several
// roots are refused while reading, as LoadsSeveralRootsOnlyWhenAllowed shows. Load errors reach
// the caller.
TOwned<TORBXMLDocument> LoadText(const std::string &text, bool multipleRoots = false) {
    TMemoryStream stream;
    SetStreamContent(stream, text);
    auto document = New<TORBXMLDocument>();
    document->SetAllowMultipleRoots(multipleRoots);
    document->LoadFromStream(&stream);
    return document;
}

// Saves in the text format and copies the stream's bytes into a std::string. The result is the raw
// encoded output, starting with the declaration, so it can go straight back into LoadText for
// round trips.
std::string SaveText(TORBXMLDocument &document, bool indent = false, bool newLineOnAttributes = false) {
    TMemoryStream stream;
    TORBXMLDocumentSettings settings;
    settings.Format = kXMLFormatText;
    settings.Indent = indent;
    settings.NewLineOnAttributes = newLineOnAttributes;
    document.SaveToStream(&stream, settings);
    return {static_cast<const char *>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

// "name=value;..." of a node's attributes, in order.
std::wstring AttributeList(const TORBXMLNode *node) {
    // Every pair ends with ';', so an empty list gives an empty string and an empty value still
    // shows, e.g. e=; for attribute e with no value.
    std::wstring result;
    for (int32_t i = 0; i < node->Attributes()->Count(); ++i)
        result += node->Attributes()->Items(i)->Name + L'=' + node->Attributes()->Items(i)->Value + L';';
    return result;
}

// A small tree: root(id=7) { a = "x" { deep }, b(k=v) }.
void BuildSample(TORBXMLNode &holder) {
    // Tests rely on these positions: holder's GetSubNode(0) is root, root's GetSubNode(0) is a,
    // and root's Attributes()->Items(0) is id.
    TORBXMLNode *root = holder.Add(L"root");
    root->Attributes()->Add(L"id", L"7");
    TORBXMLNode *a = root->Add(L"a");
    a->SetNodeValue(L"x");
    a->Add(L"deep");
    root->Add(L"b")->Attributes()->Add(L"k", L"v");
}

} // namespace

// Only ASCII letters fold. '[' and '{', and '@' and '`', differ by the same 0x20 bit as 'A' and
// 'a' but are not letters, so they must not match. The \xE9/\xC9 pair differs only outside ASCII
// and must not match either, and a prefix such as ab does not match abc.
TEST(TORBXMLAttributes, FindsNamesWithAsciiCaseFolding) {
    struct Case {
        const wchar_t *stored;
        const wchar_t *asked;
        bool found;
    };
    const Case cases[] = {
        {L"Name", L"NAME", true},  {L"name", L"namE", true},   {L"a-b_1", L"A-B_1", true},
        {L"\xE9", L"\xC9", false}, {L"[", L"{", false},        {L"@", L"`", false},
        {L"ab", L"abc", false},    {L"p:Key", L"P:KEY", true}, {L"", L"", true},
    };
    for (const Case &c : cases) {
        TORBXMLAttributes attributes;
        // The first attribute, other, never matches, so a hit must come back as the stored item at
        // index 1 and not the first item.
        attributes.Add(L"other", L"0");
        attributes.Add(c.stored, L"1");
        TORBXMLAttribute *found = nullptr;
        EXPECT_EQ(attributes.Find(c.asked, found), c.found) << WideToUtf8(c.stored) << " / " << WideToUtf8(c.asked);
        // On a miss the out pointer is expected to come back as nullptr, and GetValue gives an
        // empty string.
        EXPECT_EQ(found, c.found ? attributes.Items(1) : nullptr);
        EXPECT_EQ(attributes.GetValue(c.asked), c.found ? L"1" : L"");
    }
}

// Add() with no arguments appends a blank attribute that is filled in afterwards. Lookups scan in
// order and return the first match, so asking for 'K' finds the lower-case 'k' at index 0 and its
// value first.
TEST(TORBXMLAttributes, KeepsOrderAndDuplicatesAndAnswersTheFirst) {
    TORBXMLAttributes attributes;
    attributes.Add(L"k", L"first");
    TORBXMLAttribute *blank = attributes.Add();
    blank->Name = L"K";
    blank->Value = L"second";
    // value starts non-empty to show that a failed TryGetValue clears it instead of leaving it as
    // it was.
    std::wstring value = L"stale";
    EXPECT_TRUE(attributes.TryGetValue(L"K", value));
    EXPECT_EQ(value, L"first");
    EXPECT_FALSE(attributes.TryGetValue(L"missing", value));
    EXPECT_EQ(value, L"");
    // Items checks bounds: -1 and Count() (here 2) both give nullptr.
    EXPECT_EQ(attributes.Items(-1), nullptr);
    EXPECT_EQ(attributes.Items(2), nullptr);
    EXPECT_EQ(attributes.Items(1)->Value, L"second");

    // copy already holds an entry, so a count of 2 after Assign shows that Assign replaces and
    // does not append. Different item pointers show the copied items are new objects.
    TORBXMLAttributes copy;
    copy.Add(L"gone", L"x");
    copy.Assign(&attributes);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_NE(copy.Items(0), attributes.Items(0));
    EXPECT_EQ(copy.Items(1)->Name, L"K");
    EXPECT_EQ(copy.Items(1)->Value, L"second");
}

// Equality ignores the order of attributes and the ASCII case of names, but compares values
// exactly, so a trailing space or another letter case makes them unequal. Lists of different sizes
// are unequal, and two empty lists are equal.
TEST(TORBXMLAttributes, ComparesByNameAndExactValue) {
    struct Case {
        std::vector<std::pair<std::wstring, std::wstring>> left, right;
        bool equal;
    };
    const Case cases[] = {
        {{{L"a", L"1"}, {L"b", L"2"}}, {{L"b", L"2"}, {L"a", L"1"}}, true},
        {{{L"a", L"1"}}, {{L"A", L"1"}}, true},
        {{{L"a", L"1"}}, {{L"a", L"1 "}}, false},
        {{{L"a", L"x"}}, {{L"a", L"X"}}, false},
        {{{L"a", L"1"}}, {{L"a", L"1"}, {L"b", L"2"}}, false},
        {{}, {}, true},
    };
    for (const Case &c : cases) {
        TORBXMLAttributes left, right;
        for (const auto &[name, value] : c.left) left.Add(name, value);
        for (const auto &[name, value] : c.right) right.Add(name, value);
        EXPECT_EQ(left.Equals(&right), c.equal);
    }
    // Equals also accepts a node; a node is not equal to an attribute list.
    TORBXMLAttributes attributes;
    TORBXMLNode node(nullptr);
    EXPECT_FALSE(attributes.Equals(&node));
}

// A new document has no child list at all (SubNodes() is nullptr), and indices out of range give
// nullptr. Add on a document creates a plain TORBXMLNode, not a document, whose Parent is the
// document. FindNode and TryFindNode fold ASCII case and return the first match, so ITEM finds
// Item before item. TryFindNode resets its out pointer to nullptr on a miss.
TEST(TORBXMLNode, AddsChildrenOfTheBaseClassAndFindsThem) {
    TORBXMLDocument document;
    EXPECT_EQ(document.SubNodes(), nullptr);
    EXPECT_EQ(document.GetCount(), 0);
    EXPECT_EQ(document.GetSubNode(0), nullptr);
    TORBXMLNode *root = document.Add(L"Root");
    EXPECT_EQ(typeid(*root), typeid(TORBXMLNode));
    EXPECT_EQ(root->Parent(), &document);
    EXPECT_EQ(root->NodeName(), L"Root");
    TORBXMLNode *first = root->Add(L"Item");
    TORBXMLNode *second = root->Add(L"item");
    EXPECT_EQ(root->GetCount(), 2);
    EXPECT_EQ(root->GetSubNode(1), second);
    EXPECT_EQ(root->GetSubNode(2), nullptr);
    EXPECT_EQ(root->GetSubNode(-1), nullptr);
    EXPECT_EQ(root->FindNode(L"ITEM"), first);
    TORBXMLNode *found = second;
    EXPECT_FALSE(root->TryFindNode(L"items", found));
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(document.TryFindNode(L"rOOT", found));
    EXPECT_EQ(found, root);
}

// FindNodeByPath walks one case-folded name per level, starting from the node it is called on. An
// empty path fails even with create set. Without create, a miss gives false and nullptr and adds
// nothing. With create, the missing levels are added as a chain, so Files gets a child File and
// setup goes from 1 to 2 children.
TEST(TORBXMLNode, FindsAndCreatesNodesByPath) {
    TORBXMLNode holder(nullptr);
    TORBXMLNode *setup = holder.Add(L"Setup");
    TORBXMLNode *languages = setup->Add(L"Languages");
    TORBXMLNode *node = setup;

    EXPECT_FALSE(holder.FindNodeByPath({}, node, true));
    EXPECT_EQ(node, nullptr);
    EXPECT_TRUE(holder.FindNodeByPath({L"SETUP", L"languages"}, node, false));
    EXPECT_EQ(node, languages);
    EXPECT_FALSE(holder.FindNodeByPath({L"Setup", L"Files", L"File"}, node, false));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(setup->GetCount(), 1);

    EXPECT_FALSE(setup->FindNodeByPath({L"Files", L"File"}, node, false));
    EXPECT_EQ(node, nullptr);
    ASSERT_TRUE(setup->FindNodeByPath({L"Files", L"File"}, node, true));
    EXPECT_EQ(node->NodeName(), L"File");
    EXPECT_EQ(node->Parent()->NodeName(), L"Files");
    EXPECT_EQ(node->Parent()->Parent(), setup);
    EXPECT_EQ(setup->GetCount(), 2);
}

// IsChild answers true at any depth below the node, but false for the node itself, its ancestors,
// unrelated nodes and nullptr. unlisted has child as its Parent but is not counted, so what
// matters is being in the child list, not the Parent() link.
TEST(TORBXMLNode, TellsDescendants) {
    TORBXMLNode holder(nullptr);
    TORBXMLNode *child = holder.Add(L"c");
    TORBXMLNode *grandchild = child->Add(L"g");
    TORBXMLNode other(nullptr);
    TORBXMLNode unlisted(child); // has a parent but is not in its list
    EXPECT_TRUE(holder.IsChild(child));
    EXPECT_TRUE(holder.IsChild(grandchild));
    EXPECT_FALSE(holder.IsChild(&holder));
    EXPECT_FALSE(child->IsChild(&holder));
    EXPECT_FALSE(holder.IsChild(&other));
    EXPECT_FALSE(child->IsChild(&unlisted));
    EXPECT_FALSE(holder.IsChild(nullptr));
}

// SetParent ignores a move that would put a node under itself or under one of its descendants, and
// leaves both lists as they were. An allowed move takes the whole subtree along, so a2 stays under
// a1.
TEST(TORBXMLNode, MovesBetweenParentsUnlessThatWouldMakeACycle) {
    TORBXMLNode holder(nullptr);
    TORBXMLNode *a = holder.Add(L"a");
    TORBXMLNode *b = holder.Add(L"b");
    TORBXMLNode *a1 = a->Add(L"a1");
    TORBXMLNode *a2 = a1->Add(L"a2");

    a->SetParent(a2); // a descendant: ignored
    a->SetParent(a);  // itself: ignored
    // Setting the current parent again keeps a at index 0 and does not add it twice.
    a->SetParent(&holder);
    EXPECT_EQ(a->Parent(), &holder);
    EXPECT_EQ(holder.GetCount(), 2);
    EXPECT_EQ(holder.GetSubNode(0), a);
    EXPECT_EQ(a2->Parent(), a1);

    a1->SetParent(b);
    EXPECT_EQ(a->GetCount(), 0);
    EXPECT_NE(a->SubNodes(), nullptr); // the emptied list stays
    EXPECT_EQ(b->GetSubNode(0), a1);
    EXPECT_EQ(a1->Parent(), b);
    EXPECT_EQ(a2->Parent(), a1);

    // SetParent(nullptr) removes b from holder's list, which leaves holder with only a.
    b->SetParent(nullptr);
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(b->Parent(), nullptr);
    FreeObject(b); // detached: it is the caller's now

    // Freeing a child takes it out of its parent's list.
    TORBXMLNode *c = holder.Add(L"c");
    EXPECT_EQ(holder.GetCount(), 2);
    FreeObject(c);
    EXPECT_EQ(holder.GetCount(), 1);
    EXPECT_EQ(holder.GetSubNode(0), a);
}

// Assign copies the name, value, attributes and whole subtree into new nodes and replaces the
// target's own attributes and children, but the target stays where it was under its parent. Clear
// removes only the children and drops the list, and keeps the name and attributes.
TEST(TORBXMLNode, AssignsDeepCopiesAndClearsOnlyChildren) {
    TORBXMLNode source(nullptr);
    BuildSample(source);
    source.SetNodeName(L"holder");
    TORBXMLNode parent(nullptr);
    TORBXMLNode *target = parent.Add(L"old");
    target->Attributes()->Add(L"stale", L"1");
    target->Add(L"stale");
    // target already has a stale attribute and child, so passing Equals shows that Assign removed
    // them and did not merge.
    target->Assign(&source);
    EXPECT_TRUE(target->Equals(&source));
    EXPECT_EQ(target->Parent(), &parent);
    EXPECT_NE(target->GetSubNode(0), source.GetSubNode(0));
    EXPECT_EQ(target->GetSubNode(0)->GetSubNode(0)->Parent(), target->GetSubNode(0));

    // A node can take a copy of its own descendant.
    TORBXMLNode *inner = target->GetSubNode(0)->GetSubNode(0); // a = "x" { deep }
    // inner sits among target's own children, which Assign replaces, yet the result holds inner's
    // name, value and child deep.
    target->Assign(inner);
    EXPECT_EQ(target->NodeName(), L"a");
    EXPECT_EQ(target->NodeValue(), L"x");
    ASSERT_EQ(target->GetCount(), 1);
    EXPECT_EQ(target->GetSubNode(0)->NodeName(), L"deep");
    // Assigning a node to itself leaves it unchanged, with its one child.
    target->Assign(target);
    EXPECT_EQ(target->GetCount(), 1);

    target->Attributes()->Add(L"kept", L"1");
    target->Clear();
    EXPECT_EQ(target->GetCount(), 0);
    EXPECT_EQ(target->SubNodes(), nullptr);
    EXPECT_EQ(target->NodeName(), L"a");
    EXPECT_EQ(target->Attributes()->GetValue(L"kept"), L"1");
}

// Each case starts from a fresh BuildSample tree that equals the reference, changes one thing, and
// checks that Equals fails in both directions. Names are compared with their case here, unlike in
// lookups. A document and a plain node holding the same tree are unequal, and nothing equals
// nullptr.
TEST(TORBXMLNode, EqualsComparesClassNamesValuesAttributesAndChildren) {
    struct Case {
        const char *change;
        std::function<void(TORBXMLNode &)> apply;
    };
    const Case cases[] = {
        {"value", [](TORBXMLNode &n) { n.GetSubNode(0)->GetSubNode(0)->SetNodeValue(L"X"); }},
        {"name case", [](TORBXMLNode &n) { n.GetSubNode(0)->SetNodeName(L"Root"); }},
        {"attribute value", [](TORBXMLNode &n) { n.GetSubNode(0)->Attributes()->Items(0)->Value = L"8"; }},
        {"extra attribute", [](TORBXMLNode &n) { n.GetSubNode(0)->Attributes()->Add(L"z", L""); }},
        {"extra child", [](TORBXMLNode &n) { n.GetSubNode(0)->Add(L"c"); }},
        {"child order",
         [](TORBXMLNode &n) {
             // Detaching a and attaching it again appends it after b, so the same children in
             // another order must be unequal.
             TORBXMLNode *first = n.GetSubNode(0)->GetSubNode(0);
             first->SetParent(nullptr);
             first->SetParent(n.GetSubNode(0));
         }},
    };
    TORBXMLNode reference(nullptr);
    BuildSample(reference);
    for (const Case &c : cases) {
        TORBXMLNode changed(nullptr);
        BuildSample(changed);
        EXPECT_TRUE(changed.Equals(&reference)) << c.change;
        c.apply(changed);
        EXPECT_FALSE(changed.Equals(&reference)) << c.change;
        EXPECT_FALSE(reference.Equals(&changed)) << c.change;
    }
    TORBXMLDocument document;
    BuildSample(document);
    EXPECT_FALSE(document.Equals(&reference));
    EXPECT_FALSE(reference.Equals(&document));
    EXPECT_FALSE(reference.Equals(nullptr));
}

// A document refuses a second root with EORBXMLDocument and the message checked here, and the
// refused node is not kept. SetAllowMultipleRoots lifts the limit for later Adds. The limit
// applies only to the document's direct children.
TEST(TORBXMLDocument, HoldsOneRootUnlessAllowedMore) {
    TORBXMLDocument document;
    document.Add(L"a");
    try {
        document.Add(L"b");
        FAIL() << "a second root was accepted";
    } catch (const EORBXMLDocument &e) { EXPECT_EQ(e.Message(), L"Only one Root available"); }
    EXPECT_EQ(document.GetCount(), 1);
    document.SetAllowMultipleRoots(true);
    document.Add(L"b");
    EXPECT_EQ(document.GetCount(), 2);
    // Below the document, any number of children.
    document.GetSubNode(0)->Add(L"x");
    document.GetSubNode(0)->Add(L"y");
    EXPECT_EQ(document.GetSubNode(0)->GetCount(), 2);
}

// Each row loads one text and checks the root's name, value, attribute list and child count. A
// value is the last text of the element with whitespace trimmed, so x<b/>y gives y and " x " gives
// x. Comments, the declaration, DOCTYPE and processing instructions add no nodes. CDATA content is
// taken without its markup, and entity and character references are decoded. Prefixed names and
// xmlns stay as plain names and attributes, and the last row's bytes decode to the wide characters
// listed.
TEST(TORBXMLDocument, LoadsElementsAttributesAndTheLastTextOfEach) {
    struct Case {
        std::string text;
        std::wstring name;
        std::wstring value;
        std::wstring attributes;
        int32_t children;
    };
    const Case cases[] = {
        {"<a> x </a>", L"a", L"x", L"", 0},
        {"<a>x<b/>y</a>", L"a", L"y", L"", 1},
        {"<a><!-- only a comment --></a>", L"a", L"", L"", 0},
        {"<p:a xmlns:p=\"urn:p\" p:b=\"1\"/>", L"p:a", L"", L"xmlns:p=urn:p;p:b=1;", 0},
        {"<?xml version=\"1.0\"?>\r\n<!DOCTYPE a>\r\n<?pi data?><a k=\"&lt;&amp;&#x41;\">\r\n  <b/>\r\n</a>", L"a", L"",
         L"k=<&A;", 1},
        {"<a><![CDATA[ <raw> ]]></a>", L"a", L"<raw>", L"", 0},
        {"<a>1 &gt; 0</a>", L"a", L"1 > 0", L"", 0},
        {"\xEF\xBB\xBF<a v=\"\xC3\xA9\">\xE2\x82\xAC</a>", L"a", L"\x20AC", L"v=\xE9;", 0},
    };
    for (const Case &c : cases) {
        auto document = LoadText(c.text);
        ASSERT_EQ(document->GetCount(), 1) << c.text;
        const TORBXMLNode *root = document->GetSubNode(0);
        EXPECT_EQ(root->NodeName(), c.name) << c.text;
        EXPECT_EQ(root->NodeValue(), c.value) << c.text;
        EXPECT_EQ(AttributeList(root), c.attributes) << c.text;
        EXPECT_EQ(root->GetCount(), c.children) << c.text;
    }
}

// Path lookups and attribute reads on a loaded tree fold ASCII case, so Setup/Files and NAME match
// the lower-case text. Loaded children point back to the parent they were loaded into.
TEST(TORBXMLDocument, LoadsNestedElements) {
    auto document = LoadText("<setup version=\"2\"><files><file name=\"a.dll\"/><file name=\"b.exe\">main</file>"
                             "</files><languages/></setup>");
    TORBXMLNode *files = nullptr;
    ASSERT_TRUE(document->FindNodeByPath({L"Setup", L"Files"}, files, false));
    ASSERT_EQ(files->GetCount(), 2);
    EXPECT_EQ(files->GetSubNode(0)->Attributes()->GetValue(L"NAME"), L"a.dll");
    EXPECT_EQ(files->GetSubNode(1)->NodeValue(), L"main");
    EXPECT_EQ(files->GetSubNode(1)->Parent(), files);
    EXPECT_NE(document->GetSubNode(0)->FindNode(L"languages"), nullptr);
}

// With multipleRoots both roots load. Without it loading throws EORBXMLException; rfind at
// position 0 checks only that the message starts with the quoted text.
TEST(TORBXMLDocument, LoadsSeveralRootsOnlyWhenAllowed) {
    auto document = LoadText("<a/><b>t</b>", true);
    ASSERT_EQ(document->GetCount(), 2);
    EXPECT_EQ(document->GetSubNode(1)->NodeValue(), L"t");
    try {
        LoadText("<a/><b/>");
        FAIL() << "several roots were accepted";
    } catch (const EORBXMLException &e) {
        EXPECT_EQ(e.Message().rfind(L"There are multiple root elements.", 0), 0u) << WideToUtf8(e.Message());
    }
}

// Loading drops the document's existing children first but keeps the document's own attributes.
// Malformed text throws, and the nodes read before the error stay: r with children a and b.
TEST(TORBXMLDocument, ReplacesItsChildrenWhenLoading) {
    TMemoryStream stream;
    SetStreamContent(stream, "<new/>");
    TORBXMLDocument document;
    BuildSample(document);
    document.Attributes()->Add(L"own", L"1");
    document.LoadFromStream(&stream);
    ASSERT_EQ(document.GetCount(), 1);
    EXPECT_EQ(document.GetSubNode(0)->NodeName(), L"new");
    EXPECT_EQ(document.Attributes()->GetValue(L"own"), L"1");

    // A failed load keeps what was read before the error.
    SetStreamContent(stream, "<r><a/><b></r>");
    EXPECT_THROW(document.LoadFromStream(&stream), EORBXMLException);
    ASSERT_EQ(document.GetCount(), 1);
    EXPECT_EQ(document.GetSubNode(0)->GetCount(), 2);
}

// The first four bytes choose between the text and binary forms. Input shorter than four bytes
// throws EReadError, even when it starts like XML.
TEST(TORBXMLDocument, ChoosesTheFormByTheFirstFourBytes) {
    TMemoryStream stream;
    TORBXMLDocument document;
    for (const std::string &shortInput : {std::string(), std::string("<a>"), std::string("SXM")}) {
        SetStreamContent(stream, shortInput);
        EXPECT_THROW(document.LoadFromStream(&stream), EReadError) << shortInput;
    }
    // Text that begins with a binary signature is read as the binary form.
    SetStreamContent(stream, std::string("BXML\0\0\0\0<a/>", 12));
    document.LoadFromStream(&stream);
    // The bytes after the BXML signature are not parsed as text, and the document ends up with no
    // children.
    EXPECT_EQ(document.GetCount(), 0);
    SetStreamContent(stream, "SXML<a/>");
    EXPECT_THROW(document.LoadFromStream(&stream), EReadError);
}

// The text has no declaration, and the encoding passed to LoadFromStream decodes byte 0xE9 to the
// single code unit 0xE9.
TEST(TORBXMLDocument, DecodesTextWithTheDefaultEncodingWhenGiven) {
    TMemoryStream stream;
    SetStreamContent(stream, "<a>caf\xE9</a>");
    TORBXMLDocument document;
    document.LoadFromStream(&stream, TORBEncodings::Get(1252));
    ASSERT_EQ(document.GetCount(), 1);
    EXPECT_EQ(document.GetSubNode(0)->NodeValue(), L"caf\xE9");
}

// Text output starts with a utf-8 declaration and CRLF, escapes '"' in attribute values and '<' in
// text, keeps empty attribute values, and writes elements without children or value as
// self-closing. With indent and NewLineOnAttributes, each attribute goes on its own line after
// CRLF, a tab and a space, and children are indented by tabs. An empty document gives only the
// declaration, with no line break.
TEST(TORBXMLDocument, SavesText) {
    TORBXMLDocument document;
    TORBXMLNode *root = document.Add(L"root");
    root->Attributes()->Add(L"a", L"1 \"2\"");
    root->Attributes()->Add(L"e", L"");
    root->Add(L"child")->SetNodeValue(L"v<w");
    root->Add(L"empty");
    EXPECT_EQ(SaveText(document), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                  "<root a=\"1 &quot;2&quot;\" e=\"\"><child>v&lt;w</child><empty/></root>");
    EXPECT_EQ(SaveText(document, true, true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                              "<root\r\n\t a=\"1 &quot;2&quot;\"\r\n\t e=\"\">\r\n"
                                              "\t<child>v&lt;w</child>\r\n\t<empty/>\r\n</root>");
    TORBXMLDocument empty;
    EXPECT_EQ(SaveText(empty), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

// Each text makes a round trip through both compact and indented output. Indentation must not turn
// into values, and escaped characters, non-ASCII text and prefixed names must come back equal.
TEST(TORBXMLDocument, SavesTextThatLoadsBackEqual) {
    const std::string texts[] = {
        "<a/>",
        "<r x=\"1\" y=\"&lt;&gt;&amp;&quot;'\"><c>text</c><c/><d><e f=\"\">\xC3\xA9\xF0\x9F\x98\x80</e></d></r>",
        "<p:r xmlns:p=\"urn:p\" p:k=\"v\"><p:c>1</p:c></p:r>",
    };
    for (const std::string &text : texts) {
        auto loaded = LoadText(text);
        for (bool indent : {false, true}) {
            auto reloaded = LoadText(SaveText(*loaded, indent, indent));
            EXPECT_TRUE(reloaded->Equals(loaded.get())) << text << (indent ? " (indented)" : "");
        }
    }
}

// The text writer refuses a second root even when the document allows several, and its message,
// with its state numbers, is checked word for word. A Format of 2 throws
// EArgumentOutOfRangeException.
TEST(TORBXMLDocument, RefusesToSaveSeveralRootsAsText) {
    TORBXMLDocument document;
    document.SetAllowMultipleRoots(true);
    document.Add(L"a");
    document.Add(L"b");
    try {
        SaveText(document);
        FAIL() << "several roots were written";
    } catch (const Exception &e) { EXPECT_EQ(e.Message(), L"Invalid state (FState = 1, AToken = 2)"); }
    TMemoryStream stream;
    TORBXMLDocumentSettings settings;
    settings.Format = 2;
    EXPECT_THROW(document.SaveToStream(&stream, settings), EArgumentOutOfRangeException);
}

// kXMLMaxNesting levels load. depth counts steps from the document, so the innermost n is exactly
// kXMLMaxNesting steps down. One more level throws, with the limit named in the message.
TEST(TORBXMLDocument, RefusesNestingDeeperThanItsLimit) {
    const auto nested = [](int32_t levels) {
        std::string text;
        for (int32_t i = 0; i < levels; ++i) text += "<n>";
        for (int32_t i = 0; i < levels; ++i) text += "</n>";
        return text;
    };
    auto deepest = LoadText(nested(kXMLMaxNesting));
    const TORBXMLNode *node = deepest.get();
    int32_t depth = 0;
    while (node->GetCount() > 0) {
        node = node->GetSubNode(0);
        ++depth;
    }
    EXPECT_EQ(depth, kXMLMaxNesting);
    // The deepest tree allowed can be walked whole: compared, copied and saved.
    TORBXMLDocument copy;
    copy.Assign(deepest.get());
    EXPECT_TRUE(copy.Equals(deepest.get()));
    // Expected size is the declaration with its CRLF, then kXMLMaxNesting-1 opening and closing
    // tags, plus 4 for the innermost n written as <n/>. For two levels that part is <n><n/></n>: 3
    // + 4 + 4 = 11.
    EXPECT_EQ(SaveText(copy).size(), std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n").size() +
                                         nested(kXMLMaxNesting - 1).size() + 4);
    try {
        LoadText(nested(kXMLMaxNesting + 1));
        FAIL() << "nesting beyond the limit was accepted";
    } catch (const EORBXMLException &e) { EXPECT_EQ(e.Message(), L"XML nested deeper than 1000 levels"); }
}
